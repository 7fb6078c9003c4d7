// "Take this kit to …": exports a list of sounds as the chosen destination's
// package and shows where it went while the inputs stay as they were.
import { FolderOpen, Loader2 } from 'lucide-react';
import { DEFAULT_EXPORT_PLACE, DEFAULT_KIT_NAME, footnote, savedLine } from './exportModel';
import { useKitFormat } from './KitFormatContext';
import { useKitFormatExport } from './useKitFormatExport';

export interface KitFormatExportProps {
  apiBaseUrl: string;
  samplePaths?: readonly string[];
  allSamplePaths?: readonly string[];
  kitName?: string;
}

const NO_PATHS: readonly string[] = [];

export function KitFormatExport({ apiBaseUrl, samplePaths = NO_PATHS, allSamplePaths, kitName = DEFAULT_KIT_NAME }: KitFormatExportProps) {
  const { formatId, format } = useKitFormat();
  const panel = useKitFormatExport({ apiBaseUrl, formatId, samplePaths, allSamplePaths, kitName });
  return (
    <section aria-label="Export kit to chosen format" className="space-y-3 rounded-2xl border border-zinc-800 bg-zinc-900/40 p-5">
      <h3 className="text-lg font-bold text-zinc-50">{`Take this kit to ${format.name}`}</h3>
      <p className="text-xs text-amber-300">{`${format.delivery} · ${panel.list.length} sounds`}</p>
      <p className="text-sm text-zinc-400">{format.instructions}</p>
      {panel.offerIncludeAll && (
        <label className="flex items-center gap-2 text-sm text-zinc-200">
          <input type="checkbox" checked={panel.includeAll} onChange={(e) => panel.setIncludeAll(e.target.checked)} />
          {` Include all ${panel.allCount} quadrant sounds as separate samples`}
        </label>
      )}
      <div className="space-y-1">
        <label htmlFor={`export-folder-${formatId}`} className="text-xs font-semibold text-zinc-300">
          Output folder
        </label>
        <div className="flex gap-2">
          <input
            id={`export-folder-${formatId}`}
            value={panel.outputFolder}
            onChange={(e) => panel.setOutputFolder(e.target.value)}
            placeholder={`Default: ${DEFAULT_EXPORT_PLACE}`}
            className="min-w-0 flex-1 rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-1.5 text-sm"
          />
          <button
            type="button"
            aria-label="Choose export folder"
            onClick={() => void panel.chooseFolder()}
            className="rounded-lg border border-zinc-700 px-3"
          >
            <FolderOpen className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      </div>
      <button
        type="button"
        disabled={panel.busy || panel.list.length === 0}
        onClick={() => void panel.runExport()}
        className="flex items-center gap-2 rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black disabled:opacity-50"
      >
        {panel.busy && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
        {panel.busy ? 'Preparing kit…' : `Export for ${format.name}`}
      </button>
      <p className="text-[11px] text-zinc-500">{footnote(format)}</p>
      {panel.error && (
        <p role="alert" className="text-sm text-red-300">
          {panel.error}
        </p>
      )}
      {panel.result && (
        <div role="status" className="space-y-2 rounded-xl border border-emerald-500/40 bg-emerald-500/10 p-3 text-sm">
          <p className="font-semibold text-emerald-300">{savedLine(panel.result)}</p>
          <p className="wrap-anywhere text-xs text-zinc-300" data-testid="export-folder">
            {panel.result.output_folder}
          </p>
          <button type="button" onClick={() => void panel.openResult()} className="rounded-lg border border-emerald-500/50 px-3 py-1 text-xs">
            Open exported kit
          </button>
        </div>
      )}
    </section>
  );
}
