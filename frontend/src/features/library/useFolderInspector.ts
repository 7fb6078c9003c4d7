// The folder inspector's state: the folder's details (the latest reply wins),
// the filters, and the resume in batches of 100.
import { useCallback, useEffect, useMemo, useState } from 'react';
import {
  categoryCounts,
  filterSamples,
  inspectorTotals,
  keyCounts,
  type SampleInfo,
  type ScanPathItem,
  type SoundType,
} from './model';
import * as api from './requests';
import { useLatest } from '../../ui/useLatest';

export const INSPECTOR_BATCH = 100;

export function useFolderInspector(apiBaseUrl: string, folderPath: string, isOpen: boolean, onResumed?: () => void) {
  const [loading, setLoading] = useState(true);
  const [info, setInfo] = useState<ScanPathItem | null>(null);
  const [samples, setSamples] = useState<SampleInfo[]>([]);
  const [search, setSearch] = useState('');
  const [key, setKey] = useState<string | null>(null);
  const [category, setCategory] = useState<string | null>(null);
  const [type, setType] = useState<SoundType>('all');
  const [resuming, setResuming] = useState(false);
  const [statusLine, setStatusLine] = useState<string | null>(null);
  const latest = useLatest();

  const load = useCallback(async () => {
    const current = latest();
    setLoading(true);
    try {
      // Every sound of the folder, so that search and filters reach them all.
      const x = await api.allFolderSounds((offset) => api.folderDetails(apiBaseUrl, folderPath, offset));
      if (x.ok && current()) {
        setInfo((x.info as ScanPathItem | null | undefined) ?? null);
        setSamples(x.samples as SampleInfo[]);
        // A later page that failed leaves the list short: said, never shown as whole.
        if (!x.complete)
          setStatusLine(`Only the first ${x.samples.length.toLocaleString()} sounds could be read; the list is not whole. Open the folder again to retry.`);
      }
    } catch {
      if (current()) setStatusLine('Failed to connect to library engine.');
    } finally {
      if (current()) setLoading(false);
    }
  }, [apiBaseUrl, folderPath, latest]);

  useEffect(() => {
    if (!isOpen || folderPath === '') return;
    setStatusLine(null);
    void load();
  }, [isOpen, folderPath, load]);

  const resume = async () => {
    if (folderPath === '' || resuming) return;
    setResuming(true);
    setStatusLine('Scanning library batch and cataloging markers...');
    try {
      const x = await api.resumeScan(apiBaseUrl, folderPath, INSPECTOR_BATCH);
      if (x.ok && x.reply.status === 'ok') {
        setStatusLine(typeof x.reply.message === 'string' ? x.reply.message : null);
        await load();
        onResumed?.();
      } else setStatusLine(api.detailOf(x.reply) ?? 'Resume scan failed.');
    } catch {
      setStatusLine('Resume scan network error.');
    } finally {
      setResuming(false);
    }
  };

  const shown = useMemo(() => filterSamples(samples, { search, key, category, type }), [samples, search, key, category, type]);
  const totals = inspectorTotals(info, samples.length);
  const keys = useMemo(() => keyCounts(info, samples), [info, samples]);
  const categories = useMemo(() => categoryCounts(info, samples), [info, samples]);
  const filtered = search !== '' || key !== null || category !== null || type !== 'all';
  const clearFilters = () => {
    setSearch('');
    setKey(null);
    setCategory(null);
    setType('all');
  };

  return {
    loading,
    info,
    samples,
    shown,
    totals,
    keys,
    categories,
    search,
    setSearch,
    key,
    toggleKey: (k: string) => setKey((cur) => (cur === k ? null : k)),
    category,
    toggleCategory: (c: string) => setCategory((cur) => (cur === c ? null : c)),
    type,
    setType,
    filtered,
    clearFilters,
    resuming,
    resume,
    statusLine,
    clearStatus: () => setStatusLine(null),
  };
}
