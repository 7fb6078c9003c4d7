// The pad-layout switch above a kit: shows the active layout and lets the user
// pick another one or open the pad-layout studio.
import { useEffect, useState } from 'react';
import { Check, ChevronDown, Grid3x3 } from 'lucide-react';
import { builtinPadPresets, platformTag, type PadTopographyPreset } from '../../padPresets/presets';
import { activatePadPreset, fetchPadPresets } from '../../padPresets/requests';

export interface PadLayoutBadgeProps {
  apiBaseUrl: string;
  activePreset: PadTopographyPreset | null;
  onPresetChanged: (preset: PadTopographyPreset) => void;
  onOpenStudioModal: () => void;
  compact?: boolean;
  className?: string;
}

export function PadLayoutBadge({
  apiBaseUrl,
  activePreset,
  onPresetChanged,
  onOpenStudioModal,
  compact = false,
  className = '',
}: PadLayoutBadgeProps) {
  const [presets, setPresets] = useState<PadTopographyPreset[]>([...builtinPadPresets]);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    let alive = true;
    void fetchPadPresets(apiBaseUrl).then((list) => {
      if (alive) setPresets(list.presets);
    });
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);

  const current = activePreset ?? builtinPadPresets[0];

  const choose = async (p: PadTopographyPreset) => {
    setOpen(false);
    await activatePadPreset(apiBaseUrl, p.id);
    onPresetChanged(p);
  };

  return (
    <div className={`relative flex flex-wrap items-center gap-2 ${compact ? 'text-xs' : 'text-sm'} ${className}`}>
      <span className="hidden text-zinc-400 sm:inline">Pad Layout:</span>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex items-center gap-2 rounded-lg border border-zinc-700 bg-zinc-900 px-3 py-1.5 text-zinc-100 hover:border-amber-500/60"
      >
        <span className="rounded bg-amber-500/20 px-1.5 py-0.5 text-[10px] font-bold text-amber-300">
          {platformTag(current.platform)}
        </span>
        <span className="font-medium">{current.name}</span>
        <ChevronDown className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
      <button
        type="button"
        onClick={onOpenStudioModal}
        title="Customize 64-cell 4-layer instrument positions for MPC, FL Studio, Logic Pro, or create your own custom layout"
        className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-1.5 text-zinc-300 hover:bg-zinc-800"
      >
        <Grid3x3 className="h-3.5 w-3.5" aria-hidden="true" />
        64-Cell Pad Studio
        <span className="rounded bg-sky-500/20 px-1 text-[10px] font-bold text-sky-300">4-Layer</span>
      </button>
      {open && (
        <div className="absolute left-0 top-full z-30 mt-2 w-96 max-w-[90vw] rounded-xl border border-zinc-700 bg-zinc-950 p-2 shadow-xl">
          <p className="px-2 py-1 text-[11px] font-bold uppercase tracking-wider text-zinc-500">
            Select Pad Topography Preset
          </p>
          <ul role="listbox" aria-label="Select Pad Topography Preset" className="max-h-80 overflow-y-auto">
            {presets.map((p, i) => {
              const selected = p.id === current.id;
              return (
                <li key={`${p.id}-${i}`} role="option" aria-selected={selected}>
                  <button
                    type="button"
                    onClick={() => void choose(p)}
                    className={`flex w-full items-start gap-2 rounded-lg px-2 py-2 text-left ${
                      selected ? 'bg-amber-500/10 text-amber-200' : 'text-zinc-200 hover:bg-zinc-800'
                    }`}
                  >
                    <span className="mt-0.5 rounded bg-zinc-800 px-1.5 py-0.5 text-[10px] font-bold text-zinc-300">
                      {platformTag(p.platform)}
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="block text-sm font-medium">{p.name}</span>
                      <span className="block truncate text-xs text-zinc-500">{p.description}</span>
                    </span>
                    {selected && <Check className="h-4 w-4 shrink-0" aria-hidden="true" />}
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      )}
    </div>
  );
}
