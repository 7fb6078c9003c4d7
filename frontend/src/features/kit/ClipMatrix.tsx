// The clip matrix: eight scenes of eight clips taken from the zone list, each
// scene with its tempo and follow action.
import type { SoundRecord } from '../../engine/sound';
import { categoryOf, CLIP_SCENES, colourOf, displayName, isObj } from './model';
import type { Audition } from './useAudition';

export function ClipMatrix({ zones, audition }: { zones: SoundRecord[]; audition: Audition }) {
  return (
    <section className="space-y-2" data-testid="clip-matrix">
      <div className="flex justify-between text-sm">
        <p className="font-semibold text-zinc-100">MPC OS 3.10 Clip Matrix (8 Tracks × 8 Scenes)</p>
        <p className="text-zinc-400">Legato Active • 1-Bar Quantize</p>
      </div>
      {CLIP_SCENES.map(([bpm, action], row) => (
        <div key={row} className="grid grid-cols-[8rem_repeat(8,minmax(0,1fr))] gap-1.5">
          <div className="text-xs">
            <p className="font-semibold text-zinc-200">{`Scene ${row + 1}`}</p>
            <p className="text-zinc-500">{`${bpm} BPM • FA: ${action}`}</p>
          </div>
          {Array.from({ length: 8 }, (_, track) => {
            const cell = zones[row * 8 + track];
            const label = displayName(cell) || `Clip ${track + 1}`;
            return (
              <button
                key={track}
                type="button"
                title={`Track ${track + 1}: ${label}`}
                onClick={() => audition.playClip(cell)}
                className={`truncate rounded-md border p-1 text-[10px] ${colourOf(isObj(cell) ? categoryOf(cell) : '', 'Loop')}`}
              >
                {label}
              </button>
            );
          })}
        </div>
      ))}
    </section>
  );
}
