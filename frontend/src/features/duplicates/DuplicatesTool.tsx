// The duplicates tool: byte copies, same-name copies and acoustic twins among
// the library or the kit's pads, each duplicate swapped, removed, kept or
// re-voiced with a tweak vibe. In kit mode a swap or an applied variation is
// handed back for the duplicate's pad.
import { CheckCircle2, Loader2, RotateCw, X } from 'lucide-react';
import type { SoundRecord } from '../../engine/sound';
import type { PadReplacement } from './model';
import { useDuplicatesTool } from './useDuplicatesTool';
import { GroupCard } from './GroupCard';

export interface DuplicatesToolProps {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
  mode?: 'library' | 'kit';
  kitSamples?: SoundRecord[];
  onKitSampleReplaced?: (padIndex: number, replacement: PadReplacement) => void;
  onLibraryRefreshed?: () => void;
}

const grouped = (n: number) => n.toLocaleString();

function Tile({ label, value }: { label: string; value: number }) {
  return (
    <div className="rounded-xl border border-zinc-800 bg-zinc-900 p-3">
      <p className="text-[10px] uppercase text-zinc-500">{label}</p>
      <p className="text-xl font-semibold">{grouped(value)}</p>
    </div>
  );
}

export function DuplicatesTool(props: DuplicatesToolProps) {
  const tool = useDuplicatesTool(props);
  if (!props.isOpen) return null;
  const { report } = tool;
  const close = () => {
    tool.audition.stop();
    props.onClose();
  };
  const found = report?.total_duplicates_found ?? 0;

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Audit Duplicates & Re-Vibe"
        className="flex max-h-full w-full max-w-4xl flex-col rounded-2xl border border-zinc-700 bg-zinc-950"
      >
        <header className="flex items-start justify-between gap-4 border-b border-zinc-800 p-5">
          <div>
            <h2 className="flex items-center gap-2 text-lg font-semibold">
              Duplicate Sound Detective &amp; Re-Viber
              <span className="rounded bg-purple-500/20 px-2 py-0.5 text-[10px] text-purple-200">
                {tool.kitMode ? 'KIT PAD AUDIT' : 'LIBRARY AUDIT'}
              </span>
            </h2>
            <p className="mt-1 text-xs text-zinc-400">
              Detects identical files and acoustic twins, grouping them and letting you tweak duplicates into distinct new vibes
            </p>
          </div>
          <div className="flex items-center gap-2">
            <button
              type="button"
              disabled={tool.scanning}
              onClick={() => void tool.scan()}
              className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-1.5 text-xs disabled:opacity-50"
            >
              <RotateCw className={`h-3.5 w-3.5 ${tool.scanning ? 'animate-spin' : ''}`} aria-hidden="true" />
              {tool.scanning ? 'Scanning...' : 'Re-scan'}
            </button>
            <button type="button" title="Close" onClick={close} className="text-zinc-400">
              <X className="h-5 w-5" aria-hidden="true" />
            </button>
          </div>
        </header>

        <div className="flex-1 space-y-4 overflow-y-auto p-5">
          {report && (
            <div className="grid grid-cols-3 gap-3">
              <Tile label="Samples Scanned" value={report.total_scanned} />
              <Tile label="Duplicate Groups" value={report.duplicate_groups_count} />
              <Tile label="Redundant Copies" value={report.total_duplicates_found} />
            </div>
          )}
          {tool.scanning ? (
            <p className="flex items-center justify-center gap-2 p-8 text-sm text-zinc-400">
              <Loader2 className="h-5 w-5 animate-spin" aria-hidden="true" />
              Acoustically comparing waveforms, spectral brightness, notes, and file hashes...
            </p>
          ) : (
            report && (
              <>
                {report.groups.length === 0 && (
                  <div className="flex flex-col items-center gap-2 p-8 text-center">
                    <CheckCircle2 className="h-8 w-8 text-emerald-400" aria-hidden="true" />
                    <p className="font-semibold">Zero Duplicate Sounds Detected!</p>
                    <p className="text-sm text-zinc-400">
                      {`Every sound ${tool.kitMode ? 'in your active kit' : 'in your library'} is completely unique with distinct acoustic timbre and frequency footprint.`}
                    </p>
                  </div>
                )}
                {report.groups.map((g, i) => (
                  <GroupCard key={g.group_id} tool={tool} group={g} number={i + 1} />
                ))}
              </>
            )
          )}
        </div>

        <footer className="flex items-center justify-between border-t border-zinc-800 p-4">
          <span className="text-xs text-zinc-400">
            {found !== 0 ? `${found} redundant duplicate sounds discovered` : 'All sounds unique'}
          </span>
          <button type="button" onClick={close} className="rounded-lg bg-zinc-100 px-4 py-2 text-sm font-semibold text-black">
            Done
          </button>
        </footer>
      </div>
    </div>
  );
}
