// The enhancer view's state and engine calls: the queue, the vibe and its
// parameters, analysis and renders of the current file, the audition, the
// name preview, the batch, the kit polish and the hand-offs.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ActiveKit } from '../../frame/types';
import type { SoundRecord } from '../../engine/sound';
import { confirmKitWrite, errorText, pushNotice } from '../../ui/notices';
import {
  DEFAULT_AUTHOR,
  KIT_PADS,
  batchFolder,
  folderOf,
  keptRenderPath,
  DEFAULT_KIT_NAME,
  DEFAULT_TEMPLATE,
  batchOutcome,
  changeParam,
  installFolder,
  isSupportedAudio,
  lastComponent,
  loadStatus,
  matchedVolume,
  mergeQueue,
  polishOutcome,
  removeFromQueue,
  sendBackItems,
  stemOf,
  type BatchOutput,
  type Metrics,
  type Outcome,
  type Params,
} from './model';
import * as engine from './requests';
import { installLine } from '../delivery/model';
import { subscribeShellEvent } from '../../shell/subscribe';
import { directionVibe } from '../../kitSession/directionVibe';
import { platformInfo } from '../../platformWords/usePlatformWords';

export interface EnhancerOptions {
  apiBaseUrl: string;
  activeKit: ActiveKit | null;
  initialDroppedFiles: string[];
  onSendToTessaloop: (samples: SoundRecord[], kitName: string) => void;
  onReturnToKit: () => void;
  // The frame keeps this view mounted while another is shown: the active kit
  // is adopted, and window drops taken, only while it is on screen, because
  // adopting renders a preview of the first pad.
  shown?: boolean;
}

export interface BatchResult {
  count: number;
  folder: string;
  files: BatchOutput[];
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export function useEnhancer(options: EnhancerOptions) {
  const { apiBaseUrl, activeKit, initialDroppedFiles, onSendToTessaloop, onReturnToKit, shown = true } = options;
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const [vibes, setVibes] = useState<string[]>([]);
  const [vibe, setVibe] = useState('Modern Trap');
  const [currentFile, setCurrentFile] = useState('');
  const [queue, setQueue] = useState<string[]>([]);
  const [rendering, setRendering] = useState(false);
  const [analyzing, setAnalyzing] = useState(false);
  const [batchRunning, setBatchRunning] = useState(false);
  const [batchResult, setBatchResult] = useState<BatchResult | null>(null);
  const [before, setBefore] = useState<Metrics | null>(null);
  const [after, setAfter] = useState<Metrics | null>(null);
  const [params, setParams] = useState<Params | null>(null);
  const [tab, setTab] = useState<'fix' | 'sweeten' | 'all'>('fix');
  const [side, setSide] = useState<'A' | 'B'>('B');
  const [playing, setPlaying] = useState(false);
  const [matched, setMatched] = useState(true);
  const [enhancedFile, setEnhancedFile] = useState('');
  // Counts the renders whose reply was taken: the waveform and side B reload
  // with it, since every render of a file lands on the same path.
  const [renderKey, setRenderKey] = useState(0);
  const [author, setAuthor] = useState(DEFAULT_AUTHOR);
  const [kitName, setKitName] = useState(DEFAULT_KIT_NAME);
  const [template, setTemplate] = useState(DEFAULT_TEMPLATE);
  const [namePreview, setNamePreview] = useState('');
  const [status, setStatus] = useState<string | null>(null);
  // The lines that name what the last batch or polish could not write; shown
  // while its status line is the one on screen.
  const [failures, setFailures] = useState<{ line: string; lines: string[] }>({ line: '', lines: [] });
  const showOutcome = (o: Outcome) => {
    setStatus(o.line);
    setFailures({ line: o.line, lines: o.failures });
  };
  const [hover, setHover] = useState(false);
  const [polishing, setPolishing] = useState(false);

  const queueRef = useRef<string[]>([]);
  queueRef.current = queue;
  const paramsRef = useRef<Params | null>(null);
  paramsRef.current = params;
  const renderTicket = useRef(0);
  const analysisTicket = useRef(0);
  const audio = useRef<HTMLAudioElement | null>(null);
  const state = useRef({ side, matched, before, after, playing, currentFile, enhancedFile, renderKey });
  state.current = { side, matched, before, after, playing, currentFile, enhancedFile, renderKey };

  // --- audition ---------------------------------------------------------------
  const audition = useCallback(
    (which: 'A' | 'B', fresh?: { file: string; after: Metrics | null; key: number }) => {
      const s = state.current;
      if (!s.currentFile) return;
      const source = which === 'A' ? s.currentFile : fresh?.file || s.enhancedFile || s.currentFile;
      const stamp = which === 'B' ? (fresh?.key ?? s.renderKey) : 0;
      if (!audio.current) {
        audio.current = new Audio();
        audio.current.onended = () => setPlaying(false);
      }
      const el = audio.current;
      el.pause();
      el.src = engine.playUrl(apiBaseUrl, source, stamp);
      el.currentTime = 0;
      el.volume = matchedVolume(which, s.matched, s.before, fresh ? fresh.after : s.after);
      el.play().then(
        () => setPlaying(true),
        () => setPlaying(false),
      );
    },
    [apiBaseUrl],
  );

  const pause = () => {
    audio.current?.pause();
    setPlaying(false);
  };

  // --- analysis and render --------------------------------------------------
  const render = useCallback(
    async (file: string, with_?: Params | null) => {
      const p = with_ ?? paramsRef.current;
      if (!file || !p) return;
      const ticket = ++renderTicket.current;
      setRendering(true);
      try {
        const { reply } = await engine.processFile(apiBaseUrl, file, p, true);
        // Only the latest render counts: a slower earlier reply never
        // replaces what a later one set.
        if (ticket !== renderTicket.current) return;
        const result = reply.result as Record<string, unknown> | undefined;
        if (reply.status === 'success' && result) {
          const post = (result.post_metrics as Metrics) ?? null;
          const out = str(result.output_path);
          const key = state.current.renderKey + 1;
          setAfter(post);
          setEnhancedFile(out);
          setRenderKey(key);
          if (state.current.playing) audition(state.current.side, { file: out, after: post, key });
        }
      } catch (e) {
        console.error('Process failed:', e);
      } finally {
        if (ticket === renderTicket.current) setRendering(false);
      }
    },
    [apiBaseUrl, audition],
  );

  const analyze = useCallback(
    async (file: string) => {
      const ticket = ++analysisTicket.current;
      setAnalyzing(true);
      try {
        const { reply } = await engine.analyze(apiBaseUrl, file);
        if (ticket !== analysisTicket.current) return;
        if (reply.status === 'success' && reply.metrics) {
          const m = reply.metrics as Metrics;
          setBefore(m);
          // The analysed mud frequency is taken for the next render; it
          // starts none of its own.
          if (m.detected_mud_hz && paramsRef.current)
            setParams({ ...paramsRef.current, mud_freq: Math.round(m.detected_mud_hz) });
        }
      } catch (e) {
        console.error('Analysis failed:', e);
      } finally {
        if (ticket === analysisTicket.current) setAnalyzing(false);
      }
    },
    [apiBaseUrl],
  );

  const select = useCallback(
    (file: string) => {
      setCurrentFile(file);
      if (!file) return;
      void analyze(file);
      void render(file);
    },
    [analyze, render],
  );

  // --- loading ------------------------------------------------------------------
  const loadPaths = useCallback(
    (paths: string[], append = false) => {
      const kept = paths.filter(isSupportedAudio);
      if (kept.length === 0) {
        pushNotice('warning', 'No supported audio files found', 'Use .wav, .aif, .aiff, .mp3, .flac, .ogg or .snd files.');
        return;
      }
      const next = mergeQueue(queueRef.current, kept, append);
      queueRef.current = next;
      setQueue(next);
      setBatchResult(null);
      select(next[0] ?? '');
      setStatus(loadStatus(next));
    },
    [select],
  );

  const loadFiles = useCallback(
    async (files: File[], append = false) => {
      const kept = files.filter((f) => isSupportedAudio(f.name));
      if (kept.length === 0) {
        pushNotice('warning', 'Those files are not supported audio', 'Drop .wav, .aif, .aiff, .mp3, .flac, .ogg or .snd files.');
        return;
      }
      const paths: string[] = [];
      for (const f of kept) {
        const own = (f as File & { path?: unknown }).path;
        if (typeof own === 'string' && own.startsWith('/')) {
          paths.push(own);
          continue;
        }
        try {
          const stored = await engine.uploadSample(apiBaseUrl, f);
          if (stored) paths.push(stored);
        } catch (e) {
          console.error('Failed to upload dropped sample:', e);
        }
      }
      if (paths.length > 0) loadPaths(paths, append);
    },
    [apiBaseUrl, loadPaths],
  );

  const loadFilesRef = useRef(loadFiles);
  loadFilesRef.current = loadFiles;

  const choose = async (append: boolean) => {
    try {
      const paths = await engine.pickFiles(apiBaseUrl);
      if (paths.length > 0) loadPaths(paths, append);
    } catch (e) {
      console.error('Multi-file picker error:', e);
    }
  };

  const remove = (path: string) => {
    const next = removeFromQueue(queue, currentFile, path);
    setQueue(next.queue);
    if (next.current !== currentFile) {
      if (next.current) select(next.current);
      else {
        setCurrentFile('');
        setBefore(null);
        setAfter(null);
        setEnhancedFile('');
      }
    }
  };

  const clear = () => {
    setQueue([]);
    setCurrentFile('');
    setBefore(null);
    setAfter(null);
    setEnhancedFile('');
    setBatchResult(null);
    setStatus('🧹 Sample batch cleared.');
  };

  // --- vibes and parameters ------------------------------------------------------
  const chooseVibe = async (name: string) => {
    setVibe(name);
    try {
      const p = await engine.preset(apiBaseUrl, name);
      if (!p) return;
      setParams(p);
      if (currentFile) void render(currentFile, p);
    } catch (e) {
      console.error('Failed to load preset:', e);
    }
  };

  const chooseVibeRef = useRef(chooseVibe);
  chooseVibeRef.current = chooseVibe;

  const setParam = (key: string, value?: string) => {
    if (!params) return;
    const next = changeParam(params, key, value);
    setParams(next);
    if (currentFile) void render(currentFile, next);
  };

  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        const names = await engine.vibes(apiBaseUrl);
        const p = await engine.preset(apiBaseUrl, 'Modern Trap');
        if (!alive) return;
        setVibes(names);
        if (p && !paramsRef.current) {
          paramsRef.current = p;
          setParams(p);
          // A file handed over with the first mount waited for these.
          if (state.current.currentFile) void render(state.current.currentFile, p);
        }
      } catch (e) {
        console.error('Failed to load enhancer vibes:', e);
      }
    })();
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);

  // --- the active kit and dropped files ------------------------------------------
  useEffect(() => {
    if (!shown || !activeKit || activeKit.samples.length === 0) return;
    // The kit's own direction picks the vibe where one names it, and its name
    // goes into the output names unless the producer typed one.
    // Its preset comes with it, so that what is rendered is what the vibe says.
    const named = directionVibe(activeKit.vibe, vibes);
    if (vibes.length > 0 && (named !== vibes[0] || vibes.includes(activeKit.vibe))) void chooseVibeRef.current(named);
    if (activeKit.kitName) setKitName((k) => k || activeKit.kitName);
    if (queueRef.current.length === 0) {
      const paths = activeKit.samples.map((s) => str(s.filepath)).filter((p) => p !== '');
      if (paths.length > 0) loadPaths(paths);
    }
  }, [shown, activeKit, vibes, loadPaths]);

  useEffect(() => {
    if (initialDroppedFiles.length > 0) loadPaths(initialDroppedFiles);
  }, [initialDroppedFiles, loadPaths]);

  // Native drops reach the view through the frame's hand-over; the hover
  // state comes from the shell, and HTML drags over the window count too.
  useEffect(() => {
    const offHover = subscribeShellEvent<unknown>('native-file-hover', (event) => setHover(event?.payload === true));
    const over = (e: DragEvent) => {
      if (!shownRef.current) return;
      e.preventDefault();
      setHover(true);
    };
    const leave = (e: DragEvent) => {
      if (!shownRef.current) return;
      e.preventDefault();
      if (e.clientX <= 0 || e.clientY <= 0 || e.clientX >= window.innerWidth || e.clientY >= window.innerHeight)
        setHover(false);
    };
    const drop = (e: DragEvent) => {
      if (!shownRef.current) return;
      e.preventDefault();
      setHover(false);
      const files = Array.from(e.dataTransfer?.files ?? []);
      if (files.length > 0) void loadFilesRef.current(files);
    };
    window.addEventListener('dragover', over);
    window.addEventListener('dragleave', leave);
    window.addEventListener('drop', drop);
    return () => {
      offHover();
      window.removeEventListener('dragover', over);
      window.removeEventListener('dragleave', leave);
      window.removeEventListener('drop', drop);
    };
  }, []);

  // --- name preview --------------------------------------------------------------
  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        const { reply } = await engine.formatName(apiBaseUrl, {
          template,
          author,
          kit: kitName,
          instrument: before?.instrument || 'Kick',
          original_name: currentFile ? stemOf(currentFile) : 'sample',
          vibe,
          index: 0,
        });
        if (alive && typeof reply.formatted_name === 'string') setNamePreview(`${reply.formatted_name}.wav`);
      } catch (e) {
        console.error('Name preview error:', e);
      }
    })();
    return () => {
      alive = false;
    };
  }, [apiBaseUrl, template, author, kitName, before, currentFile, vibe]);

  // --- batch, polish, hand-offs ----------------------------------------------------
  const enhanceAll = async () => {
    setBatchRunning(true);
    setStatus(null);
    setBatchResult(null);
    try {
      const { reply } = await engine.batch(apiBaseUrl, {
        filepaths: queue,
        vibe,
        params,
        author,
        kit_name: kitName,
        naming_template: template,
        output_dir: '',
      });
      if (reply.status === 'success' || reply.status === 'partial' || Array.isArray(reply.failed)) {
        const results = Array.isArray(reply.results) ? (reply.results as Record<string, unknown>[]) : [];
        const count = typeof reply.processed_count === 'number' ? reply.processed_count : results.length;
        const files = results.map((r) => ({ source: str(r.original_path), output: str(r.output_path) }));
        // The folder the files went to, as the files say: the reply echoes
        // the blank folder it was sent.
        const root = (await platformInfo(apiBaseUrl)).outputRoot;
        if (count > 0)
          setBatchResult({
            count,
            folder: str(reply.output_dir).trim() || batchFolder(files.map((f) => f.output), root),
            files,
          });
        showOutcome(batchOutcome(reply, queue.length));
      }
    } catch {
      setStatus('❌ Failed to complete batch enhancement.');
    } finally {
      setBatchRunning(false);
    }
  };

  const polishKit = async () => {
    if (!activeKit?.kitDir || activeKit.samples.length === 0) {
      setStatus('❌ No active kit directory found to polish.');
      return;
    }
    setPolishing(true);
    setStatus(`Mastering all 16 kit samples with ${vibe} DSP polish and updating MPC programs...`);
    try {
      const { ok, reply } = await engine.polishKit(apiBaseUrl, {
        kit_dir: activeKit.kitDir,
        kit_name: activeKit.kitName,
        vibe,
        strict_mono_sub: true,
        samples: activeKit.samples,
        quadrant_samples: activeKit.quadrantSamples,
        target_os: '3.10',
      });
      const outcome = polishOutcome(ok ? reply : { ...reply, status: 'error' }, vibe, activeKit.samples.length, '.xtd program updated on disk.');
      showOutcome(outcome);
      if (outcome.ok) {
        const samples = Array.isArray(reply.selected_samples) ? (reply.selected_samples as SoundRecord[]) : activeKit.samples;
        onSendToTessaloop(samples, activeKit.kitName);
      }
    } catch (e) {
      setStatus(`❌ Error polishing kit: ${errorText(e) ?? 'Network error'}`);
    } finally {
      setPolishing(false);
    }
  };

  // The file sending back writes: the current render, kept in the engine's
  // enhanced-samples folder (the preview stays in the engine's cache; the
  // producer's own folder gets nothing). Empty when there is none to keep;
  // null when writing it failed.
  const keepRender = async (): Promise<string | null> => {
    if (!enhancedFile || !currentFile || !params || (batchResult?.files.length ?? 0) > 0) return '';
    const target = keptRenderPath((await platformInfo(apiBaseUrl)).outputRoot, currentFile);
    if (!target) {
      setStatus('❌ Could not write the enhanced sample: the engine did not say where its output folder is.');
      return null;
    }
    try {
      const { reply } = await engine.processFile(apiBaseUrl, currentFile, params, false, target);
      const result = reply.result as Record<string, unknown> | undefined;
      if (reply.status === 'success' && result && str(result.output_path)) return str(result.output_path);
      setStatus(`❌ Could not write the enhanced sample: ${str(reply.message) || 'unknown error'}`);
    } catch (e) {
      setStatus(`❌ Could not write the enhanced sample: ${errorText(e) ?? 'Network error'}`);
    }
    return null;
  };

  const sendBack = async () => {
    const kept = await keepRender();
    if (kept === null) return;
    const files = sendBackItems({
      kitSamples: activeKit?.samples ?? [],
      batchFiles: batchResult?.files ?? [],
      enhancedFile: kept,
      currentFile,
      instrument: before?.instrument,
    });
    if (files.length === 0) {
      onReturnToKit();
      return;
    }
    const name = activeKit?.kitName || kitName;
    try {
      await engine.sendHandoff(apiBaseUrl, {
        source_suite: 'Lustrebox',
        target_suite: 'Tessaloop',
        payload_type: 'sample_batch',
        title: `Enhanced ${vibe} Samples (${files.length})`,
        author,
        kit_name: name,
        vibe,
        files,
      });
    } catch (e) {
      console.error('Handoff non-fatal:', e);
    }
    // A kept sound that found no free pad is named, never silently dropped.
    const left = kept && !files.some((f) => f.filepath === kept) ? ` ${lastComponent(kept)} is on no pad: all ${KIT_PADS} pads are taken. It was kept in ${folderOf(kept)}.` : '';
    setStatus(`✨ Sent ${files.length} sample(s) back with the kit to Tessaloop!${left}`);
    onSendToTessaloop(files, name);
  };

  const directToMpc = async () => {
    // The preview lives in the engine's cache: never the folder to install.
    const folder = installFolder(activeKit?.kitDir ?? '', '', currentFile);
    if (!folder) {
      setStatus('❌ No kit directory available to install in MPC 3.');
      return;
    }
    if (!(await confirmKitWrite({ destination: 'MPC 3 Desktop (Music / MPC Expansions)' }))) return;
    try {
      const { ok, reply } = await engine.sendToMpc3(apiBaseUrl, folder);
      setStatus(installLine({ ok, body: reply as Record<string, unknown> }, folder.split('/').pop() ?? folder));
    } catch {
      setStatus('❌ Error connecting to MPC 3 handoff.');
    }
  };

  const chooseSide = (which: 'A' | 'B') => {
    setSide(which);
    audition(which);
  };

  return {
    vibes,
    vibe,
    currentFile,
    queue,
    rendering,
    analyzing,
    batchRunning,
    batchResult,
    before,
    after,
    params,
    tab,
    setTab,
    side,
    playing,
    matched,
    setMatched,
    enhancedFile,
    renderKey,
    author,
    setAuthor,
    kitName,
    setKitName,
    template,
    setTemplate,
    namePreview,
    status,
    failures: failures.line === status ? failures.lines : [],
    hover,
    setHover,
    polishing,
    loadPaths,
    loadFiles,
    choose,
    select,
    remove,
    clear,
    chooseVibe,
    setParam,
    chooseSide,
    audition,
    pause,
    enhanceAll,
    polishKit,
    sendBack,
    directToMpc,
    lastComponent,
  };
}

export type Enhancer = ReturnType<typeof useEnhancer>;
