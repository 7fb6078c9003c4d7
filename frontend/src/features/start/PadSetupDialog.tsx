// The one-time question of how the user likes the pads laid out, shown at the
// first start without user layouts.
import { useEffect, useState } from 'react';
import { LayoutGrid, Library, Sparkles, X } from 'lucide-react';
import { builtinPadPresets, markPadLayoutOnboarded, type PadTopographyPreset } from '../../padPresets/presets';
import { activatePadPreset } from '../../padPresets/requests';

export interface PadSetupDialogProps {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
  onContinueStandard: () => void;
  onCreateCustom: () => void;
  onSelectFactory: (preset: PadTopographyPreset) => void;
  onBrowseLibrary?: () => void;
}

export function PadSetupDialog(props: PadSetupDialogProps) {
  const { isOpen, apiBaseUrl } = props;
  const [selectedId, setSelectedId] = useState('mpc-standard');
  const [remember, setRemember] = useState(true);

  const choose = (choice: 'custom' | 'standard') => {
    if (remember) markPadLayoutOnboarded();
    if (choice === 'custom') props.onCreateCustom();
    else props.onContinueStandard();
  };

  const browse = () => {
    if (remember) markPadLayoutOnboarded();
    props.onClose();
    if (props.onBrowseLibrary) props.onBrowseLibrary();
    else props.onContinueStandard();
  };

  const pickFactory = async (preset: PadTopographyPreset) => {
    setSelectedId(preset.id);
    await activatePadPreset(apiBaseUrl, preset.id);
    props.onSelectFactory(preset);
  };

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') choose('standard');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  if (!isOpen) return null;

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center overflow-y-auto bg-black/75 p-6"
      data-testid="pad-setup-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) choose('standard');
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="pad-setup-heading"
        className="relative w-full max-w-3xl rounded-2xl border border-zinc-700 bg-zinc-950 p-8 text-zinc-100"
      >
        <div className="absolute right-4 top-4 flex items-center gap-2">
          <button
            type="button"
            title="Skip setup and browse sound library directly"
            onClick={browse}
            className="flex items-center gap-1 rounded-lg border border-zinc-700 px-3 py-1.5 text-xs text-zinc-300"
          >
            <Library className="h-3.5 w-3.5" aria-hidden="true" />
            Browse Library
          </button>
          <button
            type="button"
            title="Close and continue with standard layout (Esc)"
            onClick={() => choose('standard')}
            className="rounded-lg p-1.5 text-zinc-400 hover:bg-zinc-800"
          >
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </div>
        <span className="rounded-full bg-amber-500/15 px-3 py-1 text-xs font-semibold text-amber-300">Drum Pad Setup</span>
        <h2 id="pad-setup-heading" className="mt-4 text-2xl font-bold">
          How do you like your drum pads laid out?
        </h2>
        <p className="mt-2 text-sm text-zinc-400">
          Tessaloop matches generated samples to where you like each sound placed. Make your own custom preset, or click
          Next to continue with standard placement.
        </p>

        <div className="mt-6 grid gap-4 md:grid-cols-2">
          <button
            type="button"
            onClick={() => choose('custom')}
            className="rounded-xl border border-zinc-700 p-5 text-left hover:border-amber-500/60"
          >
            <span className="flex items-center gap-2 font-semibold">
              <Sparkles className="h-4 w-4 text-amber-400" aria-hidden="true" />
              Design My Custom Layout
              <span className="rounded bg-sky-500/20 px-1.5 text-[10px] font-bold text-sky-300">64-CELL</span>
            </span>
            <span className="mt-2 block text-sm text-zinc-400">
              Decide exactly which pads hold your Kicks, Snares, 808 Sub-bass, Hi-Hats, Vocal Chops, and FX. Save your
              signature layout forever.
            </span>
            <span className="mt-3 block text-xs font-semibold text-amber-300">Create first preset</span>
          </button>
          <button
            type="button"
            onClick={() => choose('standard')}
            className="rounded-xl border border-zinc-700 p-5 text-left hover:border-amber-500/60"
          >
            <span className="flex items-center gap-2 font-semibold">
              <LayoutGrid className="h-4 w-4 text-emerald-400" aria-hidden="true" />
              Next: Continue with Hardware Standard
            </span>
            <span className="mt-2 block text-sm text-zinc-400">
              Canonical hardware placement: Pad 1 Kick, Pad 2 Snare, Pad 3 Clap, Pad 4 808 Sub, Pads 5-6 Hats, Pads 13-16
              FX &amp; Stems.
            </span>
            <span className="mt-3 block text-xs font-semibold text-emerald-300">Next &amp; Continue</span>
          </button>
        </div>

        <div className="mt-6">
          <p className="text-sm font-semibold">
            Or pick a factory DAW layout: <span className="text-xs font-normal text-zinc-500">Click to activate</span>
          </p>
          <div className="mt-2 grid gap-2 sm:grid-cols-2 md:grid-cols-4">
            {builtinPadPresets.slice(0, 4).map((p) => (
              <button
                key={p.id}
                type="button"
                aria-pressed={selectedId === p.id}
                onClick={() => void pickFactory(p)}
                className={`rounded-lg border px-3 py-2 text-left ${
                  selectedId === p.id ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700 hover:bg-zinc-900'
                }`}
              >
                <span className="block text-[10px] uppercase tracking-wider text-zinc-500">{p.platform}</span>
                <span className="block text-sm">{p.name}</span>
              </button>
            ))}
          </div>
        </div>

        <div className="mt-6 flex flex-wrap items-center justify-between gap-3 border-t border-zinc-800 pt-5">
          <label className="flex items-center gap-2 text-sm text-zinc-300">
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
            Remember my choice (don't show on every launch)
          </label>
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              title="Skip setup and go directly to browsing sound library"
              onClick={browse}
              className="rounded-lg border border-zinc-700 px-3 py-2 text-sm"
            >
              Browse Sound Library
            </button>
            <button type="button" onClick={() => choose('custom')} className="rounded-lg border border-zinc-700 px-3 py-2 text-sm">
              Customize Layout (64-Cell)
            </button>
            <button
              type="button"
              onClick={() => choose('standard')}
              className="rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black"
            >
              Next: Continue to Pellucine
            </button>
          </div>
          <p className="w-full text-right text-[11px] text-zinc-500">Pellucine is this app&apos;s kit builder.</p>
        </div>
      </div>
    </div>
  );
}
