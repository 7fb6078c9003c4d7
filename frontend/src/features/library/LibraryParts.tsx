// Small presentational parts of the library view: the banner, the busy panel,
// the tiles and a folder row.
import { AlertCircle, CheckCircle2, Loader2, Search, Trash2, RotateCw } from 'lucide-react';
import type { Banner } from './useBanner';
import { fileNameOf, folderRow, formatCount, formatEngineDate, type ScanPathItem } from './model';

export const BUTTON =
  'rounded-lg border border-zinc-700 bg-zinc-800 px-3 py-1.5 text-zinc-100 hover:bg-zinc-700 disabled:cursor-not-allowed disabled:opacity-50';

export function BannerLine({ banner }: { banner: Banner | null }) {
  if (!banner) return null;
  const ok = banner.type === 'ok';
  return (
    <div
      role={ok ? 'status' : 'alert'}
      data-testid="library-banner"
      className={`mb-4 flex items-center gap-2 rounded-xl border px-4 py-3 text-sm ${ok ? 'border-emerald-500/40 bg-emerald-500/10 text-emerald-300' : 'border-red-500/40 bg-red-500/10 text-red-300'}`}
    >
      {ok ? <CheckCircle2 className="h-4 w-4" /> : <AlertCircle className="h-4 w-4" />}
      <span>{banner.text}</span>
    </div>
  );
}

// While only the folder dialog is open nothing is being analysed yet, so the
// panel says that instead of the scanning lines.
export function BusyPanel({ title, scanning = true }: { title: string; scanning?: boolean }) {
  if (!scanning)
    return (
      <div data-testid="library-busy" className="mb-4 rounded-xl border border-sky-500/40 bg-sky-500/10 p-4">
        <div className="flex items-center gap-2 font-bold text-sky-200">
          <Loader2 className="h-4 w-4 animate-spin" />
          <span>{title}</span>
        </div>
        <p className="mt-1 text-xs text-zinc-400">Choose a folder in the dialog. Nothing is scanned until you do.</p>
      </div>
    );
  return (
    <div data-testid="library-busy" className="mb-4 rounded-xl border border-sky-500/40 bg-sky-500/10 p-4">
      <div className="flex items-center gap-2 font-bold text-sky-200">
        <Loader2 className="h-4 w-4 animate-spin" />
        <span>{title}</span>
        <span className="ml-auto rounded bg-sky-500/20 px-2 py-0.5 text-[10px]">DSP SCANNING</span>
      </div>
      <p className="mt-1 text-xs text-zinc-400">
        Analyzing waveforms, transient attacks, fundamental pitches, and instrument classifications...
      </p>
      <div className="mt-3 h-1.5 animate-pulse rounded bg-sky-500/40" />
      <div className="mt-2 flex justify-between text-[10px] text-zinc-500">
        <span>Recursively indexing audio files</span>
        <span>Storing acoustic fingerprints in SQLite</span>
      </div>
    </div>
  );
}

export function Tile({ label, value, tone }: { label: string; value: number | undefined; tone: string }) {
  return (
    <div className="rounded-xl border border-zinc-800 bg-zinc-900/60 p-4">
      <p className="text-xs text-zinc-400">{label}</p>
      <p className={`mt-1 text-2xl font-bold ${tone}`} data-testid={`tile-${label}`}>
        {formatCount(value)}
      </p>
    </div>
  );
}

const TONES = {
  red: 'bg-red-500/15 text-red-300',
  green: 'bg-emerald-500/15 text-emerald-300',
  amber: 'bg-amber-500/15 text-amber-300',
};

export function FolderRow(props: {
  item: ScanPathItem;
  resuming: boolean;
  onResume: () => void;
  onInspect: () => void;
  onRemove: () => void;
}) {
  const { item } = props;
  const row = folderRow(item);
  return (
    <li className="rounded-xl border border-zinc-800 bg-zinc-900/60 p-3" data-testid="folder-row" data-path={item.path}>
      <div className="flex flex-wrap items-center gap-2">
        <span className="truncate font-mono text-sm" title={item.path}>
          {item.path}
        </span>
        <span className={`rounded px-2 py-0.5 text-[11px] font-semibold ${TONES[row.tone]}`}>{row.badge}</span>
      </div>
      <p className="mt-1 text-xs text-zinc-400">
        {formatCount(row.sounds)} sounds indexed · Scanned: {formatEngineDate(item.last_scanned_at)}
        {!row.complete && (
          <span className="ml-2 inline-flex items-center gap-1 text-amber-300">
            <i className="inline-block h-1.5 w-1.5 animate-pulse rounded-full bg-amber-400" />
            Resumable checkpoint ready
          </span>
        )}
      </p>
      {(item.unreadable_files?.length ?? 0) > 0 && (
        <p className="mt-1 text-xs text-amber-300" data-testid="folder-unreadable">
          {`Could not be read (not offered as sounds): ${item.unreadable_files!.map(fileNameOf).join(', ')}`}
        </p>
      )}
      <div className="mt-2 flex gap-2">
        {!row.complete && (
          <button
            type="button"
            title="Resume scan from checkpoint"
            disabled={props.resuming}
            onClick={props.onResume}
            className={`${BUTTON} flex items-center gap-1 text-xs`}
          >
            <RotateCw className={`h-3.5 w-3.5 ${props.resuming ? 'animate-spin' : ''}`} /> Resume Scan
          </button>
        )}
        <button
          type="button"
          title="Inspect musical keys, acoustic tags, pitch, and markers"
          onClick={props.onInspect}
          className={`${BUTTON} flex items-center gap-1 text-xs`}
        >
          <Search className="h-3.5 w-3.5" /> Inspect Tags & Markers
        </button>
        <button
          type="button"
          title="Remove path"
          aria-label="Remove path"
          onClick={props.onRemove}
          className={`${BUTTON} text-xs text-red-300`}
        >
          <Trash2 className="h-3.5 w-3.5" />
        </button>
      </div>
    </li>
  );
}
