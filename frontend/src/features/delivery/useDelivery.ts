// The kit view's delivery state: the two sibling-suite hand-offs, the MPC
// upload check with its result box, the desktop install and the Downloads
// copy with their one message line. Writes to the desktop software's folder
// are confirmed first; a declined question does nothing. The upload check
// writes nothing and asks nothing.
import { useState } from 'react';
import type { ActiveKit } from '../../frame/types';
import type { KitSession } from '../../kitSession/session';
import { askConfirmation, confirmKitWrite } from '../../ui/notices';
import {
  builderHandoff,
  deliveryKitName,
  deliveryVibe,
  downloadLine,
  enhancerHandoff,
  installLine,
  kitFolder,
  kitPads,
  kitZones,
  siblingListening,
  uploadResult,
  type HandoffRecord,
  type UploadResult,
} from './model';
import { checkUpload, downloadKit, fetchSuites, installInDesktop, sendHandoff } from './requests';

export interface DeliveryInputs {
  apiBaseUrl: string;
  kit: KitSession;
  direction: string;
  onHandoffToEnhancer?: (kit: ActiveKit) => void;
  onHandoffToBuilder?: (folder: string, name: string) => void;
  onCreateAnother: () => void;
}

export function useDelivery(inputs: DeliveryInputs) {
  const { apiBaseUrl, kit, direction } = inputs;
  const [uploading, setUploading] = useState(false);
  const [upload, setUpload] = useState<UploadResult | null>(null);
  const [installing, setInstalling] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [message, setMessage] = useState('');
  const folder = kitFolder(kit);
  const kitName = deliveryKitName(kit);

  // The view switch happens whether or not the bus took the record.
  const notifyBus = async (handoff: HandoffRecord) => {
    const outcome = await sendHandoff(apiBaseUrl, handoff);
    if ('thrown' in outcome) console.warn('Handoff bus notification non-fatal:', outcome.thrown);
    else if (!outcome.ok || outcome.body.status !== 'success') console.warn('Handoff bus notification non-fatal:', outcome.body);
  };

  const handoffToEnhancer = async () => {
    if (kitPads(kit).length === 0 || !folder) return;
    // The kit opens in this studio's own enhancer view; a record on the bus
    // is written only for a sibling application that is there to read it.
    const handoff = enhancerHandoff(kit, direction);
    if (siblingListening(await fetchSuites(apiBaseUrl), handoff.target_suite)) await notifyBus(handoff);
    inputs.onHandoffToEnhancer?.({
      kitName,
      kitDir: folder,
      vibe: deliveryVibe(direction),
      samples: kitPads(kit),
      quadrantSamples: kitZones(kit),
    });
  };

  const handoffToBuilder = async () => {
    if (!folder) return;
    await notifyBus(builderHandoff(kit));
    inputs.onHandoffToBuilder?.(folder, kitName);
  };

  const uploadToMpc = async () => {
    // Only a check: nothing is written, so there is nothing to confirm.
    if (!folder || uploading) return;
    setUploading(true);
    setUpload(null);
    setUpload(uploadResult(await checkUpload(apiBaseUrl, folder)));
    setUploading(false);
  };

  const installToDesktop = async () => {
    if (!folder || installing) return;
    if (!(await confirmKitWrite({ destination: 'MPC 3 Desktop (Music / MPC Expansions)' }))) return;
    setInstalling(true);
    setMessage('');
    setMessage(installLine(await installInDesktop(apiBaseUrl, folder), kitName));
    setInstalling(false);
  };

  const download = async () => {
    if (!folder || downloading) return;
    setDownloading(true);
    setMessage('');
    setMessage(downloadLine(await downloadKit(apiBaseUrl, folder), kit.kit_name));
    setDownloading(false);
  };

  const createAnother = async () => {
    const yes = await askConfirmation('Start another kit direction? Your current kit stays saved in session history.', {
      confirmLabel: 'Start new direction',
    });
    if (!yes) return;
    setUpload(null);
    inputs.onCreateAnother();
  };

  return {
    folder,
    uploading,
    upload,
    installing,
    downloading,
    message,
    handoffToEnhancer,
    handoffToBuilder,
    uploadToMpc,
    installToDesktop,
    download,
    createAnother,
  };
}

export type Delivery = ReturnType<typeof useDelivery>;
