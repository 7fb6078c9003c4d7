// Where the sounds come from: the library (with its statistics) or folders
// scanned now, one after another. Holds step 1's state and its engine calls.
import { useEffect, useState } from 'react';
import type { SoundRecord } from '../../engine/sound';
import {
  fetchLibrarySamples,
  fetchLibraryStats,
  pickSourceFolder,
  scanFolder,
  scanOutcome,
  type FolderScan,
  type LibraryStats,
  type ScanSummary,
} from './requests';

export interface SoundSource {
  folders: string[];
  folderInput: string;
  folderMessage: string;
  picking: boolean;
  scanning: boolean;
  scanned: SoundRecord[];
  summary: ScanSummary | null;
  stats: LibraryStats | null;
  statsLoading: boolean;
  useLibrary: boolean;
  // the sound chosen in step 2 to carry the key; shown and kept while the
  // view lives (the engine's request has no field for it)
  baseline: string;
  setBaseline: (path: string) => void;
  setFolderInput: (text: string) => void;
  addFolder: () => void;
  removeFolder: (path: string) => void;
  clearFolders: () => void;
  toggleLibrary: () => void;
  browseFolder: () => Promise<void>;
  // both resolve to whether step 2 may open
  continueWithLibrary: () => Promise<boolean>;
  scanFolders: () => Promise<boolean>;
}

export function useSoundSource(apiBaseUrl: string): SoundSource {
  const [folders, setFolders] = useState<string[]>([]);
  const [folderInput, setFolderInput] = useState('');
  const [folderMessage, setFolderMessage] = useState('');
  const [picking, setPicking] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [scanned, setScanned] = useState<SoundRecord[]>([]);
  const [summary, setSummary] = useState<ScanSummary | null>(null);
  const [stats, setStats] = useState<LibraryStats | null>(null);
  const [statsLoading, setStatsLoading] = useState(false);
  const [useLibrary, setUseLibrary] = useState(false);
  const [baseline, setBaseline] = useState('');

  // A library with sounds opens in library mode; failures leave folder mode.
  useEffect(() => {
    let alive = true;
    setStatsLoading(true);
    fetchLibraryStats(apiBaseUrl)
      .then((next) => {
        if (!alive) return;
        setStats(next);
        if (next.total_sounds > 0) setUseLibrary(true);
      })
      .catch(() => undefined)
      .finally(() => {
        if (alive) setStatsLoading(false);
      });
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);

  const addFolder = () => {
    const path = folderInput.trim();
    if (path === '' || folders.includes(path)) return;
    setFolders((f) => [...f, path]);
    setFolderInput('');
    setFolderMessage('');
  };

  const browseFolder = async () => {
    setFolderMessage('');
    setPicking(true);
    const picked = await pickSourceFolder(apiBaseUrl);
    if (picked.message) setFolderMessage(picked.message);
    const folder = picked.folder;
    if (folder) setFolders((f) => (f.includes(folder) ? f : [...f, folder]));
    setPicking(false);
  };

  const continueWithLibrary = async () => {
    setUseLibrary(true);
    setScanning(true);
    setSummary(null);
    try {
      const samples = await fetchLibrarySamples(apiBaseUrl);
      if (samples) setScanned(samples);
    } catch {
      // step 2 opens either way
    }
    setSummary({ totalFolders: 1, successfulFolders: 1, failedFolders: 0, uniqueSamples: stats?.total_sounds ?? 0 });
    setScanning(false);
    return true;
  };

  const scanFolders = async () => {
    setScanning(true);
    setUseLibrary(false);
    setFolderMessage('');
    setSummary(null);
    setScanned([]);
    try {
      const scans: FolderScan[] = [];
      for (const folder of folders) scans.push(await scanFolder(apiBaseUrl, folder));
      const outcome = scanOutcome(scans);
      setFolderMessage(outcome.message);
      if (!outcome.summary) return false;
      setScanned(outcome.samples);
      setSummary(outcome.summary);
      return true;
    } catch {
      setFolderMessage('Failed to connect to backend scanner.');
      return false;
    } finally {
      setScanning(false);
    }
  };

  return {
    folders,
    folderInput,
    folderMessage,
    picking,
    scanning,
    scanned,
    summary,
    stats,
    statsLoading,
    useLibrary,
    baseline,
    setBaseline,
    setFolderInput,
    addFolder,
    removeFolder: (path) => setFolders((list) => list.filter((x) => x !== path)),
    clearFolders: () => setFolders([]),
    toggleLibrary: () => setUseLibrary((u) => !u),
    browseFolder,
    continueWithLibrary,
    scanFolders,
  };
}
