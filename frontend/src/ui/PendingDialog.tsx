// A tool dialog whose work has not landed yet: opens, says so, closes.
import { X } from 'lucide-react';
import { ComingSoon } from './ComingSoon';

export function PendingDialog({ isOpen, onClose, title }: { isOpen: boolean; onClose: () => void; title: string }) {
  if (!isOpen) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-6"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label={title} className="relative w-full max-w-xl">
        <button type="button" title="Close" onClick={onClose} className="absolute right-3 top-3 text-zinc-400">
          <X className="h-5 w-5" aria-hidden="true" />
        </button>
        <ComingSoon title={title} />
      </div>
    </div>
  );
}
