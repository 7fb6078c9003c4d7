// One pad of the audition rack: a click plays it, its regenerate button asks
// the library for another sound, and an audio file dropped on it replaces it.
import { RefreshCw, Scissors } from 'lucide-react';
import { padFamily, type KitEntry } from './model';
import { BreakableName } from '../../ui/BreakableName';

const FAMILY_COLOURS: Record<string, string> = {
  kick: 'border-rose-600',
  snare: 'border-amber-500',
  clap: 'border-orange-500',
  bass: 'border-violet-500',
  hat: 'border-cyan-500',
  cymbal: 'border-sky-500',
  vocal: 'border-pink-500',
  perc: 'border-emerald-600',
};

export interface PadCardProps {
  entry: KitEntry;
  position: number;
  playing: boolean;
  selected: boolean;
  dragOver: boolean;
  replacing: boolean;
  replaceBusy: boolean;
  onPlay: () => void;
  onReplace: () => void;
  onExtract: () => void;
  onDragOver: () => void;
  onDragLeave: () => void;
  onDrop: (files: FileList) => void;
}

export function PadCard(p: PadCardProps) {
  const number = (p.entry.pad_index ?? p.position) + 1;
  const family = padFamily(p.entry.instrument_category);
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="quick-pad"
      data-pad={number}
      data-family={family}
      data-playing={p.playing || undefined}
      data-selected={p.selected || undefined}
      onClick={p.onPlay}
      onKeyDown={(e) => {
        if (e.key === 'Enter') p.onPlay();
      }}
      onDragOver={(e) => {
        e.preventDefault();
        p.onDragOver();
      }}
      onDragLeave={p.onDragLeave}
      onDrop={(e) => {
        e.preventDefault();
        p.onDrop(e.dataTransfer.files);
      }}
      className={`group relative rounded-lg border-2 p-2 text-left text-xs ${FAMILY_COLOURS[family]} ${
        p.dragOver ? 'bg-amber-500/20' : p.playing ? 'bg-emerald-500/20' : p.selected ? 'bg-zinc-800' : 'bg-zinc-900'
      }`}
    >
      <div className="flex items-center justify-between">
        <span className="font-bold text-zinc-300">PAD {number}</span>
        <button
          type="button"
          aria-label={`Regenerate pad ${number}`}
          title="Regenerate this pad while the groove keeps playing"
          disabled={p.replaceBusy}
          onClick={(e) => {
            e.stopPropagation();
            p.onReplace();
          }}
          className="rounded p-0.5 disabled:opacity-40"
        >
          <RefreshCw size={12} className={p.replacing ? 'animate-spin' : ''} />
        </button>
        <button
          type="button"
          title="Extract transient from loop for this pad"
          onClick={(e) => {
            e.stopPropagation();
            p.onExtract();
          }}
          className="hidden rounded p-0.5 group-hover:block"
        >
          <Scissors size={12} />
        </button>
      </div>
      {p.dragOver ? (
        <>
          <div className="text-amber-300">DROP FILE</div>
          <div className="font-semibold">Replace &amp; Enhance</div>
          <div className="text-[10px] text-zinc-400">Drop audio to apply DSP polish</div>
          <div className="mt-1 text-[10px]">RELEASE</div>
        </>
      ) : (
        <>
          <div className="text-zinc-400">{p.entry.instrument_category}</div>
          {/* Wrapped, never cut: a pad's name and what its polish did are read whole. */}
          <div className="break-words font-semibold text-zinc-100">
            <BreakableName name={p.entry.name ?? ''} />
          </div>
          <div className="break-words text-[10px] text-zinc-500" data-testid="pad-notes">
            {p.entry.dsp_notes}
          </div>
          <div className="mt-1 text-[10px] text-zinc-500">{p.playing ? 'PLAYING...' : 'TAP TO HEAR'}</div>
        </>
      )}
    </div>
  );
}
