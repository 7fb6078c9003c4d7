// Below the pad grid: where the finished kit goes. The polishing card comes
// from the kit view; the hand-off cards, the MPC, desktop and Downloads
// buttons with their line, and the card panel are the delivery actions.
import type { ReactNode } from 'react';
import { Download, Layers, Loader2, Package, RotateCcw, Rocket, Upload } from 'lucide-react';
import type { KitSession } from '../../kitSession/session';
import type { Delivery } from './useDelivery';
import { UPLOAD_BUTTON_TITLE, UPLOAD_CHECK_NOTE } from './model';
import { DriveSyncPanel } from './DriveSyncPanel';
import { usePlatformWords } from '../../platformWords/usePlatformWords';
import { underHome } from '../../platformWords/words';

export interface FinishingPanelProps {
  apiBaseUrl: string;
  kit: KitSession;
  delivery: Delivery;
  polishCard: ReactNode;
  onReroll: () => void;
}

const card = 'rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5';
const button = 'flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-2 text-sm disabled:opacity-50';

export function UploadResultBox({ delivery }: { delivery: Delivery }) {
  const result = delivery.upload;
  if (!result) return null;
  const ok = result.status === 'success';
  return (
    <p
      role="status"
      data-testid="upload-result"
      data-status={ok ? 'success' : 'error'}
      className={`rounded-xl border px-4 py-2 text-sm ${
        ok ? 'border-emerald-500/40 bg-emerald-500/10 text-emerald-200' : 'border-red-500/40 bg-red-500/10 text-red-200'
      }`}
    >
      {result.message}
      <span className="mt-1 block text-xs text-zinc-300" data-testid="upload-check-note">
        {UPLOAD_CHECK_NOTE}
      </span>
    </p>
  );
}

export function FinishingPanel({ apiBaseUrl, kit, delivery, polishCard, onReroll }: FinishingPanelProps) {
  const words = usePlatformWords(apiBaseUrl);
  const hasFolder = delivery.folder !== '';
  const hasPads = Array.isArray(kit.selected_samples) && kit.selected_samples.length > 0;
  return (
    <section className="space-y-4" data-testid="finishing-panel" aria-label="Suite Handoff & Sound Finishing">
      <div>
        <h3 className="flex flex-wrap items-center gap-2 text-lg font-bold text-zinc-50">
          Suite Handoff &amp; Sound Finishing
          {kit.is_polished === true && (
            <span className="rounded bg-emerald-500/20 px-2 py-0.5 text-xs font-semibold text-emerald-300">
              {`✨ Polished (${kit.polished_vibe || 'DSP Mastered'})`}
            </span>
          )}
        </h3>
        <p className="text-sm text-zinc-400">
          Each suite has a job: polish samples in-place, hand off to deep audio mastering, or hand off to package an MPC Live 3
          collection.
        </p>
      </div>

      <div className="grid gap-4 md:grid-cols-3">
        {polishCard}
        <div className={card}>
          <p className="flex items-center gap-2 font-semibold text-zinc-100">
            <Layers className="h-4 w-4 text-sky-400" aria-hidden="true" />
            Hand Off to Polish Suite
          </p>
          <p className="mt-1 text-sm text-zinc-400">
            Opens the kit in Lustrebox, this app&apos;s sample polisher. Once polished, send it back directly to update your
            pads.
          </p>
          <button
            type="button"
            disabled={!hasPads || !hasFolder}
            onClick={() => void delivery.handoffToEnhancer()}
            className={`mt-3 ${button}`}
          >
            Hand Off to Enhancer Suite
          </button>
        </div>
        <div className={card}>
          <p className="flex items-center gap-2 font-semibold text-zinc-100">
            <Package className="h-4 w-4 text-amber-400" aria-hidden="true" />
            Package a Collection
          </p>
          <p className="mt-1 text-sm text-zinc-400">
            Opens the kit in Cratewright, this app&apos;s pack builder, to package it into a standalone expansion collection
            with artwork and browser tagging.
          </p>
          <button type="button" disabled={!hasFolder} onClick={() => void delivery.handoffToBuilder()} className={`mt-3 ${button}`}>
            Hand Off to Package Collection
          </button>
        </div>
      </div>

      <div className={card}>
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            title={UPLOAD_BUTTON_TITLE}
            disabled={!hasFolder || delivery.uploading}
            onClick={() => void delivery.uploadToMpc()}
            className={button}
          >
            {delivery.uploading ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Upload className="h-4 w-4" aria-hidden="true" />}
            Upload to MPC Live 3 Pads
          </button>
          <button
            type="button"
            title={`Install kit directly into ${underHome(words, 'Music', 'MPC Expansions')} and open MPC 3 where it is installed`}
            disabled={!hasFolder || delivery.installing}
            onClick={() => void delivery.installToDesktop()}
            className={button}
          >
            {delivery.installing ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Rocket className="h-4 w-4" aria-hidden="true" />}
            1-Click to MPC 3 Desktop
          </button>
          <button
            type="button"
            title={`Save kit folder and .zip archive directly into your ${underHome(words, 'Downloads')} folder`}
            disabled={!hasFolder || delivery.downloading}
            onClick={() => void delivery.download()}
            className={button}
          >
            <Download className="h-4 w-4" aria-hidden="true" />
            {delivery.downloading ? 'Saving to Downloads...' : 'Download Kit (to ~/Downloads)'}
          </button>
          <button type="button" onClick={onReroll} className={button}>
            <RotateCcw className="h-4 w-4" aria-hidden="true" />
            Re-roll Kit
          </button>
          <button type="button" onClick={() => void delivery.createAnother()} className={button}>
            Create Another Kit
          </button>
        </div>
        {delivery.message && (
          <p role="status" data-testid="delivery-message" className="mt-3 wrap-anywhere text-sm text-zinc-200">
            {delivery.message}
          </p>
        )}
      </div>

      {hasFolder && <DriveSyncPanel apiBaseUrl={apiBaseUrl} kitFolder={delivery.folder} kitName={kit.kit_name || 'My_DED_Ovo'} />}
    </section>
  );
}
