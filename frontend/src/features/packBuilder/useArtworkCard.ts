// The cover card both modes share: a picture from a path, a picker, an HTML
// drop or the desktop's own drop, cut to the square the producer picks; or a
// cover drawn from a prompt by a local image engine or the built-in renderer.
// The engine makes the 1000 × 1000 JPEG; the card keeps its path.
import { useCallback, useEffect, useRef, useState, type DragEvent } from 'react';
import { cropForFile, openCoverCropPicker, type CropAnswer } from '../coverCrop/coverCrop';
import { errorOf } from '../../ui/notices';
import { firstDroppedImage, isImageName } from '../quickBuild/model';
import { subscribeShellEvent } from '../../shell/subscribe';
import {
  cleanDroppedPath,
  coverPrompt,
  DEFAULT_NEGATIVE_PROMPT,
  displayName,
  engineLabel,
  fileAppliedText,
  generatedWith,
  pathAppliedText,
  probeChoice,
  replyText,
  type ArtworkChoice,
  type ArtworkStatus,
  type BuilderMode,
  type ImageEngine,
  type ImageEngines,
} from './model';
import * as req from './requests';

export interface ArtworkContext {
  mode: BuilderMode;
  packTitle: string;
  packProfile: string;
}

export function useArtworkCard(apiBaseUrl: string, context: ArtworkContext) {
  const [choice, setChoice] = useState<ArtworkChoice>('custom');
  const [coverPath, setCoverPath] = useState('');
  const [prompt, setPrompt] = useState('');
  const [negativePrompt, setNegativePrompt] = useState(DEFAULT_NEGATIVE_PROMPT);
  const [imageEngine, setImageEngine] = useState<ImageEngine>('procedural');
  const [serverUrl, setServerUrl] = useState('');
  const [modelName, setModelName] = useState('');
  const [probe, setProbe] = useState<ImageEngines | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<ArtworkStatus | null>(null);
  const [stamp, setStamp] = useState(() => Date.now());
  const [advanced, setAdvanced] = useState(false);
  const [dragging, setDragging] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const root = useRef<HTMLElement>(null);

  // Requests finish after the mode or title may have changed; they read the
  // latest values.
  const latest = useRef({ context, prompt, negativePrompt, imageEngine, serverUrl, modelName, coverPath });
  latest.current = { context, prompt, negativePrompt, imageEngine, serverUrl, modelName, coverPath };
  // The path the card itself last put in the field: leaving the field then
  // has nothing new to apply.
  const produced = useRef('');
  // The path being applied now: pressing Enter opens the picker, which takes
  // the focus, and the field's blur must not ask a second time.
  const applying = useRef('');

  useEffect(() => {
    let alive = true;
    req
      .probeImageEngines(apiBaseUrl)
      .then(({ reply }) => {
        if (!alive || reply.status !== 'success' || !reply.engines || typeof reply.engines !== 'object') return;
        const engines = reply.engines as ImageEngines;
        setProbe(engines);
        const picked = probeChoice(engines);
        setImageEngine(picked.engine);
        if (picked.model) setModelName(picked.model);
      })
      .catch((e) => console.error('Image engine probe error:', e));
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);

  const takeCover = useCallback((path: string) => {
    produced.current = path;
    setCoverPath(path);
    setStamp(Date.now());
  }, []);

  // One cover request with the card busy and the status line saying what
  // happens. A success takes the cover the engine names, else `fallback`; a
  // success that names none, a refusal and a failed request each say so.
  const sendCover = useCallback(
    async (
      working: string,
      request: () => Promise<{ reply: Record<string, unknown> }>,
      texts: { applied: string; refused: string; failed: string },
      fallback = '',
    ) => {
      setBusy(true);
      setStatus({ type: 'info', text: working });
      try {
        const { reply } = await request();
        const made = replyText(reply, 'artwork_path') || fallback;
        if (reply.status === 'success' && made) {
          takeCover(made);
          setStatus({ type: 'success', text: texts.applied });
        } else {
          setStatus({ type: 'error', text: replyText(reply, 'message') || texts.refused });
        }
      } catch (e) {
        setStatus({ type: 'error', text: errorOf(e, texts.failed) });
      } finally {
        setBusy(false);
      }
    },
    [takeCover],
  );

  const batchPackage = () => (latest.current.context.mode === 'batch' ? latest.current.context.packTitle : undefined);

  const applyCover = useCallback(
    async (path: string, askCrop: boolean) => {
      const name = displayName(path);
      let crop: CropAnswer;
      // A folder opens no picker: the engine finds the cover inside it.
      if (askCrop && isImageName(path)) {
        crop = await openCoverCropPicker(req.playUrl(apiBaseUrl, path), name);
        if (crop === null) {
          setStatus({ type: 'info', text: 'Artwork unchanged.' });
          return;
        }
      }
      setCoverPath(path);
      await sendCover(
        'Cropping center to square & auto-resizing to 1000×1000 JPEG...',
        () => req.applyArtwork(apiBaseUrl, path, batchPackage(), crop ?? undefined),
        { applied: pathAppliedText(name, !!crop), refused: 'Failed to process image.', failed: 'Failed to process image file.' },
        path,
      );
    },
    [apiBaseUrl, sendCover],
  );

  const coverFromPath = useCallback(
    async (raw: string, askCrop = true) => {
      const path = cleanDroppedPath(raw);
      if (!path) return;
      applying.current = path;
      try {
        await applyCover(path, askCrop);
      } finally {
        if (applying.current === path) applying.current = '';
      }
    },
    [applyCover],
  );

  const coverFromFile = useCallback(
    async (file: File) => {
      const crop = await cropForFile(file);
      if (crop === null) {
        setStatus({ type: 'info', text: 'Artwork unchanged.' });
        return;
      }
      await sendCover(
        `Uploading '${file.name}' & cropping to 1000×1000 square JPEG...`,
        () => req.uploadArtwork(apiBaseUrl, file, crop),
        { applied: fileAppliedText(file.name, !!crop), refused: 'Failed to process dropped image.', failed: 'Failed to upload dropped image.' },
      );
    },
    [apiBaseUrl, sendCover],
  );

  const takeFile = useCallback(
    (file: File) => {
      const path = req.shellPath(file);
      if (path) void coverFromPath(path);
      else void coverFromFile(file);
    },
    [coverFromPath, coverFromFile],
  );

  // The desktop's own drop reaches the card also while another view is shown.
  // The shell takes file drags from the desktop before the page sees them, so
  // its enter and leave events stand in for the page's own drag hints.
  const fromShell = useRef(coverFromPath);
  fromShell.current = coverFromPath;
  useEffect(() => {
    const offs = [
      subscribeShellEvent<unknown>('shell://drag-enter', () => setDragging(true)),
      subscribeShellEvent<unknown>('shell://drag-leave', () => setDragging(false)),
      subscribeShellEvent<unknown>('shell://drag-drop', (event) => {
        setDragging(false);
        const picture = firstDroppedImage(event?.payload);
        if (!picture) return;
        setChoice('custom');
        // A hidden card takes the picture centred: a picker over another view
        // would ask about a cover the producer cannot see, and would push
        // aside the picker that view opens for the same drop.
        const shown = !!root.current && !root.current.closest('[hidden]');
        void fromShell.current(picture, shown);
      }),
    ];
    return () => offs.forEach((off) => off());
  }, []);

  const dropZone = {
    onDragOver: (e: DragEvent) => {
      e.preventDefault();
      setDragging(true);
    },
    onDragEnter: (e: DragEvent) => {
      e.preventDefault();
      setDragging(true);
    },
    onDragLeave: () => setDragging(false),
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setDragging(false);
      setChoice('custom');
      const file = e.dataTransfer?.files?.[0];
      if (file) takeFile(file);
      else {
        const text = e.dataTransfer?.getData('text/plain') ?? '';
        if (text) void coverFromPath(text);
      }
    },
  };

  const fileChosen = (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = '';
    if (file) takeFile(file);
  };

  const openChooser = () => fileInput.current?.click();

  // A pasted or dropped path is cleaned as it lands; a blank typed at the end
  // stays, since the next key may make it part of a folder name.
  const typePath = (text: string) => {
    const cleaned = cleanDroppedPath(text);
    setCoverPath(cleaned === text.trimEnd() ? text : cleaned);
  };

  const applyField = () => {
    const path = cleanDroppedPath(latest.current.coverPath);
    if (path === '' || path === produced.current || path === applying.current) return;
    void coverFromPath(path);
  };

  const browseImage = async () => {
    try {
      const path = await req.pickImageFile(apiBaseUrl);
      if (path) await coverFromPath(path);
    } catch (e) {
      setStatus({ type: 'error', text: errorOf(e, 'Failed to open image picker.') });
    }
  };

  const generate = async (forceBuiltIn = false) => {
    const now = latest.current;
    const engine: ImageEngine = forceBuiltIn ? 'procedural' : now.imageEngine;
    setBusy(true);
    setStatus({ type: 'info', text: `Generating 1000×1000 artwork with ${engineLabel(engine)}...` });
    const batch = now.context.mode === 'batch';
    const body: req.Reply = { engine, prompt: coverPrompt(now.prompt, now.context.mode, now.context.packTitle) };
    if (now.negativePrompt.trim()) body.negative_prompt = now.negativePrompt.trim();
    if (now.serverUrl.trim()) body.server_url = now.serverUrl.trim();
    if (now.modelName) body.model_name = now.modelName;
    if (batch) {
      body.package_name = now.context.packTitle;
      body.genre_id = now.context.packProfile;
    }
    try {
      const { reply } = await req.generateArtwork(apiBaseUrl, body);
      if (reply.status === 'success') {
        takeCover(replyText(reply, 'artwork_path'));
        setStatus({
          type: 'success',
          text: `✓ Cover art generated and auto-resized to 1000×1000 square JPEG using ${generatedWith(reply.engine)}!`,
        });
      } else {
        setStatus({ type: 'error', text: replyText(reply, 'message') || 'Artwork generation failed.', canFallBack: true });
      }
    } catch (e) {
      setStatus({ type: 'error', text: errorOf(e, 'Error generating artwork.'), canFallBack: true });
    } finally {
      setBusy(false);
    }
  };

  const previewProcedural = async () => {
    const now = latest.current;
    setBusy(true);
    const body: req.Reply = { engine: 'procedural', prompt: '' };
    if (now.context.mode === 'batch') {
      body.package_name = now.context.packTitle;
      body.genre_id = now.context.packProfile;
    }
    try {
      const { reply } = await req.generateArtwork(apiBaseUrl, body);
      if (reply.status === 'success' && replyText(reply, 'artwork_path')) {
        takeCover(replyText(reply, 'artwork_path'));
        setStatus({ type: 'success', text: '✓ Procedural cover rendered and ready!' });
      }
    } catch {
      // the engine client already said what failed
    } finally {
      setBusy(false);
    }
  };

  const clear = () => {
    produced.current = '';
    setCoverPath('');
    setStatus({ type: 'info', text: 'Custom artwork cleared. Will use procedural default.' });
  };

  // The cover as the engine is to receive it, or nothing.
  const cleanedCover = cleanDroppedPath(coverPath);

  return {
    choice, setChoice, coverPath, cleanedCover, typePath, applyField, prompt, setPrompt, negativePrompt, setNegativePrompt,
    imageEngine, setImageEngine, serverUrl, setServerUrl, modelName, setModelName, probe, busy, status,
    clearStatus: () => setStatus(null), stamp, advanced, toggleAdvanced: () => setAdvanced((v) => !v), dragging,
    dropZone, root, fileInput, fileChosen, openChooser, browseImage, generate, previewProcedural, clear,
  };
}

export type ArtworkCard = ReturnType<typeof useArtworkCard>;
