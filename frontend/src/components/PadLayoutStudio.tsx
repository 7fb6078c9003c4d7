// The pad-layout studio, opened from the start view and the kit view. Until
// the full editor lands this is a dialog that says so, with the exact
// properties its hosts pass.
import { useEffect } from 'react';
import { X } from 'lucide-react';
import type { PadTopographyPreset } from '../padPresets/presets';
import { ComingSoon } from './ComingSoon';

export interface PadLayoutStudioProps {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
  onPresetActivated?: (preset: PadTopographyPreset) => void;
  onBrowseLibrary?: () => void;
}

export function PadLayoutStudio({ isOpen, onClose }: PadLayoutStudioProps) {
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isOpen, onClose]);
  if (!isOpen) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-6"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label="Pad Topography Preset Studio" className="relative w-full max-w-2xl">
        <button type="button" title="Close (Esc)" onClick={onClose} className="absolute right-3 top-3 text-zinc-400">
          <X className="h-5 w-5" aria-hidden="true" />
        </button>
        <ComingSoon title="Pad Topography Preset Studio" />
      </div>
    </div>
  );
}
