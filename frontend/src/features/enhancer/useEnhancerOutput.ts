// What the enhancer writes and hands on: the batch, the kit polish, the
// current render sent back with the kit, and the install in MPC 3.
import type { ActiveKit } from '../../frame/types';
import type { SoundRecord } from '../../engine/sound';
import { confirmKitWrite, errorText } from '../../ui/notices';
import { installLine } from '../delivery/model';
import { platformInfo } from '../../platformWords/usePlatformWords';
import { KIT_PADS, batchFolder, folderOf, keptRenderPath, batchOutcome, installFolder, lastComponent, polishOutcome, sendBackItems } from './model';
import * as engine from './requests';
import { str, type EnhancerState } from './enhancerState';

export function useEnhancerBatch(
  apiBaseUrl: string,
  s: EnhancerState,
  kit: { activeKit: ActiveKit | null; onSendToTessaloop: (samples: SoundRecord[], kitName: string) => void; onReturnToKit: () => void },
) {
  const {
    vibe,
    queue,
    setBatchRunning,
    setBatchResult,
    params,
    author,
    kitName,
    template,
    setStatus,
    showOutcome,
    setPolishing,
  } = s;
  const { activeKit, onSendToTessaloop } = kit;
  // --- batch, polish, hand-offs ----------------------------------------------------
  const enhanceAll = async () => {
    setBatchRunning(true);
    setStatus(null);
    setBatchResult(null);
    try {
      const { reply } = await engine.batch(apiBaseUrl, {
        filepaths: queue,
        vibe,
        params,
        author,
        kit_name: kitName,
        naming_template: template,
        output_dir: '',
      });
      if (reply.status === 'success' || reply.status === 'partial' || Array.isArray(reply.failed)) {
        const results = Array.isArray(reply.results) ? (reply.results as Record<string, unknown>[]) : [];
        const count = typeof reply.processed_count === 'number' ? reply.processed_count : results.length;
        const files = results.map((r) => ({ source: str(r.original_path), output: str(r.output_path) }));
        // The folder the files went to, as the files say: the reply echoes
        // the blank folder it was sent.
        const root = (await platformInfo(apiBaseUrl)).outputRoot;
        if (count > 0)
          setBatchResult({
            count,
            folder: str(reply.output_dir).trim() || batchFolder(files.map((f) => f.output), root),
            files,
          });
        showOutcome(batchOutcome(reply, queue.length));
      }
    } catch {
      setStatus('❌ Failed to complete batch enhancement.');
    } finally {
      setBatchRunning(false);
    }
  };

  const polishKit = async () => {
    if (!activeKit?.kitDir || activeKit.samples.length === 0) {
      setStatus('❌ No active kit directory found to polish.');
      return;
    }
    setPolishing(true);
    setStatus(`Mastering all 16 kit samples with ${vibe} DSP polish and updating MPC programs...`);
    try {
      const { ok, reply } = await engine.polishKit(apiBaseUrl, {
        kit_dir: activeKit.kitDir,
        kit_name: activeKit.kitName,
        vibe,
        strict_mono_sub: true,
        samples: activeKit.samples,
        quadrant_samples: activeKit.quadrantSamples,
        target_os: '3.10',
      });
      const outcome = polishOutcome(ok ? reply : { ...reply, status: 'error' }, vibe, activeKit.samples.length, '.xtd program updated on disk.');
      showOutcome(outcome);
      if (outcome.ok) {
        const samples = Array.isArray(reply.selected_samples) ? (reply.selected_samples as SoundRecord[]) : activeKit.samples;
        onSendToTessaloop(samples, activeKit.kitName);
      }
    } catch (e) {
      setStatus(`❌ Error polishing kit: ${errorText(e) ?? 'Network error'}`);
    } finally {
      setPolishing(false);
    }
  };
  return { enhanceAll, polishKit };
}

export function useEnhancerSendBack(
  apiBaseUrl: string,
  s: EnhancerState,
  kit: { activeKit: ActiveKit | null; onSendToTessaloop: (samples: SoundRecord[], kitName: string) => void; onReturnToKit: () => void },
) {
  const { vibe, currentFile, batchResult, before, params, enhancedFile, author, kitName, setStatus } = s;
  const { activeKit, onSendToTessaloop, onReturnToKit } = kit;
  // The file sending back writes: the current render, kept in the engine's
  // enhanced-samples folder (the preview stays in the engine's cache; the
  // producer's own folder gets nothing). Empty when there is none to keep;
  // null when writing it failed.
  const keepRender = async (): Promise<string | null> => {
    if (!enhancedFile || !currentFile || !params || (batchResult?.files.length ?? 0) > 0) return '';
    const target = keptRenderPath((await platformInfo(apiBaseUrl)).outputRoot, currentFile);
    if (!target) {
      setStatus('❌ Could not write the enhanced sample: the engine did not say where its output folder is.');
      return null;
    }
    try {
      const { reply } = await engine.processFile(apiBaseUrl, currentFile, params, false, target);
      const result = reply.result as Record<string, unknown> | undefined;
      if (reply.status === 'success' && result && str(result.output_path)) return str(result.output_path);
      setStatus(`❌ Could not write the enhanced sample: ${str(reply.message) || 'unknown error'}`);
    } catch (e) {
      setStatus(`❌ Could not write the enhanced sample: ${errorText(e) ?? 'Network error'}`);
    }
    return null;
  };

  const sendBack = async () => {
    const kept = await keepRender();
    if (kept === null) return;
    const files = sendBackItems({
      kitSamples: activeKit?.samples ?? [],
      batchFiles: batchResult?.files ?? [],
      enhancedFile: kept,
      currentFile,
      instrument: before?.instrument,
    });
    if (files.length === 0) {
      onReturnToKit();
      return;
    }
    const name = activeKit?.kitName || kitName;
    try {
      await engine.sendHandoff(apiBaseUrl, {
        source_suite: 'Lustrebox',
        target_suite: 'Tessaloop',
        payload_type: 'sample_batch',
        title: `Enhanced ${vibe} Samples (${files.length})`,
        author,
        kit_name: name,
        vibe,
        files,
      });
    } catch (e) {
      console.error('Handoff non-fatal:', e);
    }
    // A kept sound that found no free pad is named, never silently dropped.
    const left = kept && !files.some((f) => f.filepath === kept) ? ` ${lastComponent(kept)} is on no pad: all ${KIT_PADS} pads are taken. It was kept in ${folderOf(kept)}.` : '';
    setStatus(`✨ Sent ${files.length} sample(s) back with the kit to Tessaloop!${left}`);
    onSendToTessaloop(files, name);
  };

  const directToMpc = async () => {
    // The preview lives in the engine's cache: never the folder to install.
    const folder = installFolder(activeKit?.kitDir ?? '', '', currentFile);
    if (!folder) {
      setStatus('❌ No kit directory available to install in MPC 3.');
      return;
    }
    if (!(await confirmKitWrite({ destination: 'MPC 3 Desktop (Music / MPC Expansions)' }))) return;
    try {
      const { ok, reply } = await engine.sendToMpc3(apiBaseUrl, folder);
      setStatus(installLine({ ok, body: reply as Record<string, unknown> }, folder.split('/').pop() ?? folder));
    } catch {
      setStatus('❌ Error connecting to MPC 3 handoff.');
    }
  };
  return { sendBack, directToMpc };
}
