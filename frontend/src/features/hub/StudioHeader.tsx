// The masthead across the top of the studio and the hub dialog it opens. The
// masthead slides away three seconds after the studio opens and comes back
// with its pill; the hub shows what the product is, the agent manifest's
// counts and the update panel, which stays mounted with it throughout.
import { useEffect, useState } from 'react';
import { CheckCircle2, ChevronDown, ChevronUp, Download, X } from 'lucide-react';
import appIconUrl from '../../assets/app-icon.png';
import emblemUrl from '../../assets/quillfen-emblem.png';
import { BRANDING } from '../../shellConfig';
import { capabilitiesLine, fetchAgentManifest, type AgentManifest } from './manifest';
import { UpdatePanel } from './UpdatePanel';

export const MASTHEAD_HIDE_MS = 3000;

export interface StudioHeaderProps {
  connected: boolean;
  apiBaseUrl: string;
  onHome: () => void;
  onSettings: () => void;
  onVisibilityChange: (visible: boolean) => void;
}

type HubTab = 'about' | 'updates' | null;

export function StudioHeader({ connected, apiBaseUrl, onHome, onSettings, onVisibilityChange }: StudioHeaderProps) {
  const [tab, setTab] = useState<HubTab>(null);
  const [manifest, setManifest] = useState<AgentManifest | null>(null);
  const [visible, setVisible] = useState(true);
  const maker = BRANDING.manufacturer.toUpperCase();

  const show = (v: boolean) => {
    setVisible(v);
    onVisibilityChange(v);
  };

  useEffect(() => {
    const t = setTimeout(() => {
      setVisible(false);
      onVisibilityChange(false);
    }, MASTHEAD_HIDE_MS);
    return () => clearTimeout(t);
    // the timer runs once, from the moment the hub mounts
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (tab !== 'about') return;
    const abort = new AbortController();
    void fetchAgentManifest(apiBaseUrl, abort.signal).then((m) => {
      if (!abort.signal.aborted && m !== undefined) setManifest(m);
    });
    return () => abort.abort();
  }, [tab, apiBaseUrl]);

  useEffect(() => {
    if (!tab) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setTab(null);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [tab]);

  return (
    <>
      {visible ? (
        <header
          aria-label={`${BRANDING.manufacturer} product header`}
          className="studio-masthead flex h-14 items-center gap-4 border-b border-zinc-800 px-5"
        >
          <button type="button" title={`About ${BRANDING.manufacturer}`} onClick={() => setTab('about')} className="flex items-center gap-2">
            <img src={emblemUrl} alt={`${BRANDING.manufacturer} manufacturer logo`} className="h-7 w-7" />
            <span className="text-left leading-tight">
              <span className="block text-[11px] font-black tracking-[0.2em] text-zinc-100">{maker}</span>
              <span className="block text-[9px] tracking-[0.2em] text-zinc-500">PRODUCTION TOOLS</span>
            </span>
          </button>
          <button type="button" aria-label="Tessaloop home" onClick={onHome} className="flex items-center gap-3">
            <img src={appIconUrl} alt="Tessaloop app icon" className="h-8 w-8 rounded-md" />
            <span className="text-left leading-tight">
              <span className="block text-sm font-black tracking-[0.25em] text-zinc-100">TESSALOOP</span>
              <span className="block text-[10px] text-zinc-500">{BRANDING.tagline}</span>
            </span>
          </button>
          <div className="flex-1" />
          <button
            type="button"
            onClick={() => setTab('about')}
            aria-label={`Studio hub, AI ${connected ? 'connected' : 'setup needed'}`}
            className="flex items-center gap-2 rounded-full border border-zinc-700 px-3 py-1 text-[11px] font-semibold tracking-widest text-zinc-300"
          >
            <span className={`h-2 w-2 rounded-full ${connected ? 'bg-emerald-400' : 'bg-zinc-500'}`} />
            STUDIO HUB
          </button>
          <button
            type="button"
            onClick={() => setTab('updates')}
            className="flex items-center gap-1.5 text-[11px] font-semibold tracking-widest text-zinc-300"
          >
            <Download className="h-4 w-4" aria-hidden="true" />
            CHECK FOR UPDATES
          </button>
          <button type="button" title="Hide Header (Maximize screen space)" onClick={() => show(false)} className="text-zinc-400">
            <ChevronUp className="h-4 w-4" aria-hidden="true" />
          </button>
        </header>
      ) : (
        // A row of its own above the frame, so the pill never covers a title
        // or a chip; its hint is drawn by the page and goes with the pill
        // (a native tooltip could outlive the element under the pointer).
        <div className="studio-pill-row sticky top-0 z-40 flex h-6 justify-center border-b border-zinc-900 bg-[#0b0c10]">
          <button
            type="button"
            aria-label={`Show ${BRANDING.manufacturer} Header & Updates`}
            onClick={() => show(true)}
            className="group relative flex items-center gap-1.5 rounded-b-lg border border-t-0 border-zinc-700 bg-black/80 px-3 text-[10px] font-bold tracking-[0.2em] text-zinc-300"
          >
            <img src={emblemUrl} alt="" className="h-3.5 w-3.5" />
            {maker}
            <ChevronDown className="h-3 w-3" aria-hidden="true" />
            <span
              aria-hidden="true"
              className="pointer-events-none absolute left-1/2 top-full z-50 mt-1 hidden -translate-x-1/2 whitespace-nowrap rounded bg-zinc-800 px-2 py-1 text-[10px] font-normal tracking-normal text-zinc-100 group-hover:block group-focus-visible:block"
            >
              {`Show ${BRANDING.manufacturer} Header & Updates`}
            </span>
          </button>
        </div>
      )}

      <div
        className={tab ? 'fixed inset-0 z-50 flex items-center justify-center bg-black/75 p-6' : 'hidden'}
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) setTab(null);
        }}
      >
        <div
          role={tab ? 'dialog' : undefined}
          aria-modal={tab ? true : undefined}
          aria-label="Studio hub"
          className="relative w-full max-w-lg space-y-4 rounded-2xl border border-zinc-700 bg-zinc-950 p-6 text-zinc-200"
        >
          <button type="button" aria-label="Close studio hub" onClick={() => setTab(null)} className="absolute right-4 top-4 text-zinc-400">
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
          <img src={emblemUrl} alt={`${BRANDING.manufacturer} — Production Tools`} className="h-10 w-10" />
          <div className="text-[10px] font-bold tracking-[0.3em] text-zinc-500">{maker}</div>
          <h2 className="text-xl font-bold">{tab === 'updates' ? 'Keep your studio current.' : BRANDING.tagline}</h2>
          <div role="group" aria-label="Studio information" className="flex gap-2">
            {(['about', 'updates'] as const).map((t) => (
              <button
                key={t}
                type="button"
                aria-pressed={tab === t}
                onClick={() => setTab(t)}
                className={`rounded-full px-3 py-1 text-xs font-semibold ${tab === t ? 'bg-zinc-100 text-black' : 'bg-zinc-800'}`}
              >
                {t === 'about' ? 'About' : 'Updates'}
              </button>
            ))}
          </div>
          {tab === 'about' && (
            <div className="space-y-3 text-sm">
              <p>
                Tessaloop brings your sample collection, kit building, and sound finishing into one studio. Designed by
                Quillfen.
              </p>
              <p className="flex items-center gap-1.5">
                <CheckCircle2 className="h-4 w-4 text-emerald-400" aria-hidden="true" />
                Version {BRANDING.version}
              </p>
              <button
                type="button"
                onClick={() => {
                  setTab(null);
                  onSettings();
                }}
                className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-1.5 text-xs"
              >
                <span className={`h-2 w-2 rounded-full ${connected ? 'animate-pulse bg-emerald-400' : 'bg-zinc-500'}`} />
                {connected ? 'AI connected' : 'Set up your AI'}
              </button>
              {manifest && <p data-testid="hub-capabilities" className="text-xs text-zinc-400">{capabilitiesLine(manifest)}</p>}
            </div>
          )}
          {tab === 'updates' && (
            <p className="text-sm">
              Installed version <strong>{BRANDING.version}</strong>
            </p>
          )}
          <UpdatePanel hidden={tab !== 'updates'} />
        </div>
      </div>
    </>
  );
}
