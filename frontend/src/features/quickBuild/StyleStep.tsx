// Step 1 of the quick build: the genre cards, the kick-style cards, the kit
// setup and the three action buttons.
import { Check, Loader2, Scissors, Wand2 } from 'lucide-react';
import { CURATION_MODES } from './model';
import type { QuickBuild } from './useQuickBuild';
import { LoopChopButton } from './LoopChopButton';
import { WholeWords } from '../../ui/WholeWords';

const capital = (s: string) => (s ? s[0].toUpperCase() + s.slice(1) : s);

export function StyleStep({ qb }: { qb: QuickBuild }) {
  const { genres, genre, kick } = qb;
  return (
    <div className="space-y-6">
      <section>
        <h3 className="text-sm font-semibold text-zinc-200">
          1. Choose a style <span className="text-zinc-500">{genres.length} styles</span>
        </h3>
        {qb.loadingGenres ? (
          <p className="text-xs text-zinc-400">Loading Genre Catalogs...</p>
        ) : genres.length === 0 ? (
          <div className="text-xs text-zinc-400">
            <p>The style catalog is unavailable. Check that the desktop engine is running.</p>
            <button type="button" onClick={() => void qb.loadGenres()} className="mt-2 rounded border border-zinc-600 px-2 py-1">
              Try again
            </button>
          </div>
        ) : (
          <div className="mt-2 grid grid-cols-2 gap-2 md:grid-cols-4" role="list" aria-label="Styles">
            {genres.map((g) => (
              <button
                key={g.id}
                type="button"
                role="listitem"
                aria-pressed={genre?.id === g.id}
                data-genre={g.id}
                onClick={() => qb.chooseGenre(g.id)}
                className={`rounded-lg border p-3 text-left ${genre?.id === g.id ? 'border-emerald-500 bg-zinc-800' : 'border-zinc-700'}`}
              >
                <div className="flex items-center justify-between text-[10px]">
                  <span style={{ color: g.color_theme[0] }} className="font-bold">
                    {g.badge}
                  </span>
                  <span className="text-zinc-500">{g.default_bpm} BPM</span>
                  {genre?.id === g.id && <Check size={12} aria-label="selected" />}
                </div>
                <div className="mt-1 text-sm font-semibold text-zinc-100">
                  <WholeWords text={g.name} />
                </div>
                <div className="line-clamp-2 text-xs text-zinc-400">{g.description}</div>
                <div className="mt-1 text-[10px] text-zinc-500">{g.kick_styles.length} Kick Styles</div>
              </button>
            ))}
          </div>
        )}
      </section>

      {genre && (
        <section>
          <h3 className="text-sm font-semibold text-zinc-200">2. Pick your kick for {genre.name}</h3>
          <p className="text-xs text-zinc-400">Choose how the low end should feel. Fine-tune the sound after you listen.</p>
          <div className="mt-2 grid grid-cols-2 gap-2 md:grid-cols-4" role="list" aria-label="Kick styles">
            {genre.kick_styles.map((k) => (
              <button
                key={k.id}
                type="button"
                role="listitem"
                aria-pressed={kick?.id === k.id}
                data-kick={k.id}
                onClick={() => qb.setKickId(k.id)}
                className={`rounded-lg border p-3 text-left ${kick?.id === k.id ? 'border-emerald-500 bg-zinc-800' : 'border-zinc-700'}`}
              >
                <div className="text-sm font-semibold text-zinc-100">
                  <WholeWords text={k.name} />
                </div>
                <div className="text-[10px] text-zinc-500">{k.sub_freq_hz}Hz Sub</div>
                <div className="text-xs text-zinc-400">{k.description}</div>
                <div className="mt-1 flex gap-2 text-[10px] text-zinc-500">
                  <span>Att: +{k.attack_boost_db}dB</span>
                  <span>Mud: {k.mud_cut_hz}Hz</span>
                  <span>{capital(k.saturation_mode)}</span>
                </div>
              </button>
            ))}
          </div>
        </section>
      )}

      <section className="space-y-3">
        <h3 className="text-sm font-semibold text-zinc-200">3. Kit setup</h3>
        <div>
          <div className="text-xs text-zinc-300">Pad Layout Mode</div>
          <div className="mt-1 flex gap-2">
            {[
              ['standard', '16 Pads (Standard)'],
              ['mpce_64', '64 Zones (4 / Pad)'],
            ].map(([value, label]) => (
              <button
                key={value}
                type="button"
                aria-pressed={qb.kitMode === value}
                onClick={() => qb.setKitMode(value)}
                className={`rounded border px-2 py-1 text-xs ${qb.kitMode === value ? 'border-emerald-500 text-emerald-300' : 'border-zinc-700 text-zinc-400'}`}
              >
                {label}
              </button>
            ))}
          </div>
          <p className="mt-1 text-[11px] text-zinc-500">
            {qb.kitMode === 'mpce_64'
              ? 'Uses stepped velocity shaper 10 to put 4 distinct sounds on every physical pad.'
              : 'Classic 16-pad drum program layout with 1-to-1 pad mapping.'}
          </p>
        </div>
        <label className="block text-xs text-zinc-300">
          Kit / Expansion Name (Optional)
          <input
            value={qb.kitName}
            onChange={(e) => qb.setKitName(e.target.value)}
            placeholder={`e.g. ${genre?.badge ?? ''}_Gold_Edition`}
            className="mt-1 block w-full rounded border border-zinc-700 bg-zinc-900 px-2 py-1 text-sm"
          />
          <span className="text-[11px] text-zinc-500">Leave blank to auto-generate based on genre and kick style.</span>
        </label>
        <label className="flex items-center gap-2 text-xs text-zinc-300">
          <input type="checkbox" checked={qb.polish} onChange={(e) => qb.setPolish(e.target.checked)} />
          Polish the drums
          <span className="text-[11px] text-zinc-500">
            Surgical EQ, resonance notch, transient punch, and headroom staging (-10dB kick anchor).
          </span>
        </label>
        <div>
          <div className="text-xs text-zinc-300">
            Agent Sample Curation &amp; Length Mode <span className="text-zinc-500">Pre-Pad Anti-Clash &amp; Auto-Truncation</span>
          </div>
          <div className="mt-1 grid gap-2 md:grid-cols-3">
            {CURATION_MODES.map((m) => (
              <button
                key={m.value}
                type="button"
                aria-pressed={qb.curationMode === m.value}
                onClick={() => qb.setCurationMode(m.value)}
                className={`rounded border p-2 text-left text-xs ${qb.curationMode === m.value ? 'border-emerald-500' : 'border-zinc-700'}`}
              >
                <div className="text-zinc-200">{m.label}</div>
                <div className="text-[11px] text-zinc-500">{m.line}</div>
              </button>
            ))}
          </div>
        </div>
      </section>

      <div className="flex flex-wrap gap-2">
        <LoopChopButton qb={qb} />
        <button
          type="button"
          disabled={qb.building || qb.chopping}
          onClick={() => {
            qb.setTransientPad(qb.selectedPad);
            qb.setTransientOpen(true);
          }}
          className="flex items-center gap-1 rounded border border-zinc-600 px-3 py-2 text-xs disabled:opacity-50"
        >
          <Scissors size={14} /> Extract Transient from Loop
        </button>
        <button
          type="button"
          disabled={qb.building || qb.chopping || !genre}
          onClick={() => void qb.build()}
          className="flex items-center gap-1 rounded bg-emerald-600 px-4 py-2 text-sm font-semibold text-white disabled:opacity-50"
        >
          {qb.building ? <Loader2 size={14} className="animate-spin" /> : <Wand2 size={14} />}
          {qb.building ? 'Building your kit…' : 'Build my kit ➔'}
        </button>
      </div>
      {qb.building && qb.status && <p className="text-xs text-zinc-400" role="status">{qb.status}</p>}
    </div>
  );
}
