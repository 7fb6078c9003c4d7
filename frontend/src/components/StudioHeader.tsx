// The masthead across the top of the studio: the product's mark, the
// language-model status and the way home. The hub dialog joins it later.
import appIconUrl from '../assets/app-icon.png';

export interface StudioHeaderProps {
  connected: boolean;
  apiBaseUrl: string;
  onHome: () => void;
  onSettings: () => void;
  onVisibilityChange: (visible: boolean) => void;
}

export function StudioHeader({ connected, onHome, onSettings }: StudioHeaderProps) {
  return (
    <header
      aria-label="Quillfen product header"
      className="studio-masthead flex h-14 items-center gap-4 border-b border-zinc-800 bg-black/60 px-5"
    >
      <button type="button" aria-label="Tessaloop home" onClick={onHome} className="flex items-center gap-3">
        <img src={appIconUrl} alt="Tessaloop app icon" className="h-8 w-8 rounded-md" />
        <span className="text-sm font-black tracking-[0.25em] text-zinc-100">TESSALOOP</span>
      </button>
      <div className="flex-1" />
      <button
        type="button"
        onClick={onSettings}
        aria-label={`Studio hub, AI ${connected ? 'connected' : 'setup needed'}`}
        className="flex items-center gap-2 rounded-full border border-zinc-700 px-3 py-1 text-[11px] font-semibold tracking-widest text-zinc-300"
      >
        <span className={`h-2 w-2 rounded-full ${connected ? 'bg-emerald-400' : 'bg-zinc-500'}`} />
        STUDIO HUB
      </button>
    </header>
  );
}
