// One pad of the 16-pad grid: coloured by its sound's category, its number
// faint behind, the pad articulation badge, the polished mark, its four zones
// (UL, UR above LL, LR) and, while the pointer is over it, the load, love and
// swap buttons.
import { Heart, Loader2, Shuffle, Upload } from 'lucide-react';
import type { SoundRecord } from '../../engine/sound';
import type { KitSession } from '../../kitSession/session';
import { categoryOf, colourOf, displayName, fileOf, isPolishedPad, zoneLabel } from './model';
import type { Audition } from './useAudition';
import type { KitEditing } from './useKitEditing';
import { ZoneButton } from './ZoneButton';
import { BreakableName } from '../../ui/BreakableName';

export interface PadProps {
  index: number;
  kit: KitSession;
  pads: SoundRecord[];
  zones: SoundRecord[];
  articulations: boolean;
  showActions: boolean;
  onHover: (pad: number | null) => void;
  audition: Audition;
  editing: KitEditing;
}

export function Pad({ index: i, kit, pads, zones, articulations, showActions, onHover, audition, editing }: PadProps) {
  const pad = pads[i];
  const art = audition.padArt[i];
  const handlers = audition.padHandlers(i);
  const loved = editing.isLoved(fileOf(pad));
  return (
    <div
      data-testid={`pad-${i}`}
      onMouseDown={handlers.onMouseDown}
      onMouseUp={handlers.onMouseUp}
      onMouseLeave={() => {
        handlers.onMouseLeave();
        onHover(null);
      }}
      onMouseEnter={() => onHover(i)}
      onMouseMove={handlers.onMouseMove}
      className={`relative select-none rounded-xl border p-2 ${colourOf(categoryOf(pad))}`}
    >
      <span aria-hidden="true" className="pointer-events-none absolute inset-0 flex items-center justify-center text-4xl font-black text-white/5">
        {i + 1}
      </span>
      <div className="relative mb-1 flex items-center justify-between gap-1">
        <span className="min-w-0 break-words text-[11px] font-semibold text-zinc-200">
          <BreakableName name={displayName(pad)} />
        </span>
        <button
          type="button"
          title={
            articulations ? `Pad articulation: ${art ?? 'Default'}. Click to cycle or set Off.` : 'Articulations are OFF (bypassed)'
          }
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => audition.cyclePadArticulation(i)}
          className="shrink-0 rounded bg-black/40 px-1.5 text-[10px] text-amber-200"
        >
          {articulations ? (art ?? '…') : 'Off'}
        </button>
      </div>
      {isPolishedPad(pad, kit) && (
        <span title="Polished studio sample (DSP Mastered)" className="relative text-[10px] text-emerald-300">
          ✨ Polished
        </span>
      )}
      <div className="relative grid grid-cols-2 gap-1">
        {[2, 3, 0, 1].map((q) => (
          <ZoneButton key={q} pad={i} quad={q} label={zoneLabel(pads, zones, i, q)} audition={audition} />
        ))}
      </div>
      {showActions && (
        <div className="absolute -top-3 right-2 flex gap-1" onMouseDown={(e) => e.stopPropagation()}>
          <button
            type="button"
            title={`Load 4 Sounds onto Pad ${i + 1}`}
            onClick={() => void editing.loadFour(i)}
            className="rounded-full bg-zinc-900 p-1.5 text-zinc-200 shadow"
          >
            <Upload className="h-3 w-3" aria-hidden="true" />
          </button>
          <button
            type="button"
            title="Love this sample! Use it more often."
            aria-pressed={loved}
            onClick={() => void editing.toggleLove(i)}
            className={`rounded-full bg-zinc-900 p-1.5 shadow ${loved ? 'text-pink-400' : 'text-zinc-300'}`}
          >
            <Heart className="h-3 w-3" aria-hidden="true" />
          </button>
          <button
            type="button"
            title="Swap All Sounds on Pad"
            disabled={editing.swapping[i] === true}
            onClick={() => void editing.swapPad(i)}
            className="rounded-full bg-zinc-900 p-1.5 text-zinc-200 shadow disabled:opacity-40"
          >
            {editing.swapping[i] ? <Loader2 className="h-3 w-3 animate-spin" aria-hidden="true" /> : <Shuffle className="h-3 w-3" aria-hidden="true" />}
          </button>
        </div>
      )}
    </div>
  );
}
