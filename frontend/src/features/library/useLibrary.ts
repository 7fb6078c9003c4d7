// The library view's state and its engine calls: statistics (the latest reply
// wins), adding, removing, resuming and rescanning folders, clearing the usage
// history and the confirmed wipe. Results land in the view's banner.
import { useCallback, useEffect, useState } from 'react';
import { askConfirmation } from '../../ui/notices';
import type { LibraryStats } from './model';
import * as api from './requests';
import { useBanner } from './useBanner';
import { useLatest } from '../../ui/useLatest';

export const WIPE_QUESTION =
  'Wipe the whole library? This deletes all scanned sounds, folders and cached data. Your audio files on disk are not touched.';

export function useLibrary(apiBaseUrl: string) {
  const [stats, setStats] = useState<LibraryStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [adding, setAdding] = useState(false);
  const [rescanning, setRescanning] = useState(false);
  const [picking, setPicking] = useState(false);
  const [folderText, setFolderText] = useState('');
  const [resumingFolder, setResumingFolder] = useState<string | null>(null);
  const { banner, show } = useBanner();
  const latest = useLatest();

  const reload = useCallback(async () => {
    const current = latest();
    try {
      const x = await api.libraryStats(apiBaseUrl);
      if (x.ok && current()) setStats(x.reply as LibraryStats);
    } catch {
      // the previous statistics stay
    } finally {
      if (current()) setLoading(false);
    }
  }, [apiBaseUrl, latest]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const addFolder = useCallback(
    async (raw: string, fromField: boolean) => {
      const path = raw.trim();
      if (path === '') return;
      setAdding(true);
      try {
        const x = await api.addPath(apiBaseUrl, path);
        if (x.ok && x.reply.status === 'ok') {
          const unreadable = Array.isArray(x.reply.unreadable) ? x.reply.unreadable.length : 0;
          show(
            'ok',
            `Added ${Number(x.reply.files_found ?? 0).toLocaleString()} sounds from ${path}` +
              (unreadable > 0 ? ` (${unreadable.toLocaleString()} ${unreadable === 1 ? 'file' : 'files'} could not be read)` : ''),
          );
          if (fromField) setFolderText('');
          void reload();
        } else show('error', api.detailOf(x.reply) ?? 'Failed to add path.');
      } catch {
        show('error', 'Could not reach backend.');
      } finally {
        setAdding(false);
      }
    },
    [apiBaseUrl, reload, show],
  );

  const browse = useCallback(async () => {
    setPicking(true);
    try {
      const x = await api.pickFolder(apiBaseUrl);
      const folder = x.reply.folder_path;
      if (x.reply.status === 'success' && typeof folder === 'string' && folder !== '') {
        setPicking(false);
        await addFolder(folder, false);
      }
    } catch {
      show('error', 'Folder picker failed.');
    } finally {
      setPicking(false);
    }
  }, [apiBaseUrl, addFolder, show]);

  // A write the engine reports as failed shows its detail, never the success text.
  const write = useCallback(
    async (call: () => Promise<api.Exchange>, success: (x: api.Exchange) => string, unreachable: string) => {
      try {
        const x = await call();
        if (api.failedWrite(x)) show('error', api.detailOf(x.reply) ?? unreachable);
        else if (success(x) !== '') show('ok', success(x));
      } catch {
        show('error', unreachable);
      }
      void reload();
    },
    [reload, show],
  );

  const removeFolder = (path: string) => write(() => api.removePath(apiBaseUrl, path), () => '', 'Failed to remove path.');

  const resumeFolder = async (path: string) => {
    setResumingFolder(path);
    try {
      const x = await api.resumeScan(apiBaseUrl, path);
      if (x.ok && x.reply.status === 'ok') {
        show('ok', typeof x.reply.message === 'string' ? x.reply.message : `Resumed scanning ${path}`);
        void reload();
      } else show('error', api.detailOf(x.reply) ?? 'Resume failed.');
    } catch {
      show('error', 'Network error resuming scan.');
    } finally {
      setResumingFolder(null);
    }
  };

  const rescan = async () => {
    if (rescanning) return;
    setRescanning(true);
    await write(
      () => api.rescanAll(apiBaseUrl),
      (x) => {
        const unreadable = Array.isArray(x.reply.unreadable) ? x.reply.unreadable.length : 0;
        return (
          `Rescan complete — ${Number(x.reply.total_found ?? 0).toLocaleString()} sounds found, ${Number(x.reply.pruned ?? 0).toLocaleString()} pruned.` +
          (unreadable > 0 ? ` ${unreadable.toLocaleString()} ${unreadable === 1 ? 'file' : 'files'} could not be read.` : '')
        );
      },
      'Rescan failed.',
    );
    setRescanning(false);
  };

  const clearUsage = () =>
    write(
      () => api.clearHistory(apiBaseUrl),
      () => 'Usage history cleared — all sounds are fresh again.',
      'Failed to clear history.',
    );

  const wipe = async () => {
    const confirmed = await askConfirmation(WIPE_QUESTION, { confirmLabel: 'Wipe library', danger: true });
    if (!confirmed) return;
    await write(
      () => api.wipeLibrary(apiBaseUrl),
      () => 'Library wiped successfully. Add a folder to start scanning again.',
      'Failed to wipe library.',
    );
  };

  return {
    stats,
    loading,
    adding,
    rescanning,
    picking,
    folderText,
    setFolderText,
    resumingFolder,
    banner,
    show,
    reload,
    addFolder,
    browse,
    removeFolder,
    resumeFolder,
    rescan,
    clearUsage,
    wipe,
  };
}
