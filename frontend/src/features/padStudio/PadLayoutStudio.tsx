// The pad-layout studio: a full-screen editor of 16-pad, 64-cell layouts,
// opened from the start view, the kit view and the quick builder. The state
// and the engine calls live in padLayoutStudio; the parts are components of
// their own under studio/.
import { useEffect } from 'react';
import type { PadTopographyPreset } from '../../padPresets/presets';
import { usePadLayoutStudio } from './usePadLayoutStudio';
import { CellDetail } from './CellDetail';
import { PadMatrix } from './PadMatrix';
import { PresetSidebar } from './PresetSidebar';
import { QuickInstruments } from './QuickInstruments';
import { StudioTop } from './StudioTop';

export interface PadLayoutStudioProps {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
  onPresetActivated?: (preset: PadTopographyPreset) => void;
  onBrowseLibrary?: () => void;
}

const footerButton = 'rounded-lg border border-zinc-700 px-3 py-1.5 text-sm text-zinc-200';

export function PadLayoutStudio({ isOpen, onClose, apiBaseUrl, onPresetActivated, onBrowseLibrary }: PadLayoutStudioProps) {
  const studio = usePadLayoutStudio(apiBaseUrl, isOpen, onPresetActivated);
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      // Escape in a question asked over the studio answers the question only
      if (e.key === 'Escape' && !document.querySelector('[role="alertdialog"]')) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isOpen, onClose]);
  if (!isOpen) return null;
  const browse = onBrowseLibrary
    ? () => {
        onClose();
        onBrowseLibrary();
      }
    : undefined;
  const isActive = studio.working.id === studio.activeId;
  return (
    <div
      className="fixed inset-0 z-50 flex bg-black/70 p-4"
      data-testid="studio-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label="Pad Topography Preset Studio" className="flex min-h-0 w-full flex-col rounded-2xl border border-zinc-700 bg-[#0d0e13]">
        <StudioTop studio={studio} onClose={onClose} onBrowse={browse} />
        <div className="flex min-h-0 flex-1">
          <PresetSidebar studio={studio} />
          <QuickInstruments studio={studio} />
          <PadMatrix studio={studio} />
          <CellDetail studio={studio} />
        </div>
        <footer className="flex flex-wrap items-center gap-2 border-t border-zinc-800 p-3">
          <button type="button" onClick={() => void studio.activate()} className={`${footerButton} ${isActive ? 'border-emerald-500 text-emerald-300' : ''}`}>
            {isActive ? 'Active Default Layout' : 'Set as Active Default'}
          </button>
          <button type="button" onClick={studio.duplicate} className={footerButton}>
            Duplicate
          </button>
          {!studio.working.is_builtin && (
            <button type="button" onClick={() => void studio.remove()} className={`${footerButton} border-red-500/60 text-red-300`}>
              Delete
            </button>
          )}
          <div className="flex-1" />
          <button type="button" title="Done editing — return to studio or browse sound library" onClick={browse ?? onClose} className={footerButton}>
            {`Done · Exit to ${onBrowseLibrary ? 'Library' : 'Studio'}`}
          </button>
          <button type="button" onClick={() => void studio.save()} className="rounded-lg bg-amber-500 px-4 py-1.5 text-sm font-semibold text-black">
            Save 64-Cell Layout
          </button>
        </footer>
      </div>
    </div>
  );
}
