// Step 3 of the generate view: the kit the engine built, its reports, the 16
// pads with their four zones in one of three grids, auditioned with the
// mouse, note repeat and grooves, and the edits that change it (pad and zone
// swaps, loading files into zones, ratings, re-curation, polishing).
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import {
  FolderOpen,
  Heart,
  Layers,
  Loader2,
  RefreshCw,
  RotateCcw,
  Shuffle,
  Sparkles,
  Star,
  Upload,
  Wand2,
  X,
} from 'lucide-react';
import type { SampleRecord } from '../frame/types';
import {
  articulationsFor,
  audioPreviewEngine,
  defaultArticulation,
  defaultProfile,
  defaultZoneArticulation,
  noteRepeatRates,
  pointerHitParams,
  profileFor,
  randomArticulation,
  repeatRate,
  resolveArticulation,
  ZONE_ARTICULATION_NAMES,
  zoneHitParams,
} from '../padEngine';
import type { PadTopographyPreset } from '../padPresets/presets';
import { padsMoved, relayKit, type GridView, type KitSession } from '../kitSession/session';
import {
  applyCurateReply,
  applySwapPadReply,
  applySwapZoneReply,
  curateRequest,
  loadIntoZones,
  placedEntry,
  placeEntryOnKit,
  placementNeedsAnalysis,
  swapPadRequest,
  swapZoneRequest,
  type AudioDetail,
  type EditContext,
  type PadPlacement,
} from '../kitSession/requests';
import { BeatAuditionBar } from './BeatAuditionBar';
import { PadLayoutBadge } from './PadLayoutBadge';
import { PadLayoutStudio } from './PadLayoutStudio';
import { AgentConnectionDialog, DuplicatesTool, LoopTransientTool, VaultDialog } from './KitToolPlaceholders';

export interface KitViewProps {
  apiBaseUrl: string;
  kit: KitSession;
  setKit: (update: (kit: KitSession | null) => KitSession | null) => void;
  direction: string;
  articulations: boolean;
  setArticulations: (on: boolean) => void;
  mpcLive3: boolean;
  generationKitMode: string;
  setGenerationKitMode: (mode: string) => void;
  gridView: GridView;
  setGridView: (view: GridView) => void;
  outputLocation: string;
  folders: string[];
  useLibrary: boolean;
  includeLoops: boolean;
  scannedSamples: SampleRecord[];
  curationMode: string;
  lengthCap: number;
  activeLayout: PadTopographyPreset;
  setActiveLayout: (preset: PadTopographyPreset) => void;
  kitId: number | null;
  banner: string;
  setBanner: (text: string) => void;
  syncKit: (kit: KitSession, pads: SampleRecord[], zones: SampleRecord[], mode?: string) => void;
  onReroll: () => void;
  onCreateAnother: () => void;
}

export const ZONE_LABELS: Record<string, string> = {
  Body: 'Body (Fundamental 0st)',
  Open: 'Open (Sizzle / Bright +2st)',
  Ghost: 'Ghost (Soft Mute -2st)',
  Accent: 'Accent (High Rim / Crack +4st)',
  Mute: 'Mute (Damped Choke -1st)',
  Rim: 'Rim (Sharp Transient +2st)',
  Choke: 'Choke (Tight Dry Hit 0st)',
  Roll: 'Roll (Dynamic Roll +1st)',
  Sub: 'Sub (Deep Low Weight -3st)',
  Off: 'Off (Raw Sample Audio)',
};

export const POLISH_VIBES = [
  'Modern Trap',
  'Boom Bap',
  'Lo-fi',
  'Drill / Grime',
  'Vintage Vinyl',
  'R&B Silk',
  'EDM / Club',
  'Acoustic / Live',
];

const CLIP_SCENES: ReadonlyArray<readonly [number, string]> = [
  [120, 'To Next'],
  [122, 'To Next'],
  [125, 'To Next'],
  [128, 'To Next'],
  [125, 'To Next'],
  [128, 'To Next'],
  [124, 'To Previous or Last'],
  [120, 'Stop'],
];

const CATEGORY_COLOURS: Record<string, string> = {
  Kick: 'bg-red-500/20 border-red-500/50',
  Snare: 'bg-orange-500/20 border-orange-500/50',
  Hihat: 'bg-sky-500/20 border-sky-500/50',
  Percussion: 'bg-emerald-500/20 border-emerald-500/50',
  Bass: 'bg-violet-500/20 border-violet-500/50',
  Vocal: 'bg-pink-500/20 border-pink-500/50',
  Synth: 'bg-indigo-500/20 border-indigo-500/50',
  Loop: 'bg-teal-500/20 border-teal-500/50',
};
const colourOf = (category: string, fallback = '') =>
  CATEGORY_COLOURS[category] ?? CATEGORY_COLOURS[fallback] ?? 'bg-zinc-800/60 border-zinc-700';

const QUAD_CODES = ['LL', 'LR', 'UL', 'UR'];
const QUAD_TITLES: Record<string, string> = {
  UL: 'Upper-Left: ',
  UR: 'Upper-Right: ',
  LL: 'Lower-Left: ',
  LR: 'Lower-Right: ',
};
// Where no zone list exists the upper and right zones show these words.
const PLACEHOLDER_WORDS: Record<number, string> = { 1: 'Open', 2: 'Mute', 3: 'Accent' };

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const isObj = (v: unknown): v is SampleRecord => !!v && typeof v === 'object';
const categoryOf = (s: unknown) => (isObj(s) ? str(s.category_heuristic) : 'Percussion');
const percOf = (s: unknown) => (isObj(s) ? str(s.perc_type) : '');
const stem = (name: string) => {
  const base = name.slice(name.lastIndexOf('/') + 1);
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(0, dot) : base;
};
const displayName = (s: unknown) => (isObj(s) ? stem(str(s.filename) || str(s.name) || str(s.filepath)) : '');
const postJson = (url: string, body: unknown) =>
  fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

// The articulation a zone role stands for.
export function zoneArticulationFromRole(role: unknown, quadrant: number): string {
  const text = str(role);
  const r = text.toLowerCase();
  if (r.includes('body')) return 'Body';
  if (r.includes('open') || r.includes('sizzle')) return 'Open';
  if (r.includes('mute') || r.includes('ghost')) return 'Ghost';
  if (r.includes('accent') || r.includes('rim')) return 'Accent';
  if (text !== '') return text;
  return defaultZoneArticulation(quadrant);
}

export function KitView(props: KitViewProps) {
  const { apiBaseUrl, kit, setKit, direction, articulations, mpcLive3, gridView, setGridView } = props;
  const engine = audioPreviewEngine;
  const pads: SampleRecord[] = Array.isArray(kit.selected_samples) ? kit.selected_samples : [];
  // Replies that arrive later edit the kit held at that moment, not the one
  // the click saw.
  const latest = useRef(kit);
  latest.current = kit;
  const zones: SampleRecord[] = Array.isArray(kit.quadrant_samples) ? kit.quadrant_samples : [];

  const [padArt, setPadArt] = useState<Record<number, string>>({});
  const [zoneArt, setZoneArt] = useState<Record<string, string>>({});
  const [hovered, setHovered] = useState<{ pad: number; quad: number } | null>(null);
  const [hoverPad, setHoverPad] = useState<number | null>(null);
  const [flashing, setFlashing] = useState<Record<string, boolean>>({});
  const [repeatIndex, setRepeatIndex] = useState(0);
  const [repeatBpm, setRepeatBpm] = useState(90);
  const [repeatBpmText, setRepeatBpmText] = useState('90');
  const [marks, setMarks] = useState<Record<string, number>>({});
  const [swapping, setSwapping] = useState<Record<number, boolean>>({});
  const swapBusy = useRef(false);
  const [curating, setCurating] = useState(false);
  const [polishing, setPolishing] = useState(false);
  const [polishOpen, setPolishOpen] = useState(false);
  const [polishVibe, setPolishVibe] = useState('Modern Trap');
  const [monoSub, setMonoSub] = useState(true);
  const [promptRating, setPromptRating] = useState(0);
  const [hoverStar, setHoverStar] = useState(0);
  const [dialog, setDialog] = useState<'transient' | 'duplicates' | 'agent' | 'vault' | 'studio' | null>(null);

  useEffect(() => {
    engine.setApiBase(apiBaseUrl);
  }, [apiBaseUrl, engine]);

  // Re-derive the articulation maps and rating marks whenever the kit changes.
  useEffect(() => {
    const files = [...pads, ...zones].map((s) => (isObj(s) ? str(s.filepath) : '')).filter((p) => p !== '');
    engine.preload([...new Set(files)]);
    const padMap: Record<number, string> = {};
    pads.forEach((p, i) => {
      padMap[i] = defaultArticulation(categoryOf(p), percOf(p));
    });
    setPadArt(padMap);
    const zoneMap: Record<string, string> = {};
    for (let p = 0; p < 16; p++) {
      for (let q = 0; q < 4; q++) {
        const entry = zones[p * 4 + q];
        zoneMap[`${p}-${q}`] = zoneArticulationFromRole(isObj(entry) ? entry.quadrant_role : '', q);
      }
    }
    setZoneArt(zoneMap);
    const markMap: Record<string, number> = {};
    pads.forEach((p) => {
      if (isObj(p) && str(p.filepath)) markMap[str(p.filepath)] = typeof p.rating === 'number' ? p.rating : 0;
    });
    setMarks(markMap);
    // The kit record is replaced whole on every change, so it alone is the key.
  }, [kit, engine]);

  const flash = useCallback((key: string, ms: number) => {
    setFlashing((f) => ({ ...f, [key]: true }));
    setTimeout(() => setFlashing((f) => ({ ...f, [key]: false })), ms);
  }, []);

  const padArticulation = (i: number) => padArt[i] ?? defaultArticulation(categoryOf(pads[i]), percOf(pads[i]));
  const zoneArticulation = (p: number, q: number) =>
    articulations ? (zoneArt[`${p}-${q}`] ?? defaultZoneArticulation(q)) : 'Off';

  const editContext = (): EditContext => ({
    folders: props.folders,
    useLibrary: props.useLibrary,
    scannedSamples: props.scannedSamples,
    outputLocation: props.outputLocation,
    generationKitMode: props.generationKitMode,
    includeLoops: props.includeLoops,
    curationMode: props.curationMode,
    maxDurationSec: props.lengthCap,
  });

  // --- playing ------------------------------------------------------------------

  const padHitSettings = (i: number) => {
    const pad = pads[i];
    const art = padArticulation(i);
    const articulated = articulations && art !== 'Off';
    const resolved = resolveArticulation(categoryOf(pad), percOf(pad), art);
    return {
      file: isObj(pad) ? str(pad.filepath) : '',
      articulated,
      pitch: articulated ? resolved.pitch : 0,
      profile: articulated ? resolved.profile : profileFor(categoryOf(pad), percOf(pad)),
    };
  };

  // A pad played by a key, a controller note or a panel's pad button.
  const playPadFromInput = useCallback(
    (i: number, velocity: number) => {
      const pad = pads[i];
      if (!isObj(pad) || !str(pad.filepath)) return;
      const art = padArt[i] ?? defaultArticulation(categoryOf(pad), percOf(pad));
      if (articulations) {
        const resolved = resolveArticulation(categoryOf(pad), percOf(pad), art);
        void engine.hit(str(pad.filepath), { velocity, filter: 1, pitch: resolved.pitch }, resolved.profile);
      } else {
        void engine.hit(str(pad.filepath), { velocity, filter: 1, pitch: 0 }, profileFor(categoryOf(pad), percOf(pad)), str(pad.filepath), false);
      }
      flash(`${i}-0`, 160);
    },
    [pads, padArt, articulations, engine, flash],
  );
  // The MIDI and computer-key input hook plays pads through this once it
  // lands; until then nothing calls it.
  void playPadFromInput;

  const onPadDown = (i: number, e: ReactMouseEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const s = padHitSettings(i);
    if (!s.file) return;
    const params = pointerHitParams(e, e.currentTarget, mpcLive3, s.articulated);
    const rate = repeatRate(repeatBpm, noteRepeatRates[repeatIndex].hitsPerBeat);
    void engine.press(i, s.file, { ...params, pitch: s.pitch }, rate, s.profile, s.articulated);
  };

  const onPadMove = (i: number, e: ReactMouseEvent<HTMLDivElement>) => {
    if ((e.buttons & 1) === 0 || !mpcLive3 || repeatIndex !== 0) return;
    const s = padHitSettings(i);
    if (!s.file) return;
    const params = pointerHitParams(e, e.currentTarget, true, s.articulated);
    void engine.hit(s.file, { ...params, pitch: s.pitch }, s.profile, null, s.articulated);
  };

  const auditionZone = (p: number, q: number, name: string, entryOverride?: SampleRecord) => {
    const entry = entryOverride ?? zones[p * 4 + q];
    const pad = pads[p];
    const source = isObj(entry) && str(entry.filepath) ? entry : pad;
    const file = isObj(source) ? str(source.filepath) : '';
    if (!file) return;
    const articulated = articulations && name !== 'Off';
    void engine.hit(file, zoneHitParams(q, name, articulated), profileFor(categoryOf(source), percOf(source)), null, articulated);
  };

  const onZoneClick = (p: number, q: number) => {
    flash(`${p}-${q}`, 200);
    auditionZone(p, q, zoneArticulation(p, q));
  };

  const cyclePadArticulation = (i: number) => {
    const pad = pads[i];
    const list = articulationsFor(categoryOf(pad), percOf(pad));
    const at = list.findIndex((a) => a.name === padArticulation(i));
    const next = list[(at + 1) % list.length].name;
    setPadArt((m) => ({ ...m, [i]: next }));
    const file = isObj(pad) ? str(pad.filepath) : '';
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
    if (zones[p * 4 + q] !== undefined) {
      setKit((k) => {
        if (!k || !Array.isArray(k.quadrant_samples) || k.quadrant_samples[p * 4 + q] === undefined) return k;
        const list = [...k.quadrant_samples];
        list[p * 4 + q] = { ...list[p * 4 + q], quadrant_role: name };
        return { ...k, quadrant_samples: list };
      });
    }
    auditionZone(p, q, name);
  };

  const nextZoneArticulation = (p: number, q: number) => {
    const current = zoneArt[`${p}-${q}`] ?? defaultZoneArticulation(q);
    const at = ZONE_ARTICULATION_NAMES.indexOf(current);
    setZoneArticulation(p, q, ZONE_ARTICULATION_NAMES[(at + 1) % ZONE_ARTICULATION_NAMES.length]);
  };

  const regenerateArticulations = () => {
    if (!articulations) props.setArticulations(true);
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

  // --- editing ---------------------------------------------------------------------

  const becomeZoneKit = () => {
    props.setGenerationKitMode('mpce_64');
    setGridView('mpce_16');
  };

  const swapPad = async (i: number) => {
    if (swapBusy.current) return;
    swapBusy.current = true;
    setSwapping((s) => ({ ...s, [i]: true }));
    try {
      const response = await postJson(`${apiBaseUrl}/api/swap-pad`, swapPadRequest(kit, i, editContext()));
      const reply = (await response.json().catch(() => ({}))) as Record<string, unknown>;
      if (response.ok && Array.isArray(reply.selected_samples)) {
        setKit((k) => (k ? applySwapPadReply(k, reply) : k));
        if (Array.isArray(reply.quadrant_samples)) {
          engine.preload((reply.quadrant_samples as SampleRecord[]).map((z) => str(z?.filepath)));
        }
      } else {
        console.warn('Swap failed', reply);
      }
    } catch (error) {
      console.error('Swap request failed:', error);
    } finally {
      swapBusy.current = false;
      setSwapping((s) => ({ ...s, [i]: false }));
    }
  };

  const swapZone = async (p: number, q: number) => {
    try {
      const response = await postJson(`${apiBaseUrl}/api/swap-quadrant`, swapZoneRequest(kit, p, q, editContext()));
      const reply = (await response.json().catch(() => ({}))) as Record<string, unknown>;
      if (!response.ok || !Array.isArray(reply.quadrant_samples)) return;
      becomeZoneKit();
      setKit((k) => (k ? applySwapZoneReply(k, reply) : k));
      const replacement = reply.replacement_sample as SampleRecord | undefined;
      const file = isObj(replacement) ? str(replacement.filepath) : '';
      if (file) {
        engine.preload([file]);
        const name = zoneArticulation(p, q);
        void engine.hit(file, zoneHitParams(q, name, articulations), profileFor(categoryOf(replacement), percOf(replacement)), null, articulations);
      }
    } catch (error) {
      console.error('Swap quadrant sound failed:', error);
    }
  };

  const browseZone = async (p: number, q: number) => {
    try {
      const response = await fetch(`${apiBaseUrl}/api/pick-file`);
      const reply = (await response.json()) as Record<string, unknown>;
      if (reply.status !== 'success' || !isObj(reply.sample)) return;
      const edit = loadIntoZones(latest.current, p, q, [reply.sample]);
      becomeZoneKit();
      setKit(() => edit.kit);
      const file = str(reply.sample.filepath);
      engine.preload([file]);
      const name = zoneArticulation(p, q);
      void engine.hit(file, zoneHitParams(q, name, articulations), profileFor(categoryOf(reply.sample), percOf(reply.sample)), null, articulations);
      props.syncKit(edit.kit, edit.pads, edit.zones, 'mpce_64');
    } catch (error) {
      console.error('Browse quadrant sound failed:', error);
    }
  };

  const loadFour = async (p: number) => {
    try {
      const response = await fetch(`${apiBaseUrl}/api/pick-multiple-files`);
      const reply = (await response.json()) as Record<string, unknown>;
      if (reply.status !== 'success' || !Array.isArray(reply.samples) || reply.samples.length === 0) return;
      const samples = (reply.samples as SampleRecord[]).slice(0, 4);
      const edit = loadIntoZones(latest.current, p, 0, samples);
      becomeZoneKit();
      setKit(() => edit.kit);
      engine.preload(samples.map((s) => str(s.filepath)));
      void engine.hit(str(samples[0].filepath), zoneHitParams(0, 'Body', articulations), defaultProfile, null, articulations);
      props.syncKit(edit.kit, edit.pads, edit.zones, 'mpce_64');
    } catch (error) {
      console.error('Load 4 sounds failed:', error);
    }
  };

  const placeOnPad = async (placement: PadPlacement) => {
    let detail: AudioDetail = {};
    if (placementNeedsAnalysis(placement)) {
      try {
        const response = await postJson(`${apiBaseUrl}/api/analyze-detail`, { filepath: placement.filepath });
        const reply = (await response.json()) as { status?: string; detail?: AudioDetail };
        if (reply.status === 'ok' && reply.detail) detail = reply.detail;
      } catch {
        // the entry carries what the tool measured
      }
    }
    const entry = placedEntry(placement, detail);
    const edit = placeEntryOnKit(latest.current, entry);
    setKit(() => edit.kit);
    engine.preload([placement.filepath]);
    void engine.hit(placement.filepath, zoneHitParams(0, 'Body', articulations), profileFor(placement.category ?? ''), null, articulations);
    props.syncKit(edit.kit, edit.pads, edit.zones);
  };

  const toggleLove = async (i: number) => {
    const file = str(pads[i]?.filepath);
    if (!file) return;
    const rating = marks[file] === 1 ? 0 : 1;
    setMarks((m) => ({ ...m, [file]: rating }));
    try {
      await postJson(`${apiBaseUrl}/api/library/rate`, { filepath: file, rating, vibe: direction });
    } catch (error) {
      console.error('Rating failed', error);
    }
  };

  const ratePrompt = async (stars: number) => {
    if (props.kitId === null) return;
    setPromptRating(stars);
    try {
      await postJson(`${apiBaseUrl}/api/library/rate-kit-prompt`, { kit_id: props.kitId, rating: stars });
    } catch {
      console.error('Kit prompt rating failed');
    }
  };

  const recurate = async () => {
    setCurating(true);
    try {
      const response = await postJson(
        `${apiBaseUrl}/api/agent/curate-kit`,
        curateRequest(kit, {
          curationMode: props.curationMode,
          maxDurationSec: props.lengthCap,
          padPresetId: props.activeLayout?.id,
          outputLocation: props.outputLocation,
          generationKitMode: props.generationKitMode,
        }),
      );
      const reply = (await response.json().catch(() => ({}))) as Record<string, unknown>;
      if (response.ok && Array.isArray(reply.selected_samples)) {
        setKit((k) => (k ? applyCurateReply(k, reply) : k));
        engine.preload((reply.selected_samples as SampleRecord[]).map((s) => str(s?.filepath)));
      }
    } catch (error) {
      console.error('Curate kit failed:', error);
    } finally {
      setCurating(false);
    }
  };

  const showBanner = (text: string, ms: number) => {
    props.setBanner(text);
    setTimeout(() => props.setBanner(''), ms);
  };

  const polish = async () => {
    if (!kit.output_dir || pads.length === 0) return;
    setPolishing(true);
    try {
      const response = await postJson(`${apiBaseUrl}/api/enhancer/polish-kit`, {
        kit_dir: kit.output_dir,
        kit_name: kit.kit_name,
        vibe: polishVibe,
        strict_mono_sub: monoSub,
        samples: pads,
        quadrant_samples: zones,
        target_os: kit.target_os || '3.10',
      });
      const reply = (await response.json().catch(() => ({}))) as Record<string, unknown>;
      if (response.ok && reply.status === 'success') {
        const vibe = polishVibe;
        setKit((k) =>
          k
            ? {
                ...k,
                selected_samples: Array.isArray(reply.selected_samples) ? (reply.selected_samples as SampleRecord[]) : k.selected_samples,
                quadrant_samples: Array.isArray(reply.quadrant_samples) ? (reply.quadrant_samples as SampleRecord[]) : k.quadrant_samples,
                is_polished: true,
                polished_vibe: vibe,
              }
            : k,
        );
        if (Array.isArray(reply.selected_samples)) {
          engine.preload((reply.selected_samples as SampleRecord[]).map((s) => str(s?.filepath)));
        }
        showBanner(`✨ Kit Polished In-Place! All 16 pads enhanced with ${vibe} mastering. Program files saved for MPC Live 3.`, 7000);
        setPolishOpen(false);
      } else {
        showBanner(`❌ Polish failed: ${str(reply.message) || 'Unknown error'}`, 5000);
      }
    } catch (error) {
      showBanner(`❌ Failed to connect to polish engine: ${error instanceof Error ? error.message : String(error)}`, 5000);
    } finally {
      setPolishing(false);
    }
  };

  const onPresetChanged = (preset: PadTopographyPreset) => {
    props.setActiveLayout(preset);
    if (pads.length === 0) return;
    const relaid = relayKit(pads, kit.quadrant_samples, preset);
    if (!padsMoved(pads, relaid.pads)) return;
    const next: KitSession = { ...kit, selected_samples: relaid.pads, quadrant_samples: relaid.zones ?? kit.quadrant_samples };
    setKit(() => next);
    props.syncKit(next, relaid.pads, relaid.zones ?? []);
  };

  // --- rendering ------------------------------------------------------------------------

  const report = kit.curation_report;
  const cap = typeof report?.max_duration_sec === 'number' ? report.max_duration_sec : props.lengthCap;
  const modeBadge =
    report?.curation_mode === 'extended_samples'
      ? 'Extended Samples (≤8.0s)'
      : report?.curation_mode === 'loops_and_truncate'
        ? 'Loops & Auto-Truncate (≤2.0s)'
        : `Short One-Shots (≤${cap.toFixed(1)}s)`;
  const quality = kit.quality_report;
  const synergy = Math.round((typeof quality?.tonal_compatibility_ratio === 'number' ? quality.tonal_compatibility_ratio : 0) * 100);
  const showClipButton = kit.kit_mode === 'clip_8x8' || zones.length === 64;
  const hoveredEntry = hovered ? zones[hovered.pad * 4 + hovered.quad] ?? pads[hovered.pad] : undefined;
  const vaultKit = {
    kit_name: kit.kit_name || 'AI Generated Kit',
    kit_mode: kit.kit_mode || 'standard_16',
    vibe: direction,
    bpm: repeatBpm === 0 ? 92 : repeatBpm,
    root_key: quality?.tonal_root_note || 'C',
    samples: pads.map((p, i) => ({
      filename: str(p?.filename) || str(p?.name) || `Pad ${i + 1}`,
      filepath: p?.filepath,
      pad_index: typeof p?.pad_index === 'number' ? p.pad_index : i,
      category_heuristic: str(p?.category_heuristic) || 'Percussion',
      note: p?.note,
    })),
  };

  const zoneButton = (p: number, q: number) => {
    const code = QUAD_CODES[q];
    const art = zoneArticulation(p, q);
    const entry = zones[p * 4 + q];
    let label = '';
    if (zones.length === 0) label = q === 0 ? displayName(pads[p]) : PLACEHOLDER_WORDS[q];
    else label = displayName(entry);
    return (
      <button
        key={code}
        type="button"
        data-testid={`zone-${p}-${q}`}
        title={`${QUAD_TITLES[code]}${art} (Click to audition, click badge to cycle)`}
        onClick={() => onZoneClick(p, q)}
        onMouseEnter={() => setHovered({ pad: p, quad: q })}
        className={`min-w-0 rounded-md border border-white/10 bg-black/30 p-1 text-left text-[10px] leading-tight ${
          flashing[`${p}-${q}`] ? 'ring-2 ring-amber-400' : ''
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
              nextZoneArticulation(p, q);
            }}
            className="truncate text-amber-300"
          >
            {art}
          </span>
        </span>
        <span className="block truncate text-zinc-400">{label}</span>
      </button>
    );
  };

  const padCard = (pad: SampleRecord, i: number) => {
    const category = categoryOf(pad);
    const art = padArt[i];
    const polished = pad?.is_polished === true || kit.is_polished === true || str(pad?.filename).includes('polished');
    return (
      <div
        key={i}
        data-testid={`pad-${i}`}
        onMouseDown={(e) => onPadDown(i, e)}
        onMouseUp={() => engine.release(i)}
        onMouseLeave={() => {
          engine.release(i);
          setHoverPad(null);
        }}
        onMouseEnter={() => setHoverPad(i)}
        onMouseMove={(e) => onPadMove(i, e)}
        className={`relative select-none rounded-xl border p-2 ${colourOf(category)}`}
      >
        <span className="pointer-events-none absolute inset-0 flex items-center justify-center text-4xl font-black text-white/5">
          {i + 1}
        </span>
        <div className="relative mb-1 flex items-center justify-between gap-1">
          <span className="truncate text-[11px] font-semibold text-zinc-200">{displayName(pad)}</span>
          <button
            type="button"
            title={
              articulations
                ? `Pad articulation: ${art ?? 'Default'}. Click to cycle or set Off.`
                : 'Articulations are OFF (bypassed)'
            }
            onMouseDown={(e) => e.stopPropagation()}
            onClick={() => cyclePadArticulation(i)}
            className="shrink-0 rounded bg-black/40 px-1.5 text-[10px] text-amber-200"
          >
            {articulations ? (art ?? '…') : 'Off'}
          </button>
        </div>
        {polished && (
          <span title="Polished studio sample (DSP Mastered)" className="relative text-[10px] text-emerald-300">
            ✨ Polished
          </span>
        )}
        <div className="relative grid grid-cols-2 gap-1">
          {zoneButton(i, 2)}
          {zoneButton(i, 3)}
          {zoneButton(i, 0)}
          {zoneButton(i, 1)}
        </div>
        {hoverPad === i && (
          <div className="absolute -top-3 right-2 flex gap-1" onMouseDown={(e) => e.stopPropagation()}>
            <button
              type="button"
              title={`Load 4 Sounds onto Pad ${i + 1}`}
              onClick={() => void loadFour(i)}
              className="rounded-full bg-zinc-900 p-1.5 text-zinc-200 shadow"
            >
              <Upload className="h-3 w-3" aria-hidden="true" />
            </button>
            <button
              type="button"
              title="Love this sample! Use it more often."
              aria-pressed={marks[str(pad?.filepath)] === 1}
              onClick={() => void toggleLove(i)}
              className={`rounded-full bg-zinc-900 p-1.5 shadow ${marks[str(pad?.filepath)] === 1 ? 'text-pink-400' : 'text-zinc-300'}`}
            >
              <Heart className="h-3 w-3" aria-hidden="true" />
            </button>
            <button
              type="button"
              title="Swap All Sounds on Pad"
              disabled={swapping[i] === true}
              onClick={() => void swapPad(i)}
              className="rounded-full bg-zinc-900 p-1.5 text-zinc-200 shadow disabled:opacity-40"
            >
              {swapping[i] ? <Loader2 className="h-3 w-3 animate-spin" aria-hidden="true" /> : <Shuffle className="h-3 w-3" aria-hidden="true" />}
            </button>
          </div>
        )}
      </div>
    );
  };

  const matrixCells = zones.length > 0 ? zones : Array.from({ length: 64 }, () => null as SampleRecord | null);
  const starTitles = ['Ignored prompt completely', 'Poor match', 'Partial match', 'Good match', 'Perfect — nailed it!'];

  return (
    <div className="space-y-5" data-testid="kit-view">
      <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5">
        <h2 className="text-2xl font-bold text-zinc-50" data-testid="kit-name">
          {kit.kit_name || 'New AI Kit'}
        </h2>
        <p className="truncate text-sm text-zinc-400" data-testid="kit-folder">
          {kit.output_dir}
        </p>
      </section>

      {quality && (
        <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="quality-box">
          <div className="flex flex-wrap items-center gap-2">
            <p className="font-semibold text-zinc-100">AI Sonic Matchmaker &amp; Cohesion Audit</p>
            <span className="rounded bg-amber-500/20 px-1.5 text-[10px] font-bold text-amber-300">10× Matchmaker Active</span>
            <span className="text-xs text-zinc-300">
              {quality.kick_808_decoupled === true ? '🛡️ Sub Collision Guard: Decoupled' : '⚠️ Sub Masking Notice'}
            </span>
          </div>
          <dl className="mt-3 grid grid-cols-2 gap-3 text-sm md:grid-cols-4">
            <div>
              <dt className="text-zinc-500">Matchmaker Synergy</dt>
              <dd className="text-zinc-100">{`${synergy}% (${synergy >= 90 ? 'S-Tier' : 'A-Tier'})`}</dd>
            </div>
            <div>
              <dt className="text-zinc-500">Kit Root Key</dt>
              <dd className="text-zinc-100">{quality.tonal_root_note || 'None'}</dd>
            </div>
            <div>
              <dt className="text-zinc-500">Tonal Elements</dt>
              <dd className="text-zinc-100">{quality.tonal_total ?? 0}</dd>
            </div>
            <div>
              <dt className="text-zinc-500">Tonal Clashes</dt>
              <dd className="text-zinc-100">{quality.tonal_clashes?.length ?? 0}</dd>
            </div>
          </dl>
          {quality.collision_guard_notes && <p className="mt-2 text-xs text-zinc-400">{quality.collision_guard_notes}</p>}
          <p className="mt-2 text-xs text-zinc-400">
            {`Distribution: ${
              quality.category_counts && Object.keys(quality.category_counts).length > 0
                ? Object.entries(quality.category_counts)
                    .map(([name, n]) => `${name}:${n}`)
                    .join(' | ')
                : 'N/A'
            }`}
          </p>
          <p className="text-xs text-zinc-400">
            {`Missing Core: ${quality.missing_core_categories?.length ? quality.missing_core_categories.join(', ') : 'None'}`}
          </p>
        </section>
      )}

      <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="curation-box">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <p className="flex items-center gap-2 font-semibold text-zinc-100">
            Agent Pre-Pad Curator Verified
            <span className="rounded bg-emerald-500/20 px-1.5 text-[10px] font-bold text-emerald-300">{modeBadge}</span>
          </p>
          {pads.length > 0 && (
            <button
              type="button"
              disabled={curating}
              title="Run the Agent Pre-Pad Curator to verify pad topography, eliminate same-pad instrument clashes, and enforce sample duration caps"
              onClick={() => void recurate()}
              className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-1.5 text-sm disabled:opacity-50"
            >
              <Wand2 className="h-4 w-4" aria-hidden="true" />
              {curating ? 'Curating Pads…' : 'Re-Curate & Verify Pads'}
            </button>
          )}
        </div>
        <dl className="mt-3 grid grid-cols-2 gap-3 text-sm md:grid-cols-4">
          <div>
            <dt className="text-zinc-500">Length Cap</dt>
            <dd className="text-zinc-100">{`≤${cap.toFixed(1)}s One-Shots`}</dd>
          </div>
          <div>
            <dt className="text-zinc-500">Auto-Truncated</dt>
            <dd className="text-zinc-100">{`${report?.auto_truncated_count ?? 0} samples trimmed`}</dd>
          </div>
          <div>
            <dt className="text-zinc-500">Same-Pad Anti-Clash</dt>
            <dd className="text-zinc-100">{`${report?.intra_pad_clashes_resolved ?? 0} quadrant fixes`}</dd>
          </div>
          <div>
            <dt className="text-zinc-500">Sub / Role Fixes</dt>
            <dd className="text-zinc-100">{`${(report?.role_clashes_resolved ?? 0) + (report?.sub_collisions_resolved ?? 0)} resolved`}</dd>
          </div>
        </dl>
        {(report?.actions?.length ?? 0) > 0 && <p className="mt-2 text-xs text-emerald-300">{`✓ ${report!.actions![0]}`}</p>}
        <div className="mt-4 border-t border-zinc-800 pt-3">
          <p className="text-sm font-semibold text-zinc-200">Did the AI follow your prompt?</p>
          <p className="text-xs text-zinc-400">{`Rate how well this kit matched: "${direction || 'your prompt'}"`}</p>
          <div className="mt-1 flex items-center gap-1" onMouseLeave={() => setHoverStar(0)}>
            {starTitles.map((title, i) => {
              const lit = (hoverStar || promptRating) > i;
              return (
                <button
                  key={title}
                  type="button"
                  title={title}
                  onMouseEnter={() => setHoverStar(i + 1)}
                  onClick={() => void ratePrompt(i + 1)}
                  className={lit ? 'text-amber-400' : 'text-zinc-600'}
                >
                  <Star className="h-5 w-5" fill={lit ? 'currentColor' : 'none'} aria-hidden="true" />
                </button>
              );
            })}
            {promptRating > 0 && (
              <span className="ml-2 text-xs text-zinc-400">
                {promptRating <= 2
                  ? 'Feedback saved — the AI will try harder next time'
                  : promptRating === 3
                    ? 'Feedback saved'
                    : 'Feedback saved — AI will replicate this approach'}
              </span>
            )}
          </div>
        </div>
      </section>

      {mpcLive3 && (
        <p className="rounded-xl border border-sky-500/30 bg-sky-500/5 px-4 py-2 text-sm text-sky-200">
          <span className="mr-2 rounded bg-sky-500/30 px-1 text-[10px] font-bold">3D</span>
          MPCe Pads Active — X/Y one-shot layer control · Seamless 3-zone velocity blending · Pressure-to-filter · Dynamic
          note repeat articulations
        </p>
      )}

      <div className="flex flex-wrap gap-2">
        <button
          type="button"
          title="Connect External LLM Agents (Claude Desktop, Cursor, Antigravity) via MCP"
          onClick={() => setDialog('agent')}
          className="rounded-lg border border-zinc-700 px-3 py-1.5 text-sm"
        >
          MCP Agent Connect
        </button>
        <button
          type="button"
          title="Sync Kit Markdown & Voting Ledger to Obsidian Vault"
          onClick={() => setDialog('vault')}
          className="rounded-lg border border-zinc-700 px-3 py-1.5 text-sm"
        >
          Sync to Obsidian
        </button>
      </div>

      <PadLayoutBadge
        apiBaseUrl={apiBaseUrl}
        activePreset={props.activeLayout}
        onPresetChanged={onPresetChanged}
        onOpenStudioModal={() => setDialog('studio')}
      />

      {/* The MIDI panel joins here, fed by the view's MIDI input hook. */}

      <BeatAuditionBar samples={pads} styleHint={direction} onPadTriggered={(pad) => flash(`${pad}-0`, 140)} />

      <div className="flex flex-wrap items-center gap-2 text-sm">
        {(
          [
            ['mpce_16', ' 16 MPCe Pads (4 Quadrants)'],
            ['matrix_8x8', ' 8×8 64-Zone Matrix'],
          ] as const
        ).map(([view, label]) => (
          <button
            key={view}
            type="button"
            aria-pressed={gridView === view}
            onClick={() => setGridView(view)}
            className={`rounded-lg border px-3 py-1.5 ${gridView === view ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700'}`}
          >
            {label}
          </button>
        ))}
        {showClipButton && (
          <button
            type="button"
            aria-pressed={gridView === 'clip_matrix'}
            onClick={() => setGridView('clip_matrix')}
            className={`rounded-lg border px-3 py-1.5 ${gridView === 'clip_matrix' ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700'}`}
          >
            {' Clip Matrix & Follow Actions'}
          </button>
        )}
        <span className="mx-1 h-5 w-px bg-zinc-700" aria-hidden="true" />
        <button
          type="button"
          title="Scan kit for duplicates and offer solutions to tweak them into new vibes"
          onClick={() => setDialog('duplicates')}
          className="rounded-lg border border-zinc-700 px-3 py-1.5"
        >
          {' Audit Duplicates & Re-Vibe'}
        </button>
        <button
          type="button"
          title="Extract single-shot transient from any drum loop or breakbeat and auto-tune to kit key"
          onClick={() => setDialog('transient')}
          className="rounded-lg border border-zinc-700 px-3 py-1.5"
        >
          {' Extract Transient from Loop'}
        </button>
        <button
          type="button"
          role="switch"
          aria-checked={articulations}
          title={
            articulations
              ? 'Articulations are currently ON (pitch/filter dynamics active). Click to turn OFF.'
              : 'Articulations are currently OFF (pure raw audio). Click to turn ON.'
          }
          onClick={() => props.setArticulations(!articulations)}
          className="rounded-lg border border-zinc-700 px-3 py-1.5"
        >
          {`Articulations: ${articulations ? 'ON' : 'OFF'}`}
        </button>
        <button
          type="button"
          title={
            articulations
              ? 'Re-roll a musically-sensible articulation for every pad and quadrant'
              : 'Turn articulations ON and regenerate variations'
          }
          onClick={regenerateArticulations}
          className="flex items-center gap-1 rounded-lg border border-zinc-700 px-3 py-1.5"
        >
          <RefreshCw className="h-3.5 w-3.5" aria-hidden="true" />
          {' Regenerate Articulations'}
        </button>
        <label className="flex items-center gap-1">
          <span className="text-zinc-400">Note repeat</span>
          <select
            value={repeatIndex}
            onChange={(e) => setRepeatIndex(Number(e.target.value))}
            className="rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
          >
            {noteRepeatRates.map((r, i) => (
              <option key={r.label} value={i}>
                {r.label}
              </option>
            ))}
          </select>
        </label>
        {repeatIndex !== 0 && (
          <label className="flex items-center gap-1">
            <span className="text-zinc-400">BPM</span>
            <input
              type="number"
              min={40}
              max={200}
              value={repeatBpmText}
              onChange={(e) => {
                setRepeatBpmText(e.target.value);
                const v = Number(e.target.value);
                setRepeatBpm(e.target.value.trim() === '' || !Number.isFinite(v) || v === 0 ? 90 : v);
              }}
              className="w-16 rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
            />
          </label>
        )}
      </div>

      <div className="flex min-h-[2.5rem] flex-wrap items-center gap-2 rounded-xl border border-zinc-800 bg-zinc-900/60 px-3 py-1.5 text-xs" data-testid="zone-info-bar">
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
                value={zoneArticulation(hovered.pad, hovered.quad)}
                onChange={(e) => setZoneArticulation(hovered.pad, hovered.quad, e.target.value)}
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
              onClick={() => nextZoneArticulation(hovered.pad, hovered.quad)}
              className="rounded border border-zinc-700 px-2 py-0.5 disabled:opacity-40"
            >
              {' Next'}
            </button>
            <span className="min-w-0 flex-1 truncate text-zinc-400">{isObj(hoveredEntry) ? str(hoveredEntry.filename) : ''}</span>
            <button
              type="button"
              title="Browse audio file from computer to load into this zone"
              onClick={() => void browseZone(hovered.pad, hovered.quad)}
              className="flex items-center gap-1 rounded border border-zinc-700 px-2 py-0.5"
            >
              <FolderOpen className="h-3 w-3" aria-hidden="true" />
              {' Browse File'}
            </button>
            <button
              type="button"
              title="Swap this specific zone's sound with another matching sound from library"
              onClick={() => void swapZone(hovered.pad, hovered.quad)}
              className="flex items-center gap-1 rounded border border-zinc-700 px-2 py-0.5"
            >
              <Shuffle className="h-3 w-3" aria-hidden="true" />
              {' Swap Sound'}
            </button>
            <button
              type="button"
              title="Select up to 4 audio files to load all 4 zones of this pad"
              onClick={() => void loadFour(hovered.pad)}
              className="flex items-center gap-1 rounded border border-zinc-700 px-2 py-0.5"
            >
              <Layers className="h-3 w-3" aria-hidden="true" />
              {' Load 4 Sounds'}
            </button>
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

      {gridView === 'mpce_16' && (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4" data-testid="pad-grid">
          {pads.map(padCard)}
        </div>
      )}

      {gridView === 'matrix_8x8' && (
        <div className="grid grid-cols-8 gap-1.5" data-testid="zone-matrix">
          {matrixCells.map((cell, idx) => {
            const padNo = isObj(cell) && typeof cell.pad_index === 'number' ? cell.pad_index + 1 : Math.floor(idx / 4) + 1;
            const code = isObj(cell) ? str(cell.quadrant_code) : '';
            const role = isObj(cell)
              ? str(cell.quadrant_role) || (code ? `Q${String(cell.quadrant_index ?? '')}: ${code}` : '')
              : '';
            const name = displayName(cell) || `Zone ${idx + 1}`;
            const file = isObj(cell) ? str(cell.filepath) : '';
            return (
              <button
                key={idx}
                type="button"
                title={`Pad ${padNo} • ${role} • ${name}`}
                onClick={() => {
                  if (!file || !isObj(cell)) return;
                  const q = typeof cell.quadrant_index === 'number' ? cell.quadrant_index : 0;
                  const p = typeof cell.pad_index === 'number' ? cell.pad_index : Math.floor(idx / 4);
                  flash(`${p}-${q}`, 200);
                  auditionZone(p, q, zoneArticulation(p, q), cell);
                }}
                className={`min-w-0 rounded-md border p-1 text-left text-[10px] ${colourOf(categoryOf(cell), 'Percussion')}`}
              >
                <span className="block font-bold text-zinc-200">{`P${padNo} ${code}`}</span>
                <span className="block truncate text-zinc-400">{name}</span>
              </button>
            );
          })}
        </div>
      )}

      {gridView === 'clip_matrix' && (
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
                const file = isObj(cell) ? str(cell.filepath) : '';
                return (
                  <button
                    key={track}
                    type="button"
                    title={`Track ${track + 1}: ${label}`}
                    onClick={() => {
                      if (file) void engine.hit(file, { velocity: 0.9, filter: 1 }, profileFor(categoryOf(cell)));
                    }}
                    className={`truncate rounded-md border p-1 text-[10px] ${colourOf(isObj(cell) ? categoryOf(cell) : '', 'Loop')}`}
                  >
                    {label}
                  </button>
                );
              })}
            </div>
          ))}
        </section>
      )}

      {/* The upload result box of the delivery actions joins here. */}

      {props.banner && (
        <div className="flex items-center justify-between rounded-xl border border-amber-500/40 bg-amber-500/10 px-4 py-2 text-sm" role="status">
          <span>{props.banner}</span>
          <button type="button" title="Close" onClick={() => props.setBanner('')} className="text-zinc-400">
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      )}

      <section className="grid gap-4 md:grid-cols-2">
        <div className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5">
          <p className="flex items-center gap-2 font-semibold text-zinc-100">
            <Sparkles className="h-4 w-4 text-emerald-400" aria-hidden="true" />
            Polish Samples In-Place
          </p>
          <p className="mt-1 text-sm text-zinc-400">
            Polish all 16 drum samples right here on the page with resonance mud notching, transient punch, and 120Hz mono
            sub guard.
          </p>
          <button
            type="button"
            disabled={polishing}
            onClick={() => setPolishOpen(true)}
            className="mt-3 rounded-lg bg-emerald-500 px-4 py-2 text-sm font-semibold text-black disabled:opacity-50"
          >
            {kit.is_polished ? 'Re-Polish In-Place' : 'Polish Samples In-Place'}
          </button>
        </div>
        <div className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5">
          {/* The delivery actions (drive, desktop software, downloads, sibling suites) join here. */}
          <div className="flex flex-wrap gap-2">
            <button type="button" onClick={props.onReroll} className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-2 text-sm">
              <RotateCcw className="h-4 w-4" aria-hidden="true" />
              Re-roll Kit
            </button>
            <button type="button" onClick={props.onCreateAnother} className="rounded-lg border border-zinc-700 px-3 py-2 text-sm">
              Create Another Kit
            </button>
          </div>
        </div>
      </section>

      {polishOpen && (
        <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-6">
          <div role="dialog" aria-modal="true" aria-label="Polish Samples In-Place" className="w-full max-w-lg rounded-2xl border border-zinc-700 bg-zinc-950 p-6">
            <p className="text-lg font-bold text-zinc-100">Polish Samples In-Place</p>
            <p className="text-sm text-zinc-400">Apply studio DSP mastering directly to kit pads</p>
            <label className="mt-4 block text-sm text-zinc-300">
              Select Mastering Vibe Preset
              <select
                value={polishVibe}
                onChange={(e) => setPolishVibe(e.target.value)}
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
              <input type="checkbox" className="mt-1" checked={monoSub} onChange={(e) => setMonoSub(e.target.checked)} />
              <span>
                🛡️ Strict Mono Sub Guard (&lt;120 Hz)
                <span className="block text-xs text-zinc-500">
                  Forces low-end frequencies to strict center mono to prevent stereo phase cancellation on MPC Live 3
                  hardware and club speaker systems.
                </span>
              </span>
            </label>
            <p className="mt-3 text-xs text-zinc-400">
              {`Target: ${kit.kit_name ?? ''} (${pads.length || 16} sounds) • Output: ${kit.output_dir ?? ''}`}
            </p>
            <div className="mt-4 flex justify-end gap-2">
              <button type="button" onClick={() => setPolishOpen(false)} className="rounded-lg border border-zinc-700 px-3 py-2 text-sm">
                Cancel
              </button>
              <button
                type="button"
                disabled={polishing}
                onClick={() => void polish()}
                className="rounded-lg bg-emerald-500 px-4 py-2 text-sm font-semibold text-black disabled:opacity-50"
              >
                {polishing ? 'Polishing 16 Sounds...' : `Polish ${pads.length || 16} Sounds Now`}
              </button>
            </div>
          </div>
        </div>
      )}

      <PadLayoutStudio
        isOpen={dialog === 'studio'}
        onClose={() => setDialog(null)}
        apiBaseUrl={apiBaseUrl}
        onPresetActivated={onPresetChanged}
      />
      <LoopTransientTool
        isOpen={dialog === 'transient'}
        onClose={() => setDialog(null)}
        apiBaseUrl={apiBaseUrl}
        currentKey="C"
        initialPadIndex={0}
        onPlaceOnPad={(placement) => void placeOnPad(placement)}
      />
      <DuplicatesTool
        isOpen={dialog === 'duplicates'}
        onClose={() => setDialog(null)}
        apiBaseUrl={apiBaseUrl}
        mode="kit"
        kitSamples={pads}
        onKitSampleReplaced={(pad, sound) =>
          void placeOnPad({
            pad_index: pad,
            name: sound.name ?? '',
            filepath: sound.filepath,
            category: sound.category ?? sound.instrument_category,
            note: sound.note,
            pitch_hz: sound.pitch_hz,
          })
        }
      />
      <AgentConnectionDialog isOpen={dialog === 'agent'} onClose={() => setDialog(null)} apiBaseUrl={apiBaseUrl} />
      <VaultDialog isOpen={dialog === 'vault'} onClose={() => setDialog(null)} apiBaseUrl={apiBaseUrl} currentKit={vaultKit} />
    </div>
  );
}
