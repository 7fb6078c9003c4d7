// The card panel's state: the removable drives the engine lists, the chosen
// mount and target folder, and the last copy's result. The drive shown is the
// drive a sync writes to.
import { useCallback, useEffect, useState } from 'react';
import { confirmKitWrite } from '../../ui/notices';
import { selectionAfterScan, shownDrive, syncResult, type RemovableDrive, type SyncResult } from './model';
import { detectDrives, syncToDrive } from './requests';

export type SyncTarget = 'Expansions' | 'Programs';

export function useDriveSync(apiBaseUrl: string, kitFolder: string) {
  const [drives, setDrives] = useState<RemovableDrive[]>([]);
  const [selected, setSelected] = useState('');
  const [subfolder, setSubfolder] = useState<SyncTarget>('Expansions');
  const [scanning, setScanning] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [result, setResult] = useState<SyncResult | null>(null);

  const scan = useCallback(async () => {
    setScanning(true);
    const found = await detectDrives(apiBaseUrl);
    if (found) {
      setDrives(found);
      setSelected((current) => selectionAfterScan(found, current));
    }
    setScanning(false);
  }, [apiBaseUrl]);

  useEffect(() => {
    void scan();
  }, [scan]);

  const sync = async () => {
    if (syncing) return;
    if (!kitFolder) {
      setResult({ status: 'error', message: 'No active kit folder selected to sync.' });
      return;
    }
    if (!selected) {
      setResult({ status: 'error', message: 'Please select a mounted SD card or USB flash drive.' });
      return;
    }
    if (!(await confirmKitWrite({ external: true, destination: selected }))) return;
    setSyncing(true);
    setResult(null);
    setResult(syncResult(await syncToDrive(apiBaseUrl, kitFolder, selected, subfolder)));
    setSyncing(false);
  };

  return { drives, selected, setSelected, shown: shownDrive(drives, selected), subfolder, setSubfolder, scanning, syncing, result, scan, sync };
}

export type DriveSync = ReturnType<typeof useDriveSync>;
