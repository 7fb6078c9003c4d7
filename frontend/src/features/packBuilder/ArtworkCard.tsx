// The cover card both modes share: the producer's own picture, one drawn
// from a prompt, or the built-in graphic; the preview shows the cover the
// build will carry.
import { AlertCircle, CheckCircle2, ImageIcon, Info, Loader2, Upload, X } from 'lucide-react';
import {
  ARTWORK_PROMPT_PRESETS,
  DEFAULT_NEGATIVE_PROMPT,
  defaultServerPlaceholder,
  modelLabel,
  type ArtworkChoice,
  type BuilderMode,
  type ImageEngine,
} from './model';
import { coverUrl } from './requests';
import type { ArtworkCard as Card } from './useArtworkCard';

const ACCEPT = 'image/*,.png,.jpg,.jpeg,.webp,.tiff,.tif,.bmp,.gif';
const button =
  'rounded-lg border border-zinc-700 bg-zinc-800 px-3 py-1.5 text-xs font-semibold text-zinc-100 hover:bg-zinc-700 disabled:opacity-50';
const field = 'w-full rounded-lg border border-zinc-700 bg-zinc-900 px-3 py-1.5 text-sm text-zinc-100';

const CHOICES: { id: ArtworkChoice; label: string }[] = [
  { id: 'custom', label: 'Use My Own Image (Do Not Generate)' },
  { id: 'generate', label: 'Generate with AI Prompt' },
  { id: 'procedural', label: 'Procedural Default' },
];

function StatusBox({ card }: { card: Card }) {
  const s = card.status;
  if (!s) return null;
  const Icon = s.type === 'success' ? CheckCircle2 : s.type === 'error' ? AlertCircle : Info;
  const tone =
    s.type === 'success'
      ? 'border-emerald-700/50 text-emerald-200'
      : s.type === 'error'
        ? 'border-red-700/50 text-red-200'
        : 'border-sky-700/50 text-sky-200';
  return (
    <div role="status" data-testid="artwork-status" data-type={s.type} className={`flex items-start gap-2 rounded-xl border p-3 text-xs ${tone}`}>
      <Icon className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
      <div className="flex-1 space-y-2">
        <p>{s.text}</p>
        {s.canFallBack && (
          <button type="button" className={button} disabled={card.busy} onClick={() => void card.generate(true)}>
            Generate with Studio Graphic Engine
          </button>
        )}
      </div>
      <button type="button" aria-label="Dismiss" onClick={card.clearStatus} className="text-zinc-400 hover:text-zinc-100">
        <X className="h-3.5 w-3.5" aria-hidden="true" />
      </button>
    </div>
  );
}

function CustomPanel({ card }: { card: Card }) {
  return (
    <div className="space-y-3">
      <div className="flex flex-wrap items-center gap-2">
        <h4 className="text-sm font-semibold text-zinc-100">Select or Drop Local Artwork File</h4>
        <span className="rounded bg-emerald-500/15 px-2 py-0.5 text-[10px] font-bold text-emerald-300">
          Auto-Cropped &amp; Resized to 1000×1000
        </span>
      </div>
      <div
        role="button"
        tabIndex={0}
        data-testid="artwork-drop-box"
        onClick={card.openChooser}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            card.openChooser();
          }
        }}
        {...card.dropZone}
        className={`cursor-pointer rounded-xl border-2 border-dashed p-5 text-center text-xs ${
          card.dragging ? 'border-emerald-400 bg-emerald-500/10' : 'border-zinc-700'
        }`}
      >
        <Upload className="mx-auto mb-2 h-5 w-5 text-zinc-400" aria-hidden="true" />
        <p className="font-semibold text-zinc-100">
          {card.dragging ? 'Drop Image File or Folder Now' : 'Drag & Drop Your Artwork File Here'}
        </p>
        <p className="text-zinc-400">or click to browse from your computer (PNG, JPG, WEBP, TIFF, BMP)</p>
        <p className="mt-1 text-emerald-300">✓ Center-crops center to 1:1 square &amp; converts to official MPC OS 1000×1000 JPEG</p>
      </div>
      <div className="flex gap-2">
        <input
          aria-label="Artwork file path"
          className={field}
          placeholder="Click Browse or paste/drag image file path here..."
          value={card.coverPath}
          onChange={(e) => card.typePath(e.target.value)}
          onBlur={card.applyField}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              card.applyField();
            }
          }}
        />
        <button type="button" className={`${button} whitespace-nowrap`} disabled={card.busy} onClick={() => void card.browseImage()}>
          Browse Image...
        </button>
      </div>
      <p className="text-[11px] text-zinc-500">Tip: Drag and drop any image file directly onto this box or the preview cover to auto-crop.</p>
    </div>
  );
}

function engineOptions(card: Card): { id: ImageEngine; label: string }[] {
  const p = card.probe;
  return [
    { id: 'procedural', label: '● Studio Prompt-Reactive Graphic Engine (Built-in High-Res · Always Ready)' },
    {
      id: 'sd_webui',
      label: p?.sd_webui_available ? '● Stable Diffusion WebUI (127.0.0.1:7860)' : '○ SD WebUI (127.0.0.1:7860 - Offline)',
    },
    {
      id: 'local_api',
      label: p?.local_api_available ? '● Local AI / Diffusion API (127.0.0.1:1234)' : '○ Local Image API (1234 / LM Studio - Offline)',
    },
  ];
}

function GeneratePanel({ card }: { card: Card }) {
  const models = Array.isArray(card.probe?.sd_models) ? card.probe.sd_models : [];
  const showModels = card.imageEngine === 'sd_webui' && models.length > 0;
  return (
    <div className="space-y-3">
      <div className="flex flex-wrap items-center gap-2">
        <h4 className="text-sm font-semibold text-zinc-100">Type What You Want on Your Expansion Cover</h4>
        <span className="rounded bg-violet-500/15 px-2 py-0.5 text-[10px] font-bold text-violet-300">AI Image Generation</span>
      </div>
      <textarea
        aria-label="Type What You Want on Your Expansion Cover"
        rows={3}
        className={field}
        placeholder="Type a prompt of what you want (e.g. 'Vintage 1970s analog drum machine on dark marble with warm tape grain, gold trim, and retro studio lighting...')"
        value={card.prompt}
        onChange={(e) => card.setPrompt(e.target.value)}
      />
      <div>
        <p className="mb-1 text-xs text-zinc-400">Quick Visual Style Inspiration:</p>
        <div className="flex flex-wrap gap-1.5">
          {ARTWORK_PROMPT_PRESETS.map((p) => (
            <button key={p.label} type="button" className={button} onClick={() => card.setPrompt(p.prompt)}>
              {p.label}
            </button>
          ))}
        </div>
      </div>
      <div className="grid gap-3 md:grid-cols-2">
        <label className="block text-xs text-zinc-400">
          Image Generator Engine
          <select className={field} value={card.imageEngine} onChange={(e) => card.setImageEngine(e.target.value as ImageEngine)}>
            {engineOptions(card).map((o) => (
              <option key={o.id} value={o.id}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
        {showModels ? (
          <label className="block text-xs text-zinc-400">
            Active Checkpoint Model
            <select className={field} value={card.modelName} onChange={(e) => card.setModelName(e.target.value)}>
              {models.map((m) => (
                <option key={m} value={m} title={m}>
                  {modelLabel(m)}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <div className="text-xs text-zinc-400">
            <p>Resolution &amp; Target Format</p>
            <p className="mt-1 rounded-lg border border-zinc-800 px-3 py-1.5 font-mono text-zinc-200">
              1000 × 1000 px · JPEG (Quality 75) · a kit's own square picture of 1000 px or less keeps its size
            </p>
          </div>
        )}
      </div>
      <button type="button" className="text-xs text-sky-300 underline" onClick={card.toggleAdvanced}>
        {card.advanced ? 'Hide Advanced Options' : 'Show Advanced Options (Custom URL / Negative Prompt)'}
      </button>
      {card.advanced && (
        <div className="grid gap-3 md:grid-cols-2">
          <label className="block text-xs text-zinc-400">
            Custom Local Model Server URL
            <input
              className={field}
              placeholder={defaultServerPlaceholder(card.imageEngine)}
              value={card.serverUrl}
              onChange={(e) => card.setServerUrl(e.target.value)}
            />
          </label>
          <label className="block text-xs text-zinc-400">
            Negative Prompt (What to Avoid)
            <input
              className={field}
              placeholder={DEFAULT_NEGATIVE_PROMPT}
              value={card.negativePrompt}
              onChange={(e) => card.setNegativePrompt(e.target.value)}
            />
          </label>
        </div>
      )}
      <button
        type="button"
        className={`${button} flex items-center gap-2`}
        disabled={card.busy}
        onClick={() => void card.generate()}
      >
        {card.busy && <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden="true" />}
        {card.busy ? 'Generating 1000×1000 Cover Art...' : '✨ Generate Cover Art from Prompt'}
      </button>
    </div>
  );
}

function ProceduralPanel({ card }: { card: Card }) {
  return (
    <div className="space-y-2">
      <h4 className="text-sm font-semibold text-zinc-100">Studio Procedural Graphics</h4>
      <p className="text-xs text-zinc-400">
        When no custom image is selected, the app dynamically renders a 1000×1000 high-res graphic cover using color
        harmonies computed from the pack name and musical style.
      </p>
      <button type="button" className={button} disabled={card.busy} onClick={() => void card.previewProcedural()}>
        Preview Procedural Cover
      </button>
    </div>
  );
}

// What the build will give as its cover. "Use My Own Image" never draws one:
// without a picture a pack gets none, and a converted kit only a picture it
// or its source folder holds.
function coverOutcome(has: boolean, choice: ArtworkChoice, mode: BuilderMode): string {
  if (has) return '✓ Custom Artwork Ready';
  if (choice !== 'custom') return 'Procedural / Auto Fallback';
  return mode === 'batch'
    ? 'No picture chosen: the pack gets no cover'
    : 'No picture chosen: each kit gets a picture found in it or beside it, else no cover';
}

function CoverPreview({ card, apiBaseUrl, mode, packTitle, packProfile }: CardProps) {
  const has = card.cleanedCover !== '';
  return (
    <div className="w-full md:w-64">
      <div className="mb-1 flex items-center justify-between text-xs text-zinc-400">
        <span>Expansion Cover Preview</span>
        <span className="font-mono">1000×1000 PX</span>
      </div>
      <div
        data-testid="cover-preview"
        onClick={() => {
          if (!has) card.openChooser();
        }}
        {...card.dropZone}
        className={`relative aspect-square overflow-hidden rounded-xl border ${
          card.dragging ? 'border-emerald-400' : 'border-zinc-700'
        } ${has ? '' : 'cursor-pointer'} bg-zinc-950`}
      >
        {has ? (
          <>
            <img
              src={coverUrl(apiBaseUrl, card.cleanedCover, card.stamp)}
              crossOrigin="anonymous"
              alt="Expansion Package Cover"
              className="h-full w-full object-cover"
              onError={() => console.warn('Cover preview failed to load:', card.cleanedCover)}
            />
            <div className="absolute inset-x-0 bottom-0 bg-gradient-to-t from-black/80 p-2 text-white">
              <p className="text-[10px] font-bold tracking-wider">{mode === 'batch' ? packProfile.toUpperCase() : 'MPC EXPANSION'}</p>
              <p className="text-sm font-semibold">{mode === 'batch' ? packTitle : 'Collection Pack'}</p>
            </div>
          </>
        ) : (
          <div className="flex h-full flex-col items-center justify-center gap-2 p-4 text-center text-xs text-zinc-400">
            <ImageIcon className="h-6 w-6" aria-hidden="true" />
            <p>No custom cover selected yet.</p>
            <p>Click to browse, or drag &amp; drop an image directly here.</p>
          </div>
        )}
        {card.dragging && (
          <div className="absolute inset-0 flex flex-col items-center justify-center bg-emerald-900/80 text-center text-xs text-emerald-100">
            <p className="font-semibold">Drop Image to Set Expansion Cover</p>
            <p>Auto-crops to 1000×1000 Square JPEG</p>
          </div>
        )}
      </div>
      <div className="mt-2 flex items-center justify-between text-xs">
        <span className={has ? 'text-emerald-300' : 'text-zinc-400'} data-testid="cover-outcome">
          {coverOutcome(has, card.choice, mode)}
        </span>
        {has && (
          <button type="button" className={button} onClick={card.clear}>
            Clear
          </button>
        )}
      </div>
    </div>
  );
}

interface CardProps {
  card: Card;
  apiBaseUrl: string;
  mode: BuilderMode;
  packTitle: string;
  packProfile: string;
}

export function ArtworkCard(props: CardProps) {
  const { card } = props;
  return (
    <section
      ref={card.root}
      data-testid="artwork-card"
      {...card.dropZone}
      className="grid gap-5 rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5 md:grid-cols-[1fr_auto]"
    >
      <div className="space-y-4">
        <div>
          <h3 className="text-base font-semibold text-zinc-100">Package Artwork &amp; Cover Design</h3>
          <p className="text-xs text-zinc-400">
            Select or drag &amp; drop your own image, or generate using AI from a prompt. When "Use My Own Image" is
            selected, the app will never generate procedural or extra images.
          </p>
        </div>
        <div className="flex flex-wrap gap-2" role="group" aria-label="Artwork choice">
          {CHOICES.map((c) => (
            <button
              key={c.id}
              type="button"
              aria-pressed={card.choice === c.id}
              onClick={() => card.setChoice(c.id)}
              className={`rounded-lg border px-3 py-1.5 text-xs font-semibold ${
                card.choice === c.id ? 'border-emerald-500 bg-emerald-500/10 text-emerald-200' : 'border-zinc-700 text-zinc-300'
              }`}
            >
              {c.label}
            </button>
          ))}
        </div>
        <StatusBox card={card} />
        {card.choice === 'custom' && <CustomPanel card={card} />}
        {card.choice === 'generate' && <GeneratePanel card={card} />}
        {card.choice === 'procedural' && <ProceduralPanel card={card} />}
        <input
          ref={card.fileInput}
          type="file"
          accept={ACCEPT}
          hidden
          data-testid="artwork-file-input"
          onChange={(e) => card.fileChosen(e.target)}
        />
      </div>
      <CoverPreview {...props} />
    </section>
  );
}
