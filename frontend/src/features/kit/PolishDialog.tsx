// Polishing in place: the card that opens the dialog, and the dialog with the
// mastering vibe, the mono sub guard and the target line.
import { Sparkles } from 'lucide-react';
import type { KitSession } from '../../kitSession/session';
import { POLISH_VIBES } from './model';
import type { Polish } from './usePolish';
import { WholeWords } from '../../ui/WholeWords';

export function PolishCard({ polished, polish }: { polished: boolean; polish: Polish }) {
  return (
    <div className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5">
      <p className="flex items-center gap-2 font-semibold text-zinc-100">
        <Sparkles className="h-4 w-4 text-emerald-400" aria-hidden="true" />
        <WholeWords text="Polish Samples In-Place" />
      </p>
      <p className="mt-1 text-sm text-zinc-400">
        Polish all 16 drum samples right here on the page with resonance mud notching, transient punch, and 120Hz mono sub
        guard.
      </p>
      <button
        type="button"
        disabled={polish.polishing}
        onClick={() => polish.setOpen(true)}
        className="mt-3 rounded-lg bg-emerald-500 px-4 py-2 text-sm font-semibold text-black disabled:opacity-50"
      >
        <WholeWords text={polished ? 'Re-Polish In-Place' : 'Polish Samples In-Place'} />
      </button>
    </div>
  );
}

export function PolishDialog({ kit, padCount, polish }: { kit: KitSession; padCount: number; polish: Polish }) {
  if (!polish.open) return null;
  const count = padCount || 16;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-6">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Polish Samples In-Place"
        className="w-full max-w-lg rounded-2xl border border-zinc-700 bg-zinc-950 p-6"
      >
        <p className="text-lg font-bold text-zinc-100">Polish Samples In-Place</p>
        <p className="text-sm text-zinc-400">Apply studio DSP mastering directly to kit pads</p>
        <label className="mt-4 block text-sm text-zinc-300">
          Select Mastering Vibe Preset
          <select
            value={polish.vibe}
            onChange={(e) => polish.setVibe(e.target.value)}
            className="mt-1 w-full rounded-lg border border-zinc-700 bg-zinc-900 px-3 py-2"
          >
            {POLISH_VIBES.map((v) => (
              <option key={v} value={v}>
                {v}
              </option>
            ))}
          </select>
        </label>
        <label className="mt-3 flex items-start gap-2 text-sm text-zinc-300">
          <input type="checkbox" className="mt-1" checked={polish.monoSub} onChange={(e) => polish.setMonoSub(e.target.checked)} />
          <span>
            🛡️ Strict Mono Sub Guard (&lt;120 Hz)
            <span className="block text-xs text-zinc-500">
              Forces low-end frequencies to strict center mono to prevent stereo phase cancellation on MPC Live 3 hardware and
              club speaker systems.
            </span>
          </span>
        </label>
        <p className="mt-3 text-xs text-zinc-400">{`Target: ${kit.kit_name ?? ''} (${count} sounds) • Output: ${kit.output_dir ?? ''}`}</p>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={() => polish.setOpen(false)} className="rounded-lg border border-zinc-700 px-3 py-2 text-sm">
            Cancel
          </button>
          <button
            type="button"
            disabled={polish.polishing}
            onClick={() => void polish.polish()}
            className="rounded-lg bg-emerald-500 px-4 py-2 text-sm font-semibold text-black disabled:opacity-50"
          >
            {polish.polishing ? 'Polishing 16 Sounds...' : `Polish ${count} Sounds Now`}
          </button>
        </div>
      </div>
    </div>
  );
}
