// Step 4 of the quick build: the packaged kit onto an MPC drive, into the
// desktop software's expansions, or into any folder.
import { Loader2 } from 'lucide-react';
import { useState } from 'react';
import { confirmKitWrite } from '../../ui/notices';
import { exportProgramsNote } from './model';
import * as req from './requests';
import type { QuickBuild } from './useQuickBuild';
import { usePlatformWords } from '../../platformWords/usePlatformWords';
import { underHome } from '../../platformWords/words';

type Target = 'hardware' | 'mpc3_desktop' | 'custom';

export function ExportStep({ qb, apiBaseUrl }: { qb: QuickBuild; apiBaseUrl: string }) {
  const kit = qb.kit;
  const [busy, setBusy] = useState(false);
  const words = usePlatformWords(apiBaseUrl);
  const [result, setResult] = useState<{ status: 'success' | 'error'; text: string } | null>(null);
  if (!kit) return null;

  const exportTo = async (target: Target) => {
    setBusy(true);
    setResult(null);
    try {
      let dest: string | null = null;
      if (target === 'custom') {
        dest = await req.pickFolder(apiBaseUrl);
        if (!dest) return;
      }
      const ok = await confirmKitWrite(
        target === 'hardware'
          ? { destination: 'the connected MPC drive or SD card', external: true }
          : target === 'mpc3_desktop'
            ? { destination: 'MPC 3 Desktop (Music / MPC Expansions)' }
            : { destination: dest },
      );
      if (!ok) return;
      const { reply } = await req.exportToMpc(apiBaseUrl, {
        kit_path: kit.output_folder,
        target_type: target,
        ...(target === 'custom' ? { custom_dest: dest } : {}),
      });
      const res = reply.result as { message?: string } | undefined;
      if (reply.status === 'success' && res) setResult({ status: 'success', text: res.message ?? 'Kit successfully exported to MPC!' });
      else setResult({ status: 'error', text: String(reply.message ?? 'Export to MPC failed.') });
    } catch (e) {
      setResult({ status: 'error', text: `Export error: ${e instanceof Error ? e.message : String(e)}` });
    } finally {
      setBusy(false);
    }
  };

  const cards: Array<{ target: Target; badge: string; title: string; text: string; button: string; spinner: boolean }> = [
    {
      target: 'hardware',
      badge: qb.volumes.length > 0 ? `${qb.volumes.length} volume(s) scanned` : 'Hardware SD / USB',
      title: 'MPC Hardware Storage',
      text: 'Installs expansion directly to your connected SD card or USB drive (FAT32/exFAT) into [Drive]/Expansions/.',
      button: 'Export to MPC Hardware',
      spinner: true,
    },
    {
      target: 'mpc3_desktop',
      badge: 'Desktop 3.10',
      title: 'MPC 3 Desktop Software',
      // The engine copies the kit there and starts the MPC 3 application when
      // it is installed; it cannot point the application at the kit.
      text: `Copies the kit into ${underHome(words, 'Music', 'MPC Expansions')} and opens the MPC 3 application when it is installed; find the kit in its Expansions browser.`,
      button: 'Install & Open in MPC 3',
      spinner: true,
    },
    {
      target: 'custom',
      badge: 'Custom Path',
      title: 'Custom Folder / Drive',
      text: 'Choose any destination folder or external backup drive using native file picker.',
      button: 'Choose Custom Folder',
      spinner: false,
    },
  ];
  const button = 'rounded border border-zinc-700 px-3 py-1.5 text-xs disabled:opacity-40';
  const programs = exportProgramsNote(kit);
  return (
    <section className="space-y-3" data-slot="export">
      <h3 className="text-sm font-semibold text-zinc-100">Take your kit to your MPC</h3>
      <p className="text-xs text-zinc-400">
        Your kit is packaged. Listen to the drums before exporting, then choose where you want to send it.
      </p>
      <p className="rounded bg-zinc-900 p-2 text-xs">
        <strong>{programs.title}</strong> {programs.text}{' '}
        <span className="rounded bg-zinc-800 px-1">Live III, XL, One, Live I/II, X, Force, MPC 3</span>
      </p>
      <div className="grid gap-3 md:grid-cols-3">
        {cards.map((c) => (
          <div key={c.target} className="rounded border border-zinc-800 p-3 text-xs" data-target={c.target}>
            <span className="rounded bg-zinc-800 px-1 text-[10px]">{c.badge}</span>
            <p className="mt-1 font-semibold">{c.title}</p>
            <p className="text-zinc-400">{c.text}</p>
            <button type="button" className={`${button} mt-2`} disabled={busy} onClick={() => void exportTo(c.target)}>
              {busy && c.spinner && <Loader2 size={12} className="mr-1 inline animate-spin" aria-hidden="true" />}
              {c.button}
            </button>
          </div>
        ))}
      </div>
      {result && (
        <p role={result.status === 'error' ? 'alert' : 'status'} data-result={result.status} className="text-xs">
          {result.text}
        </p>
      )}
      <div className="rounded border border-zinc-800 p-3 text-xs">
        <p className="font-semibold">Kit Output Overview</p>
        <p>Source Folder: {kit.output_folder}</p>
        <p>XTD Program: {kit.xtd_path}</p>
        <p>Artwork: {kit.artwork_path || 'none'}</p>
        {kit.artwork_note && <p className="text-amber-300">{kit.artwork_note}</p>}
      </div>
      <div className="flex justify-between">
        <button type="button" className={button} onClick={() => qb.setStep(3)}>
          ← Back to Artwork Controls
        </button>
        <button type="button" className={button} onClick={qb.leaveKit}>
          Start New Auto Beat Kit
        </button>
      </div>
    </section>
  );
}
