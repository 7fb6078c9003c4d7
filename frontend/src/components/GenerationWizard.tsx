// The generate view: where the sounds come from (the library or folders
// scanned now), the kit's shape and direction, the generation request, and
// then the kit itself (step 3, the kit view). The kit is one KitSession
// record, stored in session storage after every change.
import { useCallback, useEffect, useRef, useState } from 'react';
import { FolderOpen, Loader2, Plus, RotateCcw, Sparkles, Trash2, X } from 'lucide-react';
import type { GenerateViewProps } from '../views';
import type { SampleRecord } from '../frame/types';
import { audioPreviewEngine } from '../padEngine';
import { builtinPadPresets, fetchPadPresets, type PadTopographyPreset } from '../padPresets/presets';
import {
  mergePolishedKit,
  padsMoved,
  persistSession,
  relayKit,
  restoreSession,
  writeStoredSession,
  type GridView,
  type KitSession,
} from '../kitSession/session';
import {
  generationFailureText,
  generationRequest,
  syncKitRequest,
  uniqueByPath,
} from '../kitSession/requests';
import { KitView } from './KitView';

const GENERATE_TIMEOUT_MS = 600000;
const PICK_TIMEOUT_MS = 60000;

type CurationMode = 'short_one_shots' | 'extended_samples' | 'loops_and_truncate';

const CURATION_CHOICES: ReadonlyArray<{
  label: string;
  mode: CurationMode;
  cap: number;
  text: string;
}> = [
  {
    label: '⚡ Short One-Shots (~2.0s)',
    mode: 'short_one_shots',
    cap: 2,
    text: 'Strict one-shots only. Blocks loops & auto-truncates any sample over ~2s with a clean cosine fade.',
  },
  {
    label: '🎵 Extended Samples (≤8.0s)',
    mode: 'extended_samples',
    cap: 8,
    text: 'Allows longer vocal chops, chord swells, and sustained 808 tails up to 8 seconds.',
  },
  {
    label: '✂️ Loops & Auto-Truncate (~2.0s)',
    mode: 'loops_and_truncate',
    cap: 2,
    text: 'Targets loops & long stems and automatically chops them at the first transient to ~2s one-shots.',
  },
];

const KIT_MODE_CHOICES = [
  {
    mode: 'mpce_64',
    label: ' 64-Zone MPCe Mode',
    text: '16 pads × 4 position-sensed quadrants (64 zones). Live III & MPC XL.',
  },
  { mode: 'clip_8x8', label: ' 8×8 Clip Matrix', text: '64-slot performance matrix with Follow Actions & Row launch tempos.' },
  {
    mode: 'standard_16',
    label: ' 16-Pad Classic Kit',
    text: 'Universal 4×4 drum kit for One, X, Key, Live II, MPC Beats, Desktop.',
  },
] as const;

const CHIPS = {
  standard: [
    'Boom Bap / Lofi',
    'Dynamic Soul / R&B',
    'Modern Trap / Drill',
    'Synthwave / Retro',
    'Raw Cratez / Vintage Sampling',
    'Dark Parallax / Cinematic',
    'Expressive Multi-Layer Kit',
  ],
  percussion: [
    'Afro-Cuban Congas & Bongos',
    'Brazilian Samba Batucada',
    'West African Djembe Ensemble',
    'Latin Salsa Percussion',
    'Trap Perc Toolkit',
    'Dusty Foley & Found Percussion',
    'Reggaeton / Dembow Percs',
  ],
} as const;

interface LibraryStats {
  total_sounds: number;
  fresh_count: number;
  recently_used_count: number;
  offline_sound_count: number;
  offline_paths: string[];
}

interface ScanSummary {
  totalFolders: number;
  successfulFolders: number;
  failedFolders: number;
  uniqueSamples: number;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const postJson = (url: string, body: unknown, signal?: AbortSignal) =>
  fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal });

const STEPS = ['Choose sounds', 'Match a sample', 'Play & export'];

export function GenerationWizard(props: GenerateViewProps) {
  const { apiBaseUrl, llmUrl, modelName, initialVibe, activeKitData, externalPolishedKit } = props;
  const [step, setStep] = useState(1);
  const [folders, setFolders] = useState<string[]>([]);
  const [folderInput, setFolderInput] = useState('');
  const [folderMessage, setFolderMessage] = useState('');
  const [picking, setPicking] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [scanned, setScanned] = useState<SampleRecord[]>([]);
  const [summary, setSummary] = useState<ScanSummary | null>(null);
  const [stats, setStats] = useState<LibraryStats | null>(null);
  const [statsLoading, setStatsLoading] = useState(false);
  const [useLibrary, setUseLibrary] = useState(false);
  const [direction, setDirection] = useState(initialVibe);
  const [kitType, setKitType] = useState<'standard' | 'percussion'>('standard');
  const [kitMode, setKitMode] = useState('standard_16');
  const [mpcLive3, setMpcLive3] = useState(false);
  const [strictMode, setStrictMode] = useState(false);
  const [articulations, setArticulationsState] = useState(true);
  const [includeMelodic, setIncludeMelodic] = useState(false);
  const [includeLoops, setIncludeLoops] = useState(false);
  const [curationMode, setCurationMode] = useState<CurationMode>('short_one_shots');
  const [lengthCap, setLengthCap] = useState(2);
  const [baseline, setBaseline] = useState('');
  const [outputLocation, setOutputLocation] = useState('');
  const [activeLayout, setActiveLayout] = useState<PadTopographyPreset>(builtinPadPresets[0]);
  const [generating, setGenerating] = useState(false);
  const [kit, setKit] = useState<KitSession | null>(null);
  const [kitId, setKitId] = useState<number | null>(null);
  const [gridView, setGridView] = useState<GridView>('mpce_16');
  const [layoutOpen, setLayoutOpen] = useState(false);
  const [banner, setBanner] = useState('');

  const kitRef = useRef(kit);
  kitRef.current = kit;
  const onKitChanged = useRef(props.onKitChanged);
  onKitChanged.current = props.onKitChanged;

  const setArticulations = useCallback((on: boolean) => {
    setArticulationsState(on);
    audioPreviewEngine.setArticulationsEnabled(on);
  }, []);

  // Persist after every change of the kit or the direction. The frame's
  // callback is read through a ref: the frame hands a new function on every
  // render, and re-running on it would loop through the frame's own update.
  useEffect(() => {
    persistSession(kit, direction, (active) => onKitChanged.current(active));
  }, [kit, direction]);

  // Mount: library stats, default folder, pad layouts, restore.
  useEffect(() => {
    let alive = true;
    audioPreviewEngine.setApiBase(apiBaseUrl);
    setStatsLoading(true);
    fetch(`${apiBaseUrl}/api/library/stats`)
      .then(async (r) => {
        const body = (await r.json()) as Record<string, unknown>;
        if (!alive) return;
        const next: LibraryStats = {
          total_sounds: num(body.total_sounds),
          fresh_count: num(body.fresh_count),
          recently_used_count: num(body.recently_used_count),
          offline_sound_count: num(body.offline_sound_count),
          offline_paths: Array.isArray(body.offline_paths)
            ? body.offline_paths.filter((p): p is string => typeof p === 'string')
            : [],
        };
        setStats(next);
        if (next.total_sounds > 0) setUseLibrary(true);
      })
      .catch(() => undefined)
      .finally(() => {
        if (alive) setStatsLoading(false);
      });
    fetch(`${apiBaseUrl}/api/default-output-dir`)
      .then(async (r) => {
        const body = (await r.json()) as { path?: unknown };
        if (alive && typeof body.path === 'string' && body.path !== '') setOutputLocation(body.path);
      })
      .catch(() => undefined);
    void fetchPadPresets(apiBaseUrl).then((list) => {
      if (alive) setActiveLayout(list.activePreset);
    });
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);

  useEffect(() => {
    if (kitRef.current) return;
    const restored = restoreSession(activeKitData);
    if (!restored) return;
    setKit(restored.kit);
    if (restored.vibe !== undefined) setDirection(restored.vibe);
    if (restored.outputDir !== undefined) setOutputLocation(restored.outputDir);
    if (restored.kitId !== undefined) setKitId(restored.kitId);
    if (restored.kitMode !== undefined) setKitMode(restored.kitMode);
    setStep(3);
    audioPreviewEngine.preload((restored.kit.selected_samples ?? []).map((s) => s.filepath as string));
    // Once per mount: the frame builds the view afresh for every new direction.
  }, []);

  useEffect(() => {
    if (!externalPolishedKit || externalPolishedKit.samples.length === 0) return;
    const merged = mergePolishedKit(externalPolishedKit, {
      held: kitRef.current,
      activeKitData,
      direction,
      outputLocation,
      generationKitMode: kitMode,
    });
    writeStoredSession(merged, direction);
    setKit(merged);
    setStep(3);
    audioPreviewEngine.preload(externalPolishedKit.samples.map((s) => s.filepath as string));
    setBanner(
      `✨ Received polished kit from Lustrebox! ${externalPolishedKit.samples.length} pads updated. Ready to package with artwork or send to MPC.`,
    );
    const timer = setTimeout(() => setBanner(''), 8000);
    return () => clearTimeout(timer);
    // Only a new polished kit merges; the other values are read as they stand.
  }, [externalPolishedKit]);

  // --- step 1 ------------------------------------------------------------------

  const addFolder = () => {
    const path = folderInput.trim();
    if (path === '' || folders.includes(path)) return;
    setFolders((f) => [...f, path]);
    setFolderInput('');
    setFolderMessage('');
  };

  const browseFolder = async () => {
    setFolderMessage('');
    setPicking(true);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), PICK_TIMEOUT_MS);
    try {
      const response = await fetch(`${apiBaseUrl}/api/pick-folder`, { signal: controller.signal });
      const body = (await response.json().catch(() => ({}))) as Record<string, unknown>;
      if (!response.ok) {
        setFolderMessage(typeof body.detail === 'string' && body.detail ? body.detail : 'Unable to open folder picker.');
      } else if (body.status === 'success' && typeof body.folder_path === 'string' && body.folder_path !== '') {
        const picked = body.folder_path;
        setFolders((f) => (f.includes(picked) ? f : [...f, picked]));
      }
    } catch (error) {
      setFolderMessage(
        (error as { name?: string })?.name === 'AbortError'
          ? 'Folder picker timed out or was blocked. Type your folder path manually and click Add.'
          : 'Failed to reach backend folder picker.',
      );
    } finally {
      clearTimeout(timer);
      setPicking(false);
    }
  };

  const continueWithLibrary = async () => {
    setUseLibrary(true);
    setScanning(true);
    setSummary(null);
    try {
      const response = await fetch(`${apiBaseUrl}/api/library/samples`);
      const body = (await response.json()) as { samples?: unknown };
      if (response.ok && Array.isArray(body.samples)) setScanned(uniqueByPath(body.samples as SampleRecord[]));
    } catch {
      // step 2 opens either way
    }
    setSummary({ totalFolders: 1, successfulFolders: 1, failedFolders: 0, uniqueSamples: stats?.total_sounds ?? 0 });
    setScanning(false);
    setStep(2);
  };

  const scanFolders = async () => {
    setScanning(true);
    setUseLibrary(false);
    setFolderMessage('');
    setSummary(null);
    setScanned([]);
    try {
      const collected: SampleRecord[] = [];
      const failures: string[] = [];
      let scannedCount = 0;
      for (const folder of folders) {
        try {
          const response = await postJson(`${apiBaseUrl}/api/scan`, { folder_path: folder });
          const body = (await response.json().catch(() => ({}))) as Record<string, unknown>;
          if (!response.ok || body.status === 'error') {
            failures.push(`${folder}: ${typeof body.detail === 'string' && body.detail ? body.detail : 'Scan failed'}`);
          } else {
            if (Array.isArray(body.samples)) collected.push(...(body.samples as SampleRecord[]));
            scannedCount++;
          }
        } catch {
          failures.push(`${folder}: Failed to connect to backend scanner.`);
        }
      }
      if (collected.length === 0) {
        setFolderMessage(failures[0] ?? 'No samples found in selected folders.');
        return;
      }
      const unique = uniqueByPath(collected);
      setScanned(unique);
      setSummary({
        totalFolders: folders.length,
        successfulFolders: scannedCount,
        failedFolders: failures.length,
        uniqueSamples: unique.length,
      });
      if (failures.length > 0) {
        setFolderMessage(
          `Warning: ${failures.length} folder(s) failed to scan. Continuing with ${unique.length} samples found.`,
        );
      }
      setStep(2);
    } catch {
      setFolderMessage('Failed to connect to backend scanner.');
    } finally {
      setScanning(false);
    }
  };

  const chooseCuration = (choice: (typeof CURATION_CHOICES)[number]) => {
    setCurationMode(choice.mode);
    setLengthCap(choice.cap);
    if (choice.mode === 'short_one_shots') setIncludeLoops(false);
    if (choice.mode === 'extended_samples') setIncludeMelodic(true);
    if (choice.mode === 'loops_and_truncate') {
      setIncludeMelodic(true);
      setIncludeLoops(true);
    }
  };

  const chooseKitMode = (mode: string) => {
    setKitMode(mode);
    if (mode === 'mpce_64') setMpcLive3(true);
    if (mode === 'clip_8x8') {
      setIncludeLoops(true);
      setIncludeMelodic(true);
    }
  };

  const browseOutput = async () => {
    try {
      const response = await fetch(`${apiBaseUrl}/api/pick-folder`);
      const body = (await response.json()) as Record<string, unknown>;
      if (body.status === 'success' && typeof body.folder_path === 'string' && body.folder_path !== '') {
        setOutputLocation(body.folder_path);
      }
    } catch (error) {
      console.error('Failed to pick folder', error);
    }
  };

  // --- generation ------------------------------------------------------------

  const syncKit = useCallback(
    (target: KitSession, padList: SampleRecord[], zoneList: SampleRecord[], mode = kitMode) => {
      if (!target.kit_name) return;
      postJson(`${apiBaseUrl}/api/sync-kit`, syncKitRequest(target, padList, zoneList, outputLocation, mode)).catch(
        (error) => console.error('Failed to sync kit:', error),
      );
    },
    [apiBaseUrl, outputLocation, kitMode],
  );

  const generate = async () => {
    setGenerating(true);
    setStep(3);
    setKit(null);
    setKitId(null);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), GENERATE_TIMEOUT_MS);
    try {
      const body = generationRequest({
        folders,
        useLibrary,
        scannedSamples: scanned,
        modelName,
        llmUrl,
        direction,
        strictMode,
        includeMelodic,
        includeLoops,
        kitType,
        kitMode,
        padPresetId: activeLayout.id,
        curationMode,
        maxDurationSec: lengthCap,
        articulations,
        outputDir: outputLocation,
      });
      const response = await postJson(`${apiBaseUrl}/api/generate`, body, controller.signal);
      const textBody = await response.text();
      let parsed: unknown;
      let isJson = true;
      try {
        parsed = JSON.parse(textBody);
      } catch {
        isJson = false;
      }
      if (!response.ok) {
        setKit({ error: generationFailureText(response.status, parsed, isJson) });
        return;
      }
      let reply = (parsed ?? {}) as KitSession;
      if (Array.isArray(reply.selected_samples) && !reply.error) {
        const before = reply.selected_samples;
        const relaid = relayKit(before, reply.quadrant_samples, activeLayout);
        if (padsMoved(before, relaid.pads)) {
          reply = { ...reply, selected_samples: relaid.pads, quadrant_samples: relaid.zones ?? reply.quadrant_samples };
          syncKit(reply, relaid.pads, relaid.zones ?? [], reply.kit_mode);
        }
      }
      setKit(reply);
      if (typeof reply.kit_id === 'number') setKitId(reply.kit_id);
      if (reply.kit_mode === 'clip_8x8') setGridView('clip_matrix');
      else if (reply.kit_mode === 'mpce_64' || Array.isArray(reply.quadrant_samples)) setGridView('mpce_16');
    } catch (error) {
      console.error(error);
      setKit({
        error: controller.signal.aborted
          ? 'Generation timed out. The LLM may be overloaded — try again.'
          : 'Failed to connect to backend engine.',
      });
    } finally {
      clearTimeout(timer);
      setGenerating(false);
    }
  };

  // --- rendering -------------------------------------------------------------------

  const heldPads = kit && !kit.error && Array.isArray(kit.selected_samples) ? kit.selected_samples : [];
  const eligible = scanned
    .filter((s) => s.category_heuristic !== 'Kick' && s.category_heuristic !== 'Hihat')
    .slice(0, 50);
  const total = stats?.total_sounds ?? 0;

  const checkbox = (label: string, text: string, checked: boolean, onChange: (v: boolean) => void, disabled = false) => (
    <label className={`flex items-start gap-3 rounded-xl border border-zinc-800 p-4 ${disabled ? 'opacity-50' : ''}`}>
      <input type="checkbox" className="mt-1" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span>
        <span className="block text-sm font-semibold text-zinc-100">{label}</span>
        <span className="block text-xs text-zinc-400">{text}</span>
      </span>
    </label>
  );

  return (
    <div className="space-y-6" data-testid="generate-view">
      {/* The kit-format export panel joins above the step header. */}
      <ol className="flex flex-wrap items-center gap-4" aria-label="Steps">
        {STEPS.map((name, i) => (
          <li
            key={name}
            aria-current={step === i + 1 ? 'step' : undefined}
            className={`flex items-center gap-2 text-sm ${i + 1 <= step ? 'text-amber-300' : 'text-zinc-500'}`}
          >
            <span
              className={`flex h-6 w-6 items-center justify-center rounded-full border text-xs font-bold ${
                i + 1 <= step ? 'border-amber-400 bg-amber-500/20' : 'border-zinc-700'
              }`}
            >
              {i + 1}
            </span>
            {name}
          </li>
        ))}
      </ol>

      {step === 1 && (
        <div className="space-y-6">
          {heldPads.length > 0 && (
            <div className="flex flex-wrap items-center justify-between gap-3 rounded-2xl border border-amber-500/40 bg-amber-500/10 p-4">
              <div>
                <p className="font-semibold text-zinc-100">
                  {`Active Kit Ready: ${kit?.kit_name || 'My_Kit'}`}{' '}
                  <span className="ml-2 rounded-full bg-amber-500/20 px-2 py-0.5 text-xs text-amber-200">
                    {`${heldPads.length} pads • ${direction || kit?.vibe || 'Ready'}`}
                  </span>
                </p>
                <p className="text-sm text-zinc-400">
                  Your generated kit is preserved and ready in Step 3. Return to audition pads, polish samples, or package
                  into an expansion.
                </p>
              </div>
              <button type="button" onClick={() => setStep(3)} className="rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black">
                {' Return to Kit (Step 3) →'}
              </button>
            </div>
          )}

          <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" aria-label="Sound Library">
            <div className="flex flex-wrap items-center justify-between gap-3">
              <p className="flex items-center gap-2 font-semibold text-zinc-100">
                Sound Library
                {useLibrary && <span className="rounded bg-emerald-500/20 px-1.5 text-[10px] font-bold text-emerald-300">Active</span>}
              </p>
              {total > 0 && (
                <button
                  type="button"
                  disabled={scanning}
                  aria-pressed={useLibrary}
                  onClick={() => setUseLibrary((u) => !u)}
                  className={`rounded-lg px-3 py-1.5 text-sm ${useLibrary ? 'bg-emerald-500 text-black' : 'border border-zinc-700 text-zinc-200'}`}
                >
                  {useLibrary ? 'Library Selected ✓' : 'Use Library'}
                </button>
              )}
            </div>
            <div className="mt-2 text-sm text-zinc-400" data-testid="generate-library-text">
              {statsLoading ? (
                <p>{' Checking library…'}</p>
              ) : total > 0 ? (
                <>
                  <p>
                    {`${total.toLocaleString()} sounds indexed ·`} <span>{`${(stats?.fresh_count ?? 0).toLocaleString()} fresh`}</span>{' '}
                    <span>{`/ ${(stats?.recently_used_count ?? 0).toLocaleString()} recently used`}</span>
                  </p>
                  <p className="text-xs">Anti-repetition is ON — sounds used in the last 3 kits are excluded from the LLM pool.</p>
                </>
              ) : (
                <p>No sounds in library yet. Add folders below or via the Library tab.</p>
              )}
              {(stats?.offline_sound_count ?? 0) > 0 && (
                <p className="mt-1 text-amber-300">
                  {`${stats!.offline_sound_count.toLocaleString()} sounds are on an offline drive`}
                  {stats!.offline_paths.length > 0 ? ` (${stats!.offline_paths.join(', ')})` : ''}
                  {'— they\'ll be skipped during generation. Plug the drive in to use them.'}
                </p>
              )}
              {useLibrary && stats !== null && stats.fresh_count < 50 && (
                <p className="mt-1 text-amber-300">
                  Fresh pool is low. Go to the <strong>Library</strong> tab and clear usage history to reset all sounds.
                </p>
              )}
            </div>
          </section>

          <p className="text-center text-xs uppercase tracking-widest text-zinc-500">or scan a folder</p>

          <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" aria-label="Source Directories">
            <p className="flex items-center gap-2 font-semibold text-zinc-100">
              <FolderOpen className="h-4 w-4" aria-hidden="true" />
              {' Source Directories'}
            </p>
            <p className="text-xs text-zinc-400">
              Scan specific folders this session (.wav, .mp3, .aif). Sounds are also saved to the library for next time.
            </p>
            <div className="mt-3 flex gap-2">
              <input
                type="text"
                aria-label="Folder path"
                value={folderInput}
                placeholder="/Path/To/Your/Sample/Folder"
                onChange={(e) => setFolderInput(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') addFolder();
                }}
                className="flex-1 rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
              />
              <button type="button" onClick={addFolder} className="flex items-center gap-1 rounded-lg border border-zinc-700 px-3 text-sm">
                <Plus className="h-4 w-4" aria-hidden="true" />
                Add
              </button>
              <button
                type="button"
                disabled={picking}
                onClick={() => void browseFolder()}
                className="rounded-lg border border-zinc-700 px-3 text-sm disabled:opacity-50"
              >
                {picking ? 'Opening...' : 'Browse'}
              </button>
            </div>
            {folderMessage && (
              <p className="mt-2 text-sm text-amber-300" data-testid="folder-message">
                {folderMessage}
              </p>
            )}
            {folders.length > 0 && (
              <div className="mt-3">
                <ul className="space-y-1">
                  {folders.map((f) => (
                    <li key={f} className="flex items-center justify-between rounded-lg bg-black/30 px-3 py-1.5 text-sm text-zinc-200">
                      <span className="truncate">{f}</span>
                      <button
                        type="button"
                        aria-label={`Remove ${f}`}
                        onClick={() => setFolders((list) => list.filter((x) => x !== f))}
                        className="text-zinc-500 hover:text-red-400"
                      >
                        <X className="h-4 w-4" aria-hidden="true" />
                      </button>
                    </li>
                  ))}
                </ul>
                <button type="button" onClick={() => setFolders([])} className="mt-2 flex items-center gap-1 text-xs text-zinc-400">
                  <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
                  Clear All
                </button>
              </div>
            )}
          </section>

          <section className="space-y-3">
            {checkbox(
              'Strict Kit Matching',
              'Rejects generations with weak tonal compatibility or missing core drum roles.',
              strictMode,
              setStrictMode,
            )}
            <div className="rounded-xl border border-zinc-800 p-4">
              <label htmlFor="kit-direction" className="block text-sm font-semibold text-zinc-100">
                {' Your kit direction'}
              </label>
              <p className="text-xs text-zinc-400">Describe the feel, texture and space you want your drums to have.</p>
              <textarea
                id="kit-direction"
                rows={4}
                value={direction}
                placeholder="e.g. Grimy 90s Boom Bap with dusty vinyl kicks and soulful percussion..."
                onChange={(e) => setDirection(e.target.value)}
                className="mt-2 w-full rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
              />
              <div className="mt-2 flex flex-wrap gap-2">
                {CHIPS[kitType].map((chip) => (
                  <button
                    key={chip}
                    type="button"
                    onClick={() => setDirection(chip)}
                    className="rounded-full border border-zinc-700 px-3 py-1 text-xs text-zinc-300 hover:border-amber-500/60"
                  >
                    {chip}
                  </button>
                ))}
              </div>
            </div>
            {checkbox(
              'Optimize for MPC Live III MPCe Pads',
              'Enables 3D-sensing pad features: X/Y one-shot layer control, seamless sample blending across 3 velocity zones, and pressure-to-filter.',
              mpcLive3,
              setMpcLive3,
            )}
            {checkbox(
              'Enable Pad & Quadrant Articulations',
              'Applies dynamic velocity, filter, and pitch articulations across pad quadrants. Turn OFF to audition and export pure raw samples without artificial pitch shifts or filtering.',
              articulations,
              setArticulations,
            )}
            <div className="rounded-xl border border-zinc-800 p-4">
              <p className="flex flex-wrap items-center gap-2 text-sm font-semibold text-zinc-100">
                Agent Sample Curation &amp; Length Mode
                <span className="rounded bg-emerald-500/15 px-1.5 text-[10px] font-bold text-emerald-300">
                  Pre-Pad Anti-Clash &amp; Tail Trim Active
                </span>
              </p>
              <p className="text-xs text-zinc-400">
                Choose how the Agent Curator filters and trims samples before building the kit so pads never load unwanted
                long samples or clashing instruments.
              </p>
              <div className="mt-3 grid gap-2 md:grid-cols-3">
                {CURATION_CHOICES.map((c) => (
                  <button
                    key={c.mode}
                    type="button"
                    aria-pressed={curationMode === c.mode}
                    onClick={() => chooseCuration(c)}
                    className={`rounded-lg border p-3 text-left ${
                      curationMode === c.mode ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700'
                    }`}
                  >
                    <span className="block text-sm font-semibold text-zinc-100">{c.label}</span>
                    <span className="block text-xs text-zinc-400">{c.text}</span>
                  </button>
                ))}
              </div>
            </div>

            <div className="rounded-xl border border-zinc-800">
              <button
                type="button"
                aria-expanded={layoutOpen}
                onClick={() => setLayoutOpen((o) => !o)}
                className="flex w-full items-center justify-between p-4 text-left"
              >
                <span className="text-sm font-semibold text-zinc-100">{'Pad layout & kit type '}</span>
                <span className="text-xs text-zinc-500">16 pads by default · more options</span>
              </button>
              {layoutOpen && (
                <div className="space-y-4 border-t border-zinc-800 p-4">
                  <p className="flex items-center gap-2 text-sm font-semibold text-zinc-200">
                    MPC OS 3.10 Architecture Target
                    <span className="rounded bg-sky-500/20 px-1.5 text-[10px] font-bold text-sky-300">Native 3.10 Format</span>
                  </p>
                  <div className="grid gap-2 md:grid-cols-3">
                    {KIT_MODE_CHOICES.map((m) => (
                      <button
                        key={m.mode}
                        type="button"
                        aria-pressed={kitMode === m.mode}
                        onClick={() => chooseKitMode(m.mode)}
                        className={`rounded-lg border p-3 text-left ${kitMode === m.mode ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700'}`}
                      >
                        <span className="block text-sm font-semibold text-zinc-100">{m.label}</span>
                        <span className="block text-xs text-zinc-400">{m.text}</span>
                      </button>
                    ))}
                  </div>
                  <div className="grid gap-2 md:grid-cols-2">
                    {(
                      [
                        [
                          'standard',
                          'Standard Drum Kit',
                          'Full 16-pad beat kit: kicks, snares, hats, percs — optionally bass, synths, vocals, and loops.',
                        ],
                        [
                          'percussion',
                          'Percussion Kit',
                          'Hand-percussion ensemble: congas, bongos, shakers, tambs, cowbells, toms, rims, claps — max timbre variety, no kicks or melodic sounds.',
                        ],
                      ] as const
                    ).map(([type, title, text]) => (
                      <button
                        key={type}
                        type="button"
                        aria-pressed={kitType === type}
                        onClick={() => setKitType(type)}
                        className={`rounded-lg border p-3 text-left ${kitType === type ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700'}`}
                      >
                        <span className="block text-sm font-semibold text-zinc-100">{title}</span>
                        <span className="block text-xs text-zinc-400">{text}</span>
                      </button>
                    ))}
                  </div>
                </div>
              )}
            </div>

            {kitType === 'percussion' ? (
              <p className="rounded-xl border border-zinc-800 p-4 text-sm text-zinc-400">
                <strong className="text-zinc-200">Percussion Kit mode</strong> — the pool is limited to percussion-family
                one-shots (congas, bongos, shakers, tambourines, cowbells, toms, rims, claps…). Melodic and loop options
                don't apply.
              </p>
            ) : (
              <>
                {checkbox(
                  'Include Melodic Elements (Bass/Synth/Vocal)',
                  'Default is drum one-shots only (Kick, Snare, Hihat, Percussion). Enable this when you want tonal sounds and non-drum textures.',
                  includeMelodic,
                  setIncludeMelodic,
                )}
                {checkbox(
                  'Include Long Samples / Loops',
                  'Only applies when melodic mode is enabled. When off, loops and long-form samples are excluded.',
                  includeLoops,
                  setIncludeLoops,
                  !includeMelodic,
                )}
              </>
            )}
          </section>

          <div className="flex justify-end">
            {useLibrary ? (
              <button
                type="button"
                disabled={scanning || total === 0}
                onClick={() => void continueWithLibrary()}
                className="rounded-xl bg-amber-500 px-6 py-3 font-bold text-black disabled:opacity-40"
              >
                {scanning ? 'Loading Library...' : 'Continue with Library'}
              </button>
            ) : (
              <button
                type="button"
                disabled={scanning || folders.length === 0}
                onClick={() => void scanFolders()}
                className="rounded-xl bg-amber-500 px-6 py-3 font-bold text-black disabled:opacity-40"
              >
                {scanning ? 'Analyzing Audio...' : 'Scan Folder & Continue'}
              </button>
            )}
          </div>
        </div>
      )}

      {step === 2 && (
        <div className="space-y-6">
          <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="scan-summary">
            {useLibrary ? (
              <>
                <p className="font-semibold text-zinc-100">Library Mode Active</p>
                <dl className="mt-2 grid grid-cols-2 gap-3 text-sm">
                  <div>
                    <dt className="text-zinc-500">Total in Library</dt>
                    <dd className="text-zinc-100">{(summary?.uniqueSamples ?? 0).toLocaleString()}</dd>
                  </div>
                  <div>
                    <dt className="text-zinc-500">Anti-Repetition</dt>
                    <dd className="text-zinc-100">{`ON — ${(stats?.fresh_count ?? 0).toLocaleString()} fresh sounds`}</dd>
                  </div>
                </dl>
              </>
            ) : (
              <>
                <p className="font-semibold text-zinc-100">Scan Summary</p>
                <dl className="mt-2 grid grid-cols-4 gap-3 text-sm">
                  {(
                    [
                      ['Folders Selected', summary?.totalFolders],
                      ['Folders Scanned', summary?.successfulFolders],
                      ['Folders Failed', summary?.failedFolders],
                      ['Unique Samples', summary?.uniqueSamples],
                    ] as const
                  ).map(([label, value]) => (
                    <div key={label}>
                      <dt className="text-zinc-500">{label}</dt>
                      <dd className="text-zinc-100">{(value ?? 0).toLocaleString()}</dd>
                    </div>
                  ))}
                </dl>
              </>
            )}
            {folderMessage && <p className="mt-2 text-sm text-amber-300">{folderMessage}</p>}
          </section>

          {kitType === 'percussion' ? (
            <section className="rounded-2xl border border-zinc-800 p-5">
              <p className="font-semibold text-zinc-100">Percussion Kit Mode</p>
              <p className="text-sm text-zinc-400">
                N PITCH tonal matching is skipped — the AI focuses on covering 6+ distinct percussion timbres (lows, mids,
                highs) instead.
              </p>
            </section>
          ) : (
            <section className="rounded-2xl border border-zinc-800 p-5">
              <p className="flex items-center gap-2 font-semibold text-zinc-100">
                {'N PITCH MODE '}
                <span className="rounded bg-zinc-700 px-1.5 text-[10px] font-bold text-zinc-300">Optional</span>
              </p>
              <p className="text-sm text-zinc-400">
                Select a foundational melodic loop or 808 from your library. The engine has estimated the pitch and key of
                every sound it analysed. The AI will intentionally pick drum samples that are in key or harmonize perfectly
                with this baseline sample.
              </p>
              {eligible.length > 0 ? (
                <ul className="mt-3 grid max-h-72 gap-2 overflow-y-auto md:grid-cols-2">
                  {eligible.map((s, i) => {
                    const path = String(s.filepath ?? '');
                    const selected = baseline === path;
                    return (
                      <li key={`${path}-${i}`}>
                        <button
                          type="button"
                          aria-pressed={selected}
                          onClick={() => setBaseline(selected ? '' : path)}
                          className={`w-full rounded-lg border px-3 py-2 text-left text-sm ${
                            selected ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-800'
                          }`}
                        >
                          <span className="block truncate text-zinc-100">{String(s.filename ?? '')}</span>
                          <span className="text-xs text-zinc-500">
                            {`BPM: ${s.bpm ? String(s.bpm) : '--'}`} · {`Key: ${String(s.note ?? '')}`}
                          </span>
                        </button>
                      </li>
                    );
                  })}
                </ul>
              ) : (
                <p className="mt-3 text-sm text-zinc-500">
                  No eligible melodic samples found in your library. Add Bass, Synth, Loop, or Vocal sounds to use N PITCH mode.
                </p>
              )}
            </section>
          )}

          <section className="rounded-2xl border border-zinc-800 p-5">
            <label htmlFor="output-location" className="block font-semibold text-zinc-100">
              {' Output Location'}
            </label>
            <div className="mt-2 flex gap-2">
              <input
                id="output-location"
                type="text"
                value={outputLocation}
                placeholder="Defaults to Music/MPC/Expansions"
                onChange={(e) => setOutputLocation(e.target.value)}
                className="flex-1 rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
              />
              <button type="button" onClick={() => void browseOutput()} className="rounded-lg border border-zinc-700 px-3 text-sm">
                {' Browse'}
              </button>
            </div>
          </section>

          <div className="flex justify-between">
            <button type="button" onClick={() => setStep(1)} className="rounded-lg border border-zinc-700 px-4 py-2 text-sm">
              Back
            </button>
            <button
              type="button"
              onClick={() => void generate()}
              className="flex items-center gap-2 rounded-xl bg-amber-500 px-6 py-3 font-bold text-black"
            >
              <Sparkles className="h-4 w-4" aria-hidden="true" />
              {' Construct AI Kit'}
            </button>
          </div>
        </div>
      )}

      {step === 3 && generating && (
        <section className="flex flex-col items-center gap-3 rounded-2xl border border-zinc-800 p-12 text-center" role="status">
          <Loader2 className="h-8 w-8 animate-spin text-amber-400" aria-hidden="true" />
          <p className="text-lg font-semibold text-zinc-100">Choosing your drums</p>
          <p className="max-w-lg text-sm text-zinc-400">
            Your AI is comparing sample information to choose 16 sounds for your direction. You can listen and swap sounds
            when the kit is ready.
          </p>
        </section>
      )}

      {step === 3 && !generating && kit?.error && (
        <section className="space-y-4 rounded-2xl border border-red-500/40 bg-red-500/5 p-6" data-testid="generation-failed">
          <p className="text-lg font-bold text-red-300">Generation Failed</p>
          <p className="text-sm text-zinc-200">{kit.error}</p>
          {kit.quality_report && (
            <div className="rounded-xl border border-zinc-700 p-4 text-sm text-zinc-300" data-testid="strict-mode-report">
              <p className="font-semibold text-zinc-100">Strict-Mode Report</p>
              <p>{`Missing Core: ${kit.quality_report.missing_core_categories?.length ? kit.quality_report.missing_core_categories.join(', ') : 'None'}`}</p>
              <p>{`Tonal Match: ${Math.round(num(kit.quality_report.tonal_compatibility_ratio) * 100)}%`}</p>
              {(kit.quality_report.tonal_clashes?.length ?? 0) > 0 && (
                <p>{`Clashes: ${kit.quality_report.tonal_clashes!.join(', ')}`}</p>
              )}
            </div>
          )}
          <div className="flex gap-2">
            <button
              type="button"
              onClick={() => void generate()}
              className="flex items-center gap-2 rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black"
            >
              <RotateCcw className="h-4 w-4" aria-hidden="true" />
              Re-roll Kit
            </button>
            <button type="button" onClick={() => setStep(1)} className="rounded-lg border border-zinc-700 px-4 py-2 text-sm">
              Start Over
            </button>
          </div>
        </section>
      )}

      {step === 3 && !generating && kit && !kit.error && (
        <KitView
          apiBaseUrl={apiBaseUrl}
          kit={kit}
          setKit={setKit}
          direction={direction}
          articulations={articulations}
          setArticulations={setArticulations}
          mpcLive3={mpcLive3}
          generationKitMode={kitMode}
          setGenerationKitMode={setKitMode}
          gridView={gridView}
          setGridView={setGridView}
          outputLocation={outputLocation}
          folders={folders}
          useLibrary={useLibrary}
          includeLoops={includeLoops}
          scannedSamples={scanned}
          curationMode={curationMode}
          lengthCap={lengthCap}
          activeLayout={activeLayout}
          setActiveLayout={setActiveLayout}
          kitId={kitId}
          banner={banner}
          setBanner={setBanner}
          syncKit={syncKit}
          onReroll={() => void generate()}
          onCreateAnother={() => setStep(1)}
        />
      )}
    </div>
  );
}
