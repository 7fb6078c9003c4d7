// The one-line bar above the grid: for the hovered zone its pad, code,
// articulation menu, sound and zone actions; without one, how to play.
import { FolderOpen, Layers, Shuffle } from 'lucide-react';
import type { SoundRecord } from '../../engine/sound';
import { articulationsFor, ZONE_ARTICULATION_NAMES } from '../../padEngine';
import { categoryOf, isObj, percOf, QUAD_CODES, str, ZONE_LABELS } from './model';
import type { Audition } from './useAudition';
import type { KitEditing } from './useKitEditing';

export interface ZoneInfoBarProps {
  pads: SoundRecord[];
  zones: SoundRecord[];
  articulations: boolean;
  audition: Audition;
  editing: KitEditing;
}

export function ZoneInfoBar({ pads, zones, articulations, audition, editing }: ZoneInfoBarProps) {
  const hovered = audition.hovered;
  const zoneActions: Array<[string, typeof FolderOpen, string, (pad: number, quad: number) => Promise<void>]> = [
    ['Browse audio file from computer to load into this zone', FolderOpen, ' Browse File', editing.browseZone],
    ["Swap this specific zone's sound with another matching sound from library", Shuffle, ' Swap Sound', editing.swapZone],
    ['Select up to 4 audio files to load all 4 zones of this pad', Layers, ' Load 4 Sounds', (pad) => editing.loadFour(pad)],
  ];
  const entry = hovered ? (zones[hovered.pad * 4 + hovered.quad] ?? pads[hovered.pad]) : undefined;
  return (
    <div
      className="flex min-h-[2.5rem] flex-wrap items-center gap-2 rounded-xl border border-zinc-800 bg-zinc-900/60 px-3 py-1.5 text-xs"
      data-testid="zone-info-bar"
    >
      {hovered ? (
        <>
          <span className="font-semibold text-zinc-100">{`Pad ${hovered.pad + 1}`}</span>
          <span className="rounded bg-zinc-800 px-1.5 text-zinc-300">{QUAD_CODES[hovered.quad]}</span>
          <label className="flex items-center gap-1">
            Articulation:
            <select
              aria-label="Zone articulation"
              disabled={!articulations}
              title="Set what articulation is on this quadrant of the pad"
              value={audition.zoneArticulation(hovered.pad, hovered.quad)}
              onChange={(e) => audition.setZoneArticulation(hovered.pad, hovered.quad, e.target.value)}
              className="rounded border border-zinc-700 bg-zinc-900 px-1 py-0.5"
            >
              <optgroup label="Standard Quadrant Roles">
                {ZONE_ARTICULATION_NAMES.filter((n) => n !== 'Off').map((n) => (
                  <option key={n} value={n}>
                    {ZONE_LABELS[n]}
                  </option>
                ))}
              </optgroup>
              <optgroup label="Instrument Articulations">
                {articulationsFor(categoryOf(pads[hovered.pad]), percOf(pads[hovered.pad]))
                  .filter((a) => a.name !== 'Off')
                  .map((a) => (
                    <option key={`i-${a.name}`} value={a.name}>
                      {a.name}
                    </option>
                  ))}
              </optgroup>
              {!articulations && <option value="Off">{ZONE_LABELS.Off}</option>}
            </select>
          </label>
          <button
            type="button"
            disabled={!articulations}
            title="Cycle next articulation for this quadrant"
            onClick={() => audition.nextZoneArticulation(hovered.pad, hovered.quad)}
            className="rounded border border-zinc-700 px-2 py-0.5 disabled:opacity-40"
          >
            {' Next'}
          </button>
          <span className="min-w-0 flex-1 truncate text-zinc-400">{isObj(entry) ? str(entry.filename) : ''}</span>
          {zoneActions.map(([title, Icon, label, act]) => (
            <button
              key={label}
              type="button"
              title={title}
              onClick={() => void act(hovered.pad, hovered.quad)}
              className="flex items-center gap-1 rounded border border-zinc-700 px-2 py-0.5"
            >
              <Icon className="h-3 w-3" aria-hidden="true" />
              {label}
            </button>
          ))}
        </>
      ) : (
        <>
          <span className="text-zinc-400">
            Click any zone (UL, UR, LL, LR) to audition. Hover to set quadrant articulation, browse, or swap sounds.
          </span>
          <span className="rounded-full bg-zinc-800 px-2 py-0.5 text-zinc-300">
            {articulations ? '64-Zone MPCe Articulations Active' : 'Articulations Bypassed (Raw Audio)'}
          </span>
        </>
      )}
    </div>
  );
}
