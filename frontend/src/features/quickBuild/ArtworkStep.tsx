// Step 3 of the quick build: the kit's cover from the local Stable Diffusion
// server, the built-in generator, or the producer's own picture cut to the
// square they choose.
import { Check, Loader2 } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { notifyError, reportFailure } from '../../ui/notices';
import { useVisible } from '../library/useShown';
import { compatibilityLine, expansionIdentifier, firstDroppedImage, formatsLine, isImageName } from './model';
import * as req from './requests';
import type { QuickBuild } from './useQuickBuild';
import { subscribeShellEvent } from '../../shell/subscribe';
import { cropForFile, openCoverCropPicker } from '../coverCrop/coverCrop';

const ACCEPT = 'image/png,image/jpeg,image/webp,image/tiff,image/bmp,image/gif';

export function ArtworkStep({ qb, apiBaseUrl }: { qb: QuickBuild; apiBaseUrl: string }) {
  const kit = qb.kit;
  const [negative, setNegative] = useState('blurry, low quality, distorted, signature, text, watermark');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [stamp, setStamp] = useState(() => Date.now());
  const [highlight, setHighlight] = useState(false);
  const [previewFailed, setPreviewFailed] = useState(false);
  // The size of the cover as the browser decoded it: the caption says what
  // the file is, not what a cover should be.
  const [shown, setShown] = useState<{ path: string; width: number; height: number } | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const root = useRef<HTMLElement>(null);
  const visible = useVisible(root);
  const dropPath = useRef<(path: string) => void>(() => undefined);

  // Files dropped on the window reach this step only while it is on screen:
  // the step is mounted only as step 3, and a drop meant for another view
  // must never replace this kit's cover.
  useEffect(() => {
    if (!visible) return;
    const offs = [
      subscribeShellEvent<unknown>('shell://drag-enter', () => setHighlight(true)),
      subscribeShellEvent<unknown>('shell://drag-leave', () => setHighlight(false)),
      subscribeShellEvent<unknown>('shell://drag-drop', (event) => {
        setHighlight(false);
        const path = firstDroppedImage(event?.payload);
        if (path) dropPath.current(path);
      }),
    ];
    return () => {
      offs.forEach((off) => off());
      setHighlight(false);
    };
  }, [visible]);

  if (!kit) return null;
  const sdOnline = kit.local_engines?.sd_webui_available === true;

  const generate = async (engine: 'sd_webui' | 'procedural') => {
    setBusy(true);
    setStatus(engine === 'sd_webui' ? 'Querying local Stable Diffusion WebUI...' : 'Generating procedural high-res cover art...');
    try {
      const { reply } = await req.generateImage(apiBaseUrl, {
        engine,
        prompt: qb.artworkPrompt,
        negative_prompt: negative,
        kit_dir: kit.output_folder,
        genre_id: qb.genre?.id,
        kick_style_name: qb.kick?.name,
        kit_name: kit.kit_name,
      });
      if (reply.status === 'success') {
        setStamp(Date.now());
        setStatus(`Artwork updated successfully using ${engine === 'sd_webui' ? 'Local AI' : 'Procedural Graphic Engine'}!`);
      } else {
        notifyError('Couldn\'t generate artwork', String(reply.message ?? reply.error ?? 'No image was produced.'));
      }
    } catch (e) {
      reportFailure('Couldn\'t generate artwork', e);
    } finally {
      setBusy(false);
    }
  };

  const applyPath = async (path: string, name?: string, skipCrop = false) => {
    const shown = name ?? path.replace(/\\/g, '/').split('/').pop() ?? path;
    let crop;
    if (!skipCrop) {
      crop = await openCoverCropPicker(req.playUrl(apiBaseUrl, path), shown);
      if (crop === null) {
        setStatus('Cover unchanged.');
        return;
      }
    }
    setBusy(true);
    setStatus('Cropping and optimizing 1000x1000 JPEG...');
    try {
      const { reply } = await req.applyCustomImage(apiBaseUrl, {
        image_path: path,
        kit_dir: kit.output_folder,
        kit_name: kit.kit_name,
        ...(crop ? { crop } : {}),
      });
      if (reply.status === 'success') {
        if (typeof reply.image_path === 'string') qb.setArtworkPath(reply.image_path);
        setStamp(Date.now());
        setStatus(`Cover set from '${shown}'`);
      } else {
        setStatus(String(reply.message ?? 'Failed to apply custom image.'));
      }
    } catch (e) {
      setStatus(`Failed to apply image: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const applyFile = async (file: File) => {
    const crop = await cropForFile(file);
    if (crop === null) {
      setStatus('Cover unchanged.');
      return;
    }
    setBusy(true);
    setStatus(`Uploading '${file.name}'...`);
    try {
      const { reply } = await req.uploadArtwork(apiBaseUrl, file, crop);
      if (reply.status === 'success' && typeof reply.artwork_path === 'string') {
        await applyPath(reply.artwork_path, file.name, true);
        return;
      }
      setStatus(String(reply.message ?? 'Failed to read that image.'));
      setBusy(false);
    } catch (e) {
      setStatus(`Failed to upload image: ${e instanceof Error ? e.message : String(e)}`);
      setBusy(false);
    }
  };

  const useFile = (file: File) => {
    const path = req.shellPath(file);
    if (path) void applyPath(path);
    else void applyFile(file);
  };

  dropPath.current = (path) => void applyPath(path);

  const choose = async () => {
    try {
      const path = await req.pickImageFile(apiBaseUrl);
      if (path) void applyPath(path);
    } catch {
      input.current?.click();
    }
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setHighlight(false);
    const file = e.dataTransfer.files[0];
    if (!file) return;
    if (!file.type.startsWith('image/') && !isImageName(file.name)) {
      setStatus('That file is not an image. Drop a PNG, JPG, WEBP, TIFF, BMP or GIF.');
      return;
    }
    useFile(file);
  };
  const dragProps = {
    onDragOver: (e: DragEvent) => {
      e.preventDefault();
      setHighlight(true);
    },
    onDragLeave: () => setHighlight(false),
    onDrop,
  };

  const preview = `${req.playUrl(apiBaseUrl, kit.artwork_path)}&t=${stamp}`;
  const button = 'rounded border border-zinc-700 px-3 py-1.5 text-xs disabled:opacity-40';
  return (
    <section ref={root} className="grid gap-4 md:grid-cols-[1fr_auto]" data-slot="artwork">
      <div className="space-y-3">
        <div className="flex items-center gap-2">
          <h3 className="text-sm font-semibold text-zinc-100">Cover Artwork &amp; Local AI Engine Detection</h3>
          <span className="rounded bg-zinc-800 px-2 py-0.5 text-[10px]">Standard 1000×1000 Format</span>
        </div>
        <div className="rounded border border-zinc-800 p-3 text-xs">
          <p>Detected Local Image Engines</p>
          <p>Recommended: {kit.local_engines?.recommended_engine}</p>
          <div className="mt-2 flex gap-2">
            <div className="rounded bg-zinc-900 p-2">
              Stable Diffusion WebUI (7860) <strong>{sdOnline ? 'ONLINE' : 'OFFLINE'}</strong>
            </div>
            <div className="rounded bg-zinc-900 p-2">
              Local Checkpoints <strong>{(kit.local_engines?.disk_checkpoints ?? []).length} found</strong>
            </div>
          </div>
        </div>
        <label className="block text-xs">
          AI Visual Prompt (Tailored for {qb.genre?.name ?? kit.genre_name})
          <textarea rows={2} className="w-full" value={qb.artworkPrompt} onChange={(e) => qb.setArtworkPrompt(e.target.value)} />
        </label>
        <label className="block text-xs">
          Negative Prompt
          <input className="w-full" value={negative} onChange={(e) => setNegative(e.target.value)} />
        </label>
        <div className="flex gap-2">
          <button type="button" className={button} disabled={busy || !sdOnline} onClick={() => void generate('sd_webui')}>
            Generate Local AI
          </button>
          <button type="button" className={button} disabled={busy} onClick={() => void generate('procedural')}>
            Procedural Cover
          </button>
          <button type="button" className={button} disabled={busy} onClick={() => void choose()}>
            Choose Image...
          </button>
        </div>
        <div
          role="button"
          tabIndex={0}
          data-testid="cover-drop-zone"
          className={`rounded border border-dashed p-4 text-center text-xs ${highlight ? 'border-emerald-500' : 'border-zinc-700'}`}
          onClick={() => void choose()}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              void choose();
            }
          }}
          {...dragProps}
        >
          <p>{highlight ? 'Drop to use as your cover' : 'Drop your own cover image here'}</p>
          <p className="text-zinc-500">or click to choose one · PNG, JPG, WEBP, TIFF, BMP, GIF · center-cropped to 1000×1000</p>
        </div>
        <input
          ref={input}
          type="file"
          accept={ACCEPT}
          hidden
          data-testid="cover-file-input"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) useFile(file);
          }}
        />
        {status && (
          <p role="status" className="flex items-center gap-2 text-xs">
            {busy ? <Loader2 size={14} className="animate-spin" aria-hidden="true" /> : <Check size={14} aria-hidden="true" />}
            {status}
          </p>
        )}
        <div className="rounded border border-zinc-800 p-3 text-xs" data-testid="manifest">
          <p className="font-semibold">Standard MPC Expansion Manifest</p>
          <p>{formatsLine(kit)}</p>
          <p>Identifier: {expansionIdentifier(kit.kit_name)}</p>
          <p>Output: {kit.output_folder}</p>
          <p>{compatibilityLine(kit)}</p>
        </div>
        <div className="flex justify-between">
          <button type="button" className={button} onClick={() => qb.setStep(2)}>
            ← Back to Sonic Rack
          </button>
          <button type="button" className={button} onClick={() => qb.setStep(4)}>
            Proceed to Load onto MPC (Full Round Trip) ➔
          </button>
        </div>
      </div>
      <div className="w-64">
        <div
          className="relative aspect-square cursor-pointer overflow-hidden rounded border border-zinc-700"
          title="Drag and drop any image to set cover"
          data-testid="cover-preview"
          onClick={() => void choose()}
          {...dragProps}
        >
          <p className="absolute inset-0 flex items-center justify-center text-xs text-zinc-500">Drop an image here</p>
          {kit.artwork_path && (
            <img
              src={preview}
              crossOrigin="anonymous"
              alt=""
              className="relative h-full w-full object-cover"
              style={{ display: previewFailed ? 'none' : undefined }}
              onError={() => {
                setPreviewFailed(true);
                setShown(null);
              }}
              onLoad={(e) => {
                setPreviewFailed(false);
                const img = e.currentTarget;
                setShown({ path: kit.artwork_path, width: img.naturalWidth, height: img.naturalHeight });
              }}
            />
          )}
          <div className="absolute bottom-2 left-2 text-xs text-white">
            <p>{qb.genre?.name ?? kit.genre_name}</p>
            <p className="font-semibold">{kit.kit_name}</p>
          </div>
        </div>
        <p className="mt-1 text-center text-[10px] text-zinc-500" data-testid="cover-size">
          {coverCaption(kit.artwork_path, shown)}
        </p>
        {kit.artwork_note && (
          <p role="note" className="mt-1 w-64 text-[10px] text-amber-300">
            {kit.artwork_note}
          </p>
        )}
      </div>
    </section>
  );
}

// The caption under the preview: the size of the picture the kit has, once it
// is read; nothing is claimed of a cover not yet read or not there.
function coverCaption(path: string, shown: { path: string; width: number; height: number } | null): string {
  if (!path) return 'No cover';
  const kind = /\.jpe?g$/i.test(path) ? 'JPEG Cover' : 'Cover';
  if (!shown || shown.path !== path || shown.width <= 0 || shown.height <= 0) return kind;
  return `${shown.width} × ${shown.height} Pixel ${kind}`;
}
