// The loop chopper's button: a click opens the audio file dialog, a dropped
// loop is chopped as it is.
import { Loader2, Scissors } from 'lucide-react';
import type { QuickBuild } from './useQuickBuild';

export function LoopChopButton({ qb }: { qb: QuickBuild }) {
  return (
    <button
      type="button"
      disabled={qb.chopping || qb.building}
      onClick={() => void qb.chopFromDialog()}
      onDragOver={(e) => {
        e.preventDefault();
        qb.setLoopDrag(true);
      }}
      onDragLeave={() => qb.setLoopDrag(false)}
      onDrop={(e) => {
        e.preventDefault();
        void qb.chopDropped(e.dataTransfer.files);
      }}
      className={`flex items-center gap-1 rounded border px-3 py-2 text-xs disabled:opacity-50 ${qb.loopDrag ? 'border-amber-400 bg-amber-500/20' : 'border-zinc-600'}`}
    >
      {qb.chopping ? <Loader2 size={14} className="animate-spin" /> : <Scissors size={14} />}
      {qb.chopping
        ? 'Slicing Loop to 16 Pads...'
        : qb.loopDrag
          ? 'Drop Breakbeat Loop Here to Chop'
          : 'Chop a Breakbeat Loop (or Drop Here)'}
    </button>
  );
}
