// "Package a collection": convert a folder of kits into MPC expansions with
// live progress, or produce a 4-, 8- or 16-kit pack under one title. Both
// modes share the cover card. A thin view over usePackBuilder; the parts below
// only draw.
import { ArrowLeft, Layers, Package } from 'lucide-react';
import { usePackBuilder } from './usePackBuilder';
import type { BuilderViewProps } from '../../frame/viewProps';
import { DriveSyncPanel } from '../delivery/DriveSyncPanel';
import { ArtworkCard } from './ArtworkCard';
import { BatchPanel } from './BatchPanel';
import { ConvertPanel } from './ConvertPanel';

const TABS = [
  { id: 'convert', label: 'Convert Existing Folders', icon: Layers },
  { id: 'batch', label: '⚡ Multi-Kit Batch Producer (4 / 8 / 16 Kits)', icon: null },
] as const;

export function PackBuilderView({ apiBaseUrl, initialSourcePath, hasActiveKit, onReturnToKit }: BuilderViewProps) {
  const b = usePackBuilder(apiBaseUrl, initialSourcePath);
  return (
    <div className="space-y-5" data-testid="pack-builder">
      {hasActiveKit && onReturnToKit && (
        <section className="flex flex-wrap items-center gap-3 rounded-2xl border border-emerald-700/40 bg-emerald-500/5 p-4 text-sm text-emerald-200">
          <p className="flex-1">Working with your active drum kit. Return to Pellucine anytime to audition or polish pads.</p>
          <button
            type="button"
            onClick={onReturnToKit}
            className="flex items-center gap-1 rounded-lg border border-emerald-600 px-3 py-1.5 text-xs font-semibold"
          >
            <ArrowLeft className="h-3.5 w-3.5" aria-hidden="true" /> Return to Pellucine
          </button>
        </section>
      )}

      <header className="flex flex-wrap items-start gap-3">
        <Package className="mt-1 h-7 w-7 text-emerald-400" aria-hidden="true" />
        <div className="flex-1">
          <h2 className="text-2xl font-bold text-zinc-100">Cratewright</h2>
          <p className="text-xs text-zinc-500" data-testid="suite-names">
            Cratewright is this app&apos;s pack builder; Pellucine is its kit builder.
          </p>
          <p className="text-sm text-zinc-400">
            Batch-convert drum kits, sample packs, and instrument libraries into standalone MPC Expansions with browser
            classification, artwork optimization, and manifest generation.
          </p>
        </div>
        <span className="rounded-full bg-emerald-500/15 px-3 py-1 text-xs font-bold text-emerald-300">MPC OS 3.10 Parity</span>
      </header>

      <DriveSyncPanel apiBaseUrl={apiBaseUrl} kitFolder={b.produced} kitName={b.packTitle} />

      <div role="tablist" aria-label="Builder mode" className="flex flex-wrap gap-2">
        {TABS.map(({ icon: Icon, ...t }) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={b.mode === t.id}
            onClick={() => b.setMode(t.id)}
            className={`flex items-center gap-2 rounded-xl border px-4 py-2 text-sm font-semibold ${
              b.mode === t.id ? 'border-emerald-500 bg-emerald-500/10 text-emerald-200' : 'border-zinc-700 text-zinc-300'
            }`}
          >
            {Icon && <Icon className="h-4 w-4" aria-hidden="true" />}
            {t.label}
          </button>
        ))}
      </div>

      <ArtworkCard card={b.card} mode={b.mode} packTitle={b.packTitle} packProfile={b.packProfile} apiBaseUrl={apiBaseUrl} />

      {b.mode === 'convert' ? <ConvertPanel b={b} /> : <BatchPanel b={b} />}
    </div>
  );
}
