// The 64 zones as an 8 × 8 grid (placeholders where the kit has no zones);
// a cell with a file plays as its zone.
import type { SoundRecord } from '../../engine/sound';
import { categoryOf, colourOf, displayName, isObj, str } from './model';
import type { Audition } from './useAudition';
import { BreakableName } from '../../ui/BreakableName';

export function ZoneMatrix({ zones, audition }: { zones: SoundRecord[]; audition: Audition }) {
  const cells = zones.length > 0 ? zones : Array.from({ length: 64 }, () => null as SoundRecord | null);
  return (
    <div className="grid grid-cols-8 gap-1.5" data-testid="zone-matrix">
      {cells.map((cell, idx) => {
        const padNo = isObj(cell) && typeof cell.pad_index === 'number' ? cell.pad_index + 1 : Math.floor(idx / 4) + 1;
        const code = isObj(cell) ? str(cell.quadrant_code) : '';
        const role = isObj(cell) ? str(cell.quadrant_role) || (code ? `Q${String(cell.quadrant_index ?? '')}: ${code}` : '') : '';
        const name = displayName(cell) || `Zone ${idx + 1}`;
        return (
          <button
            key={idx}
            type="button"
            title={`Pad ${padNo} • ${role} • ${name}`}
            onClick={() => audition.playMatrixCell(cell, idx)}
            className={`min-w-0 rounded-md border p-1 text-left text-[10px] ${colourOf(categoryOf(cell), 'Percussion')}`}
          >
            <span className="block font-bold text-zinc-200">{`P${padNo} ${code}`}</span>
            <span className="block break-words text-zinc-400">
              <BreakableName name={name} />
            </span>
          </button>
        );
      })}
    </div>
  );
}
