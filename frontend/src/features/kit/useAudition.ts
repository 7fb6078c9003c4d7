// Playing the kit: the pad and zone articulation maps (re-derived whenever
// the kit changes), note repeat, the zone that lights after it played, the
// hovered zone, and the mouse handlers of pads, zones, matrix cells and clips.
//
// One click, one sound: a press on a zone plays that zone only. The zone
// keeps its mouse-down from the pad underneath, and a pad follows the pointer
// (MPC Live III option) only while its own press holds.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { SoundRecord } from '../../engine/sound';
import {
  articulationsFor,
  audioPreviewEngine,
  defaultArticulation,
  defaultZoneArticulation,
  noteRepeatRates,
  pointerHitParams,
  profileFor,
  randomArticulation,
  repeatRate,
  resolveArticulation,
  ZONE_ARTICULATION_NAMES,
  zoneHitParams,
  type AudioPreviewEngine,
  type PlaybackProfile,
} from '../../padEngine';
import { setZoneRole } from '../../kitSession/requests';
import type { KitSession } from '../../kitSession/session';
import {
  categoryOf,
  fileOf,
  isObj,
  kitFiles,
  matrixCellTarget,
  padArticulationMap,
  padsOf,
  percOf,
  repeatBpmFrom,
  str,
  zoneArticulationMap,
  zonesOf,
} from './model';

export interface AuditionOptions {
  apiBaseUrl: string;
  kit: KitSession;
  setKit: (update: (kit: KitSession | null) => KitSession | null) => void;
  articulations: boolean;
  setArticulations: (on: boolean) => void;
  mpcLive3: boolean;
  // The view's MIDI panel switch: pad clicks then play at full velocity too.
  fullLevel?: boolean;
}

export interface HoveredZone {
  pad: number;
  quad: number;
}

type PadEvent = ReactMouseEvent<HTMLElement>;

export function useAudition(options: AuditionOptions, engine: AudioPreviewEngine = audioPreviewEngine) {
  const { apiBaseUrl, kit, setKit, articulations, mpcLive3 } = options;
  const pads = padsOf(kit);
  const zones = zonesOf(kit);

  const [padArt, setPadArt] = useState<Record<number, string>>({});
  const [zoneArt, setZoneArt] = useState<Record<string, string>>({});
  const [hovered, setHovered] = useState<HoveredZone | null>(null);
  const [flashing, setFlashing] = useState<Record<string, boolean>>({});
  const [repeatIndex, setRepeatIndex] = useState(0);
  const [repeatBpmText, setRepeatBpmText] = useState('90');
  const repeatBpm = repeatBpmFrom(repeatBpmText);
  // the pad whose own press holds, for the pointer-following hits
  const held = useRef<number | null>(null);

  useEffect(() => {
    engine.setApiBase(apiBaseUrl);
  }, [apiBaseUrl, engine]);

  // The kit record is replaced whole on every change, so it alone is the key;
  // choices made on the kit before are dropped.
  useEffect(() => {
    engine.preload(kitFiles(pads, zones));
    setPadArt(padArticulationMap(pads));
    setZoneArt(zoneArticulationMap(zones));
  }, [kit, engine]);

  const flash = useCallback((key: string, ms: number) => {
    setFlashing((f) => ({ ...f, [key]: true }));
    setTimeout(() => setFlashing((f) => ({ ...f, [key]: false })), ms);
  }, []);

  const padArticulation = (i: number) => padArt[i] ?? defaultArticulation(categoryOf(pads[i]), percOf(pads[i]));
  const zoneArticulation = (p: number, q: number) =>
    articulations ? (zoneArt[`${p}-${q}`] ?? defaultZoneArticulation(q)) : 'Off';

  const padHitSettings = (i: number) => {
    const pad = pads[i];
    const art = padArticulation(i);
    const articulated = articulations && art !== 'Off';
    const resolved = resolveArticulation(categoryOf(pad), percOf(pad), art);
    return {
      file: fileOf(pad),
      articulated,
      pitch: articulated ? resolved.pitch : 0,
      profile: articulated ? resolved.profile : profileFor(categoryOf(pad), percOf(pad)),
    };
  };

  // A pad played by a key, a controller note or a panel's pad button.
  const playPadFromInput = (i: number, velocity: number) => {
    const pad = pads[i];
    if (!isObj(pad) || !str(pad.filepath)) return;
    const art = padArticulation(i);
    if (articulations) {
      const resolved = resolveArticulation(categoryOf(pad), percOf(pad), art);
      void engine.hit(str(pad.filepath), { velocity, filter: 1, pitch: resolved.pitch }, resolved.profile);
    } else {
      void engine.hit(str(pad.filepath), { velocity, filter: 1, pitch: 0 }, profileFor(categoryOf(pad), percOf(pad)), str(pad.filepath), false);
    }
    flash(`${i}-0`, 160);
  };

  const releasePad = (i: number) => {
    if (held.current === i) held.current = null;
    engine.release(i);
  };

  // Mouse handlers of pad i: press (with note repeat), release, and the
  // pointer-following hits while the press holds.
  const padHandlers = (i: number) => ({
    onMouseDown: (e: PadEvent) => {
      if (e.button !== 0) return;
      const s = padHitSettings(i);
      if (!s.file) return;
      held.current = i;
      const pointer = pointerHitParams(e, e.currentTarget, mpcLive3, s.articulated);
      const params = options.fullLevel ? { ...pointer, velocity: 1 } : pointer;
      const rate = repeatRate(repeatBpm, noteRepeatRates[repeatIndex].hitsPerBeat);
      void engine.press(i, s.file, { ...params, pitch: s.pitch }, rate, s.profile, s.articulated);
    },
    onMouseUp: () => releasePad(i),
    onMouseLeave: () => releasePad(i),
    onMouseMove: (e: PadEvent) => {
      if ((e.buttons & 1) === 0 || !mpcLive3 || repeatIndex !== 0 || held.current !== i) return;
      const s = padHitSettings(i);
      if (!s.file) return;
      const params = pointerHitParams(e, e.currentTarget, true, s.articulated);
      void engine.hit(s.file, { ...params, pitch: s.pitch }, s.profile, null, s.articulated);
    },
  });

  // A file played the way zone q plays it.
  const playAsZone = (file: string, q: number, name: string, profile: PlaybackProfile, articulated = articulations) => {
    void engine.hit(file, zoneHitParams(q, name, articulated), profile, null, articulated);
  };

  const auditionZone = (p: number, q: number, name: string, entryOverride?: SoundRecord) => {
    const entry = entryOverride ?? zones[p * 4 + q];
    const source = isObj(entry) && str(entry.filepath) ? entry : pads[p];
    const file = fileOf(source);
    if (!file) return;
    playAsZone(file, q, name, profileFor(categoryOf(source), percOf(source)), articulations && name !== 'Off');
  };

  const playZone = (p: number, q: number, entryOverride?: SoundRecord) => {
    flash(`${p}-${q}`, 200);
    auditionZone(p, q, zoneArticulation(p, q), entryOverride);
  };

  // Mouse handlers of zone q of pad p.
  const zoneHandlers = (p: number, q: number) => ({
    onMouseDown: (e: PadEvent) => e.stopPropagation(),
    onClick: () => playZone(p, q),
    onMouseEnter: () => setHovered({ pad: p, quad: q }),
  });

  // A cell of the 8 × 8 matrix with a file plays as its zone.
  const playMatrixCell = (cell: SoundRecord | null, index: number) => {
    if (!isObj(cell) || !fileOf(cell)) return;
    const { pad, quad } = matrixCellTarget(cell, index);
    playZone(pad, quad, cell);
  };

  const playClip = (cell: SoundRecord | undefined) => {
    const file = fileOf(cell);
    if (file) void engine.hit(file, { velocity: 0.9, filter: 1 }, profileFor(categoryOf(cell)));
  };

  const cyclePadArticulation = (i: number) => {
    const pad = pads[i];
    const list = articulationsFor(categoryOf(pad), percOf(pad));
    const at = list.findIndex((a) => a.name === padArticulation(i));
    const next = list[(at + 1) % list.length].name;
    setPadArt((m) => ({ ...m, [i]: next }));
    const file = fileOf(pad);
    if (!file) return;
    const raw = !articulations || next === 'Off';
    const resolved = resolveArticulation(categoryOf(pad), percOf(pad), next);
    void engine.hit(
      file,
      { velocity: 0.85, filter: 1, pitch: raw ? 0 : resolved.pitch },
      raw ? profileFor(categoryOf(pad), percOf(pad)) : resolved.profile,
      null,
      !raw,
    );
  };

  const setZoneArticulation = (p: number, q: number, name: string) => {
    setZoneArt((m) => ({ ...m, [`${p}-${q}`]: name }));
    if (zones[p * 4 + q] !== undefined) setKit((k) => (k ? setZoneRole(k, p * 4 + q, name) : k));
    auditionZone(p, q, name);
  };

  const nextZoneArticulation = (p: number, q: number) => {
    const current = zoneArt[`${p}-${q}`] ?? defaultZoneArticulation(q);
    const at = ZONE_ARTICULATION_NAMES.indexOf(current);
    setZoneArticulation(p, q, ZONE_ARTICULATION_NAMES[(at + 1) % ZONE_ARTICULATION_NAMES.length]);
  };

  const setArticulations = (on: boolean) => {
    engine.setArticulationsEnabled(on);
    options.setArticulations(on);
  };

  const regenerateArticulations = () => {
    if (!articulations) setArticulations(true);
    const padMap: Record<number, string> = {};
    pads.forEach((pad, i) => {
      padMap[i] = randomArticulation(categoryOf(pad), percOf(pad));
    });
    setPadArt(padMap);
    const coin = (a: string, b: string) => (Math.random() < 0.5 ? a : b);
    const zoneMap: Record<string, string> = {};
    for (let p = 0; p < 16; p++) {
      zoneMap[`${p}-0`] = 'Body';
      zoneMap[`${p}-1`] = coin('Open', 'Roll');
      zoneMap[`${p}-2`] = coin('Ghost', 'Mute');
      zoneMap[`${p}-3`] = coin('Accent', 'Rim');
    }
    setZoneArt(zoneMap);
  };

  return {
    engine,
    padArt,
    hovered,
    flashing,
    flash,
    repeatIndex,
    setRepeatIndex,
    repeatBpm,
    repeatBpmText,
    setRepeatBpmText,
    padArticulation,
    zoneArticulation,
    playPadFromInput,
    padHandlers,
    zoneHandlers,
    playAsZone,
    playMatrixCell,
    playClip,
    cyclePadArticulation,
    setZoneArticulation,
    nextZoneArticulation,
    setArticulations,
    regenerateArticulations,
  };
}

export type Audition = ReturnType<typeof useAudition>;
