// One of a pad's four zones: its code, its articulation word (a click cycles
// it) and the name of its sound. A press on the zone plays the zone only.
import { QUAD_CODES, QUAD_TITLES } from './model';
import type { Audition } from './useAudition';
import { BreakableName } from '../../ui/BreakableName';

export interface ZoneButtonProps {
  pad: number;
  quad: number;
  label: string;
  audition: Audition;
}

export function ZoneButton({ pad, quad, label, audition }: ZoneButtonProps) {
  const code = QUAD_CODES[quad];
  const art = audition.zoneArticulation(pad, quad);
  return (
    <button
      type="button"
      data-testid={`zone-${pad}-${quad}`}
      title={`${QUAD_TITLES[code]}${art} (Click to audition, click badge to cycle)`}
      {...audition.zoneHandlers(pad, quad)}
      className={`min-w-0 rounded-md border border-white/10 bg-black/30 p-1 text-left text-[10px] leading-tight ${
        audition.flashing[`${pad}-${quad}`] ? 'ring-2 ring-amber-400' : ''
      }`}
    >
      <span className="flex justify-between gap-1">
        <span className="font-bold text-zinc-300">{code}</span>
        <span
          role="button"
          tabIndex={-1}
          title={`Click to cycle articulation for ${code} quadrant`}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            audition.nextZoneArticulation(pad, quad);
          }}
          className="truncate text-amber-300"
        >
          {art}
        </span>
      </span>
      <span className="block break-words text-zinc-400">
        <BreakableName name={label} />
      </span>
    </button>
  );
}
