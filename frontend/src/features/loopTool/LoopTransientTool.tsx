// The loop tool: one hit cut out of a library loop, a picked file or a
// dropped one, tuned to the project key and handed to a pad. The state lives
// in useLoopTool and survives a close, as long as the caller keeps the dialog
// mounted.
import { Loader2, Play, Square, X } from 'lucide-react';
import type { DragEvent } from 'react';
import type { PadPlacement } from '../../kitSession/requests';
import { baseName, hitCount, padPlacement } from './model';
import { useLoopTool } from './useLoopTool';
import { LibraryPicker } from './LibraryPicker';
import { DestinationPads, KeyTuner, SliceGrid, TargetCards } from './HitChoices';

export interface LoopTransientToolProps {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
  currentKey?: string;
  initialPadIndex?: number;
  onPlaceOnPad?: (placement: PadPlacement & { dsp_notes: string }) => void;
  // Opened where there is no kit (the library): the hit the engine cut is
  // already indexed, so the last step keeps it there instead of naming a pad.
  keepInLibrary?: boolean;
}

// A dropped file's own path when the page's host gives one, else its
// relative path; nothing when neither is a text.
function droppedPath(e: DragEvent): string | undefined {
  const file = e.dataTransfer?.files?.[0] as (File & { path?: unknown }) | undefined;
  if (!file) return undefined;
  if (typeof file.path === 'string' && file.path !== '') return file.path;
  if (typeof file.webkitRelativePath === 'string' && file.webkitRelativePath !== '') return file.webkitRelativePath;
  return undefined;
}

export function LoopTransientTool(props: LoopTransientToolProps) {
  const tool = useLoopTool(props);
  if (!props.isOpen) return null;
  const { result, audition } = tool;

  const place = () => {
    if (!result) return;
    props.onPlaceOnPad?.(padPlacement(result, tool.pad));
    props.onClose();
  };

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-4"
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        const path = droppedPath(e);
        if (path) void tool.load(path);
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Extract Transient from Loop"
        className="flex max-h-full w-full max-w-4xl flex-col rounded-2xl border border-zinc-700 bg-zinc-950"
      >
        <header className="flex items-start justify-between gap-4 border-b border-zinc-800 p-5">
          <div>
            <h2 className="flex items-center gap-2 text-lg font-semibold">
              Transient Surgical Slicer &amp; Key Auto-Tuner
              <span className="rounded bg-amber-500/20 px-2 py-0.5 text-[10px] text-amber-300">LOOPS &amp; ONE-SHOTS</span>
            </h2>
            <p className="mt-1 text-xs text-zinc-400">
              Browse scanned library sounds • Single-out transient hits • Auto-tune fundamental pitch to project key •{' '}
              {props.keepInLibrary ? 'Keep the hit in your library' : 'Map straight to pad'}
            </p>
          </div>
          <button type="button" title="Close" onClick={props.onClose} className="text-zinc-400">
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </header>

        <div className="flex-1 space-y-5 overflow-y-auto p-5">
          {tool.error !== null && (
            <div role="alert" className="rounded-lg border border-red-500/40 bg-red-500/10 p-3 text-sm text-red-200">
              <strong>Error:</strong> {tool.error}
            </div>
          )}

          <LibraryPicker tool={tool} />
          {tool.loadedPath !== '' && (
            <p className="text-xs text-zinc-400">
              Loaded: <span className="text-zinc-100">{baseName(tool.loadedPath)}</span>
              {tool.hits.length > 0 && <span className="ml-2 text-emerald-300">{hitCount(tool.hits.length)}</span>}
            </p>
          )}

          <TargetCards tool={tool} />
          {tool.target === 'manual' && tool.hits.length > 0 && <SliceGrid tool={tool} />}
          <KeyTuner tool={tool} />
          {!props.keepInLibrary && <DestinationPads tool={tool} />}
        </div>

        <footer className="flex items-center justify-end gap-2 border-t border-zinc-800 p-4">
          {result && (
            <button
              type="button"
              className="mr-auto flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-2 text-sm"
              onClick={() => (audition.playing !== null ? audition.stop() : audition.toggle(result.output_path))}
            >
              {audition.playing !== null ? (
                <Square className="h-4 w-4" aria-hidden="true" />
              ) : (
                <Play className="h-4 w-4" aria-hidden="true" />
              )}
              {audition.playing !== null ? 'Stop Audition' : 'Audition Tuned Hit'}
            </button>
          )}
          <button type="button" className="rounded-lg border border-zinc-700 px-3 py-2 text-sm" onClick={props.onClose}>
            Cancel
          </button>
          <button
            type="button"
            disabled={!result || tool.extracting}
            onClick={place}
            className="flex items-center gap-2 rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black disabled:opacity-50"
          >
            {tool.extracting ? (
              <>
                <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                Extracting &amp; Tuning...
              </>
            ) : props.keepInLibrary ? (
              'Keep Hit in Library'
            ) : (
              `Place on Pad ${tool.pad + 1}`
            )}
          </button>
        </footer>
      </div>
    </div>
  );
}
