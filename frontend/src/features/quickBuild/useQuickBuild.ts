// The quick build view's state and engine calls: genres, the step-1 settings,
// the build, the current kit, auditions, pad replacement, dropped files, the
// loop chopper and the tuned 808 export. A change to the kit's sounds made
// here is written to its folder through the kit sync, so the kit on disk is
// the kit heard.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { audioPreviewEngine, profileFor } from '../../padEngine';
import { errorOf, notifyError, pushNotice, reportFailure } from '../../ui/notices';
import { applyPresetToSamples, builtinPadPresets, type PadTopographyPreset } from '../../padPresets/presets';
import { fetchPadPresets } from '../../padPresets/requests';
import {
  adoptSyncedSamples,
  buildBody,
  chopKitName,
  chopKitRecord,
  currentGenre,
  currentKick,
  entryIndexForPad,
  FALLBACK_GENRE_ID,
  FALLBACK_KICK_ID,
  isSupportedAudio,
  keygroupLine,
  mergeReplacement,
  padList,
  rootLine,
  rootNoteFor,
  swapBody,
  syncBody,
  type ChopReply,
  type CurationMode,
  type Genre,
  type KitEntry,
  type QuickKit,
} from './model';
import * as req from './requests';

const text = (v: unknown) => (typeof v === 'string' ? v : '');

// The path of a dropped file: the shell's own, else the copy the engine keeps
// of its uploaded bytes (or the shell's path when the upload is refused).
// Undefined when the upload could not be sent at all.
async function droppedPath(base: string, file: File, failure: string): Promise<string | null | undefined> {
  const own = req.shellPath(file);
  if (own) return own;
  try {
    const { reply } = await req.uploadSample(base, file);
    return reply.status === 'success' && typeof reply.filepath === 'string' ? reply.filepath : null;
  } catch (e) {
    console.error(failure, e);
    return undefined;
  }
}

export function useQuickBuild(apiBaseUrl: string) {
  const [step, setStep] = useState(1);
  const [genres, setGenres] = useState<Genre[]>([]);
  const [loadingGenres, setLoadingGenres] = useState(true);
  const [genreId, setGenreId] = useState(FALLBACK_GENRE_ID);
  const [kickId, setKickId] = useState(FALLBACK_KICK_ID);
  const [kitMode, setKitMode] = useState('standard');
  const [kitName, setKitName] = useState('');
  const [polish, setPolish] = useState(true);
  const [curationMode, setCurationMode] = useState<CurationMode>('short_one_shots');
  const [building, setBuilding] = useState(false);
  const [status, setStatus] = useState('');
  const [kit, setKit] = useState<QuickKit | null>(null);
  const [playingPad, setPlayingPad] = useState<number | null>(null);
  const [selectedPad, setSelectedPad] = useState(0);
  const [replacingPad, setReplacingPad] = useState<number | null>(null);
  const [padMessage, setPadMessage] = useState('');
  const [dragPad, setDragPad] = useState<number | null>(null);
  const [preset, setPreset] = useState<PadTopographyPreset>(builtinPadPresets[0]);
  const [artworkPrompt, setArtworkPrompt] = useState('');
  const [volumes, setVolumes] = useState<unknown[]>([]);
  const [chopping, setChopping] = useState(false);
  const [loopDrag, setLoopDrag] = useState(false);
  const [rootNote, setRootNote] = useState(36);
  const [glideMs, setGlideMs] = useState(50);
  const [exporting808, setExporting808] = useState(false);
  const [result808, setResult808] = useState<string | null>(null);
  const [root808, setRoot808] = useState<string | null>(null);
  const [transientOpen, setTransientOpen] = useState(false);
  const [transientPad, setTransientPad] = useState(0);
  const [duplicatesOpen, setDuplicatesOpen] = useState(false);
  const kitRef = useRef(kit);
  kitRef.current = kit;

  const genre = currentGenre(genres, genreId);
  const kick = currentKick(genre, kickId);
  const pads = useMemo(() => padList(kit), [kit]);

  const loadGenres = useCallback(async () => {
    setLoadingGenres(true);
    try {
      const list = await req.fetchGenres(apiBaseUrl);
      if (list) {
        setGenres(list);
        if (list.length > 0) {
          setGenreId(list[0].id);
          if (list[0].kick_styles.length > 0) setKickId(list[0].kick_styles[0].id);
        }
      } else {
        console.error('Failed to fetch genres:', 'no catalogue in the reply');
      }
    } catch (e) {
      console.error('Failed to fetch genres:', e);
    } finally {
      setLoadingGenres(false);
    }
  }, [apiBaseUrl]);

  useEffect(() => {
    audioPreviewEngine.setApiBase(apiBaseUrl);
    void loadGenres();
    req
      .auditHardware(apiBaseUrl)
      .then(({ reply }) => {
        if (Array.isArray(reply.volumes_scanned)) setVolumes(reply.volumes_scanned);
      })
      .catch((e) => console.error('Hardware audit failed:', e));
    void fetchPadPresets(apiBaseUrl).then((list) => setPreset(list.activePreset));
  }, [apiBaseUrl, loadGenres]);

  useEffect(() => {
    if (pads.length > 0) audioPreviewEngine.preload(pads.map((p) => p.filepath));
  }, [pads]);

  // The keygroup starts on the key measured in the selected pad's sound.
  const selectedRoot = rootNoteFor(pads[selectedPad]);
  useEffect(() => setRootNote(selectedRoot), [selectedRoot]);

  const chooseGenre = (id: string) => {
    setGenreId(id);
    const g = genres.find((x) => x.id === id);
    if (g && g.kick_styles.length > 0) setKickId(g.kick_styles[0].id);
  };

  // Writes the kit folder as the view now holds it, then takes the paths of
  // the files the engine renamed; the engine reports its own failures through
  // the page's notices.
  const writeKit = useCallback(
    (next: QuickKit) => {
      const body = syncBody(next);
      req
        .syncKit(apiBaseUrl, body)
        .then(({ reply }) => setKit((k) => (k ? adoptSyncedSamples(k, body, reply) : k)))
        .catch((e) => console.error('Failed to write the kit:', e));
    },
    [apiBaseUrl],
  );

  const changeKit = useCallback(
    (next: QuickKit, write: boolean) => {
      setKit(next);
      if (write) writeKit(next);
    },
    [writeKit],
  );

  const build = async () => {
    if (!genre || building || chopping) return;
    setBuilding(true);
    setStatus('Curating genre-specific acoustic drum pool...');
    try {
      const body = buildBody({
        genreId: genre.id,
        kickStyleId: kick?.id ?? '',
        kitName,
        kitMode,
        polish,
        padPresetId: preset.id,
        curationMode,
      });
      setStatus('Applying precision resonance notches & transient punch...');
      const { reply } = await req.generateKit(apiBaseUrl, body);
      if (reply.status === 'success' && reply.kit && typeof reply.kit === 'object') {
        const next = reply.kit as QuickKit;
        setKit(next);
        setArtworkPrompt(next.visual_prompt || genre.visual_prompt);
        setSelectedPad(0);
        setStep(2);
      } else {
        notifyError(
          "Couldn't build the kit",
          text(reply.message) || text(reply.error) || 'Make sure your Sound library has samples for this style.',
        );
      }
    } catch (e) {
      reportFailure("Couldn't build the kit", e);
    } finally {
      setBuilding(false);
      setStatus('');
    }
  };

  // The pad's light goes out after a moment; a view that closes meanwhile
  // takes its timers with it.
  const padTimers = useRef(new Set<number>());
  useEffect(() => {
    const timers = padTimers.current;
    return () => {
      for (const t of timers) window.clearTimeout(t);
      timers.clear();
    };
  }, []);

  const play = useCallback((file: string, pad: number, velocity = 0.85, category?: string, percType?: string | null) => {
    setPlayingPad(pad);
    setSelectedPad(pad);
    audioPreviewEngine.resume();
    const cat = category || 'Percussion';
    void audioPreviewEngine.hit(file, { velocity, filter: 1 }, profileFor(cat, percType), `${pad}-${cat.toLowerCase()}`);
    const timer = window.setTimeout(() => {
      padTimers.current.delete(timer);
      setPlayingPad((p) => (p === pad ? null : p));
    }, 180);
    padTimers.current.add(timer);
  }, []);

  const playFromInput = useCallback(
    (pad: number, velocity: number) => {
      const e = padList(kitRef.current)[pad];
      if (e) play(e.filepath, pad, velocity, e.instrument_category, e.perc_type);
    },
    [play],
  );

  const replacePad = async (t: number) => {
    const held = kitRef.current;
    if (!held || replacingPad !== null) return;
    setReplacingPad(t);
    setPadMessage('');
    try {
      const { ok, reply } = await req.swapPad(apiBaseUrl, swapBody(held, t, curationMode));
      if (!ok || !Array.isArray(reply.selected_samples)) {
        throw new Error(
          text(reply.error) || text(reply.message) || text(reply.detail) || 'No matching replacement available.',
        );
      }
      const fresh = (Array.isArray(reply.quadrant_samples) ? reply.quadrant_samples : reply.selected_samples) as Record<
        string,
        unknown
      >[];
      const loaded = await Promise.all(fresh.map((r) => audioPreviewEngine.load(text(r.filepath))));
      if (loaded.some((b) => !b)) throw new Error('Replacement was exported but could not be previewed. Check its audio file.');
      const latest = kitRef.current ?? held;
      setKit({ ...latest, samples: mergeReplacement(latest.samples, fresh, t) });
    } catch (e) {
      setPadMessage(errorOf(e, 'Unable to replace pad.'));
    } finally {
      setReplacingPad(null);
    }
  };

  // A sound put on pad p (a dropped file, a placed hit): the pad's first
  // entry takes it, then it plays.
  const placeOnPad = useCallback(
    (p: number, file: string, name: string, notes: string, category?: string) => {
      const held = kitRef.current;
      if (!held) return;
      const i = entryIndexForPad(held.samples, p);
      if (i < 0) return;
      const samples = held.samples.slice();
      samples[i] = {
        ...samples[i],
        filepath: file,
        name,
        dsp_notes: notes,
        ...(category ? { instrument_category: category } : {}),
      };
      changeKit({ ...held, samples }, true);
      play(file, p, 0.85, samples[i].instrument_category, samples[i].perc_type);
    },
    [changeKit, play],
  );

  const dropOnPad = async (n: number, files: FileList | File[]) => {
    setDragPad(null);
    const file = files[0];
    if (!file) return;
    if (!isSupportedAudio(file.name)) {
      pushNotice('warning', 'That file is not supported audio', 'Drop a .wav, .aif, .aiff, .mp3 or .flac file.');
      return;
    }
    const path = await droppedPath(apiBaseUrl, file, 'Failed to upload dropped pad sample:');
    if (!path || !kitRef.current) return;
    try {
      const { reply } = await req.processSample(apiBaseUrl, path);
      const result = reply.result as Record<string, unknown> | undefined;
      const polished = text(result?.output_path) || path;
      placeOnPad(n, polished, file.name.replace(/\.[^.]*$/, ''), `Dropped & Polished • ${genre?.name ?? ''} DSP`);
    } catch (e) {
      console.error('Failed to process dropped pad sample:', e);
    }
  };

  const changePreset = (p: PadTopographyPreset) => {
    setPreset(p);
    const held = kitRef.current;
    if (held) {
      const samples = applyPresetToSamples(held.samples as unknown as Record<string, unknown>[], p) as unknown as KitEntry[];
      changeKit({ ...held, samples }, true);
    }
  };

  const takeChop = (reply: Record<string, unknown>) => {
    const next = chopKitRecord(reply as ChopReply, { id: genre?.id ?? '', name: genre?.name ?? '' });
    setKit(next);
    setArtworkPrompt(next.visual_prompt ?? '');
    setSelectedPad(0);
    setStep(2);
  };

  const chopBody = (path: string) => ({
    audio_path: path,
    kit_name: chopKitName(kitName, genre?.badge ?? ''),
    vibe: genre?.name ?? '',
  });

  // The dialog's loop reports a refusal itself; a dropped loop leaves that to
  // the page's engine-failure notice.
  const chop = async (path: string, notify: boolean) => {
    setChopping(true);
    try {
      const { reply } = await req.chopLoop(apiBaseUrl, chopBody(path));
      if (reply.status === 'success' && Array.isArray(reply.chops)) takeChop(reply);
      else if (notify)
        notifyError(
          "Couldn't chop the loop",
          text(reply.message) || text(reply.error) || 'The loop could not be sliced.',
        );
    } catch (e) {
      if (notify) reportFailure("Couldn't chop the loop", e);
      else console.error('Loop chop error:', e);
    } finally {
      setChopping(false);
    }
  };

  const chopFromDialog = async () => {
    if (chopping || building) return;
    const path = await req.pickAudioFile(apiBaseUrl).catch(() => null);
    if (path) await chop(path, true);
  };

  const chopDropped = async (files: FileList | File[]) => {
    setLoopDrag(false);
    const file = files[0];
    if (!file) return;
    const path = await droppedPath(apiBaseUrl, file, 'Failed to upload dropped loop:');
    if (path) await chop(path, false);
  };

  const export808 = async () => {
    const e = pads[selectedPad];
    if (!e) return;
    setExporting808(true);
    setResult808(null);
    setRoot808(null);
    try {
      const { reply } = await req.exportKeygroup(apiBaseUrl, {
        sample_path: e.filepath,
        instrument_name: `${e.name ?? ''}_Tuned808`,
        root_note: rootNote,
        glide_ms: glideMs,
      });
      if (reply.status === 'success') {
        setResult808(keygroupLine(reply));
        setRoot808(rootLine(reply));
      } else
        notifyError(
          "Couldn't export the keygroup",
          text(reply.message) || text(reply.error) || 'The keygroup was not written.',
        );
    } catch (err) {
      reportFailure("Couldn't export the keygroup", err);
    } finally {
      setExporting808(false);
    }
  };

  // The engine wrote a cover into the kit's folder: what the build said of
  // the cover it gave the kit no longer holds.
  const setArtworkPath = useCallback((path: string) => {
    const latest = kitRef.current;
    if (latest) setKit({ ...latest, artwork_path: path, artwork_note: '' });
  }, []);

  return {
    setArtworkPath, leaveKit: () => { setKit(null); setStep(1); },
    step, setStep, genres, loadingGenres, loadGenres, genre, kick, chooseGenre, setKickId,
    kitMode, setKitMode, kitName, setKitName, polish, setPolish, curationMode, setCurationMode,
    building, status, build, kit, pads, playingPad, setPlayingPad, selectedPad, setSelectedPad, play, playFromInput,
    replacingPad, replacePad, padMessage, dragPad, setDragPad, dropOnPad, placeOnPad, preset, changePreset,
    artworkPrompt, setArtworkPrompt, volumes, chopping, loopDrag, setLoopDrag, chopFromDialog, chopDropped,
    rootNote, setRootNote, glideMs, setGlideMs, exporting808, result808, root808, export808,
    transientOpen, setTransientOpen, transientPad, setTransientPad, duplicatesOpen, setDuplicatesOpen,
  };
}

export type QuickBuild = ReturnType<typeof useQuickBuild>;
