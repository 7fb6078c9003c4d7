// The detail scanner's state: the library list (read again whenever the view
// is shown), the analysis (the latest reply wins), the matchmaker tabs and the
// single and pair auditions.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { filterMatches, libraryList, rankedMatches, type AudioDetail, type CompanionMatch, type MatchFilter } from './matchmaker';
import { listingNote, type SampleInfo } from './model';
import * as api from './requests';
import { useLatest } from '../../ui/useLatest';

export const POCKET_MS = 240;
export type PairMode = 'simultaneous' | 'pocket';

export function useDetailScanner(apiBaseUrl: string) {
  const [pathText, setPathText] = useState('');
  const [picking, setPicking] = useState(false);
  const [analysing, setAnalysing] = useState(false);
  const [error, setError] = useState('');
  const [detail, setDetail] = useState<AudioDetail | null>(null);
  const [library, setLibrary] = useState<SampleInfo[]>([]);
  const [libraryNote, setLibraryNote] = useState('');
  const [search, setSearch] = useState('');
  const [tab, setTab] = useState<MatchFilter>('all');
  const [pairing, setPairing] = useState<string | null>(null);
  const [balance, setBalance] = useState(0.85);
  const primary = useRef<HTMLAudioElement | null>(null);
  const partner = useRef<HTMLAudioElement | null>(null);
  const pocketTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latestAnalysis = useLatest();
  const latestLibrary = useLatest();

  const loadLibrary = useCallback(async () => {
    const current = latestLibrary();
    try {
      const x = await api.librarySamples(apiBaseUrl);
      if (x.ok && Array.isArray(x.reply.samples) && current()) {
        setLibrary(x.reply.samples as SampleInfo[]);
        setLibraryNote(listingNote(x.reply));
      }
    } catch {
      // the list stays as it was
    }
  }, [apiBaseUrl, latestLibrary]);

  useEffect(() => {
    void loadLibrary();
  }, [loadLibrary]);

  const analyse = useCallback(
    async (raw: string) => {
      const path = raw.trim();
      if (path === '') return;
      const current = latestAnalysis();
      setPathText(path);
      setAnalysing(true);
      setError('');
      setDetail(null);
      try {
        const x = await api.analyzeDetail(apiBaseUrl, path);
        if (!current()) return;
        if (x.ok && x.reply.detail && typeof x.reply.detail === 'object') setDetail(x.reply.detail as AudioDetail);
        else setError(api.detailOf(x.reply) ?? 'Analysis failed.');
      } catch {
        if (current()) setError('Failed to reach the backend analyzer.');
      } finally {
        if (current()) setAnalysing(false);
      }
    },
    [apiBaseUrl, latestAnalysis],
  );

  const browse = async () => {
    setPicking(true);
    setError('');
    try {
      const x = await api.pickFile(apiBaseUrl);
      const file = x.reply.file_path;
      if (x.reply.status === 'success' && typeof file === 'string' && file !== '') void analyse(file);
    } catch {
      setError('Failed to open the native file picker. Paste a file path instead.');
    } finally {
      setPicking(false);
    }
  };

  const stopAll = useCallback(() => {
    if (pocketTimer.current) clearTimeout(pocketTimer.current);
    pocketTimer.current = null;
    for (const r of [primary, partner]) {
      r.current?.pause();
      if (r.current) r.current.src = '';
      r.current = null;
    }
  }, []);

  useEffect(() => stopAll, [stopAll]);

  const audition = (filepath: string) => {
    primary.current?.pause();
    if (primary.current) primary.current.src = '';
    const el = api.playElement(apiBaseUrl, filepath);
    primary.current = el;
    el.play().catch((e) => console.error('Audio playback failed', e));
  };

  const playPair = (match: CompanionMatch, mode: PairMode) => {
    if (!detail) return;
    stopAll();
    const a = api.playElement(apiBaseUrl, detail.filepath);
    const b = api.playElement(apiBaseUrl, match.sample.filepath);
    b.volume = balance;
    primary.current = a;
    partner.current = b;
    setPairing(match.sample.filepath);
    const ended = () => {
      if (a.ended && b.ended) setPairing((cur) => (cur === match.sample.filepath ? null : cur));
    };
    a.onended = ended;
    b.onended = ended;
    a.play().catch(() => undefined);
    if (mode === 'simultaneous') b.play().catch(() => undefined);
    else
      pocketTimer.current = setTimeout(() => {
        pocketTimer.current = null;
        b.play().catch(() => undefined);
      }, POCKET_MS);
  };

  const ranked = useMemo(() => rankedMatches(detail, library), [detail, library]);
  const matches = useMemo(() => filterMatches(ranked, tab), [ranked, tab]);
  const listed = useMemo(() => libraryList(library, search), [library, search]);

  return {
    pathText,
    setPathText,
    picking,
    analysing,
    error,
    detail,
    library,
    libraryNote,
    listed,
    search,
    setSearch,
    tab,
    setTab,
    matches,
    pairing,
    balance,
    setBalance,
    loadLibrary,
    analyse,
    browse,
    audition,
    playPair,
  };
}
