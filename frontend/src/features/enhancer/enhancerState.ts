// The enhancer view's state: what the view shows and the references its
// engine calls read, in one bag the view's hooks share.
import { useRef, useState } from 'react';
import { DEFAULT_AUTHOR, DEFAULT_KIT_NAME, DEFAULT_TEMPLATE, type BatchOutput, type Metrics, type Outcome, type Params } from './model';

export interface BatchResult {
  count: number;
  folder: string;
  files: BatchOutput[];
}

export const str = (v: unknown) => (typeof v === 'string' ? v : '');

export function useEnhancerState(shown: boolean) {
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const [vibes, setVibes] = useState<string[]>([]);
  const [vibe, setVibe] = useState('Modern Trap');
  const [currentFile, setCurrentFile] = useState('');
  const [queue, setQueue] = useState<string[]>([]);
  const [rendering, setRendering] = useState(false);
  const [analyzing, setAnalyzing] = useState(false);
  const [batchRunning, setBatchRunning] = useState(false);
  const [batchResult, setBatchResult] = useState<BatchResult | null>(null);
  const [before, setBefore] = useState<Metrics | null>(null);
  const [after, setAfter] = useState<Metrics | null>(null);
  const [params, setParams] = useState<Params | null>(null);
  const [tab, setTab] = useState<'fix' | 'sweeten' | 'all'>('fix');
  const [side, setSide] = useState<'A' | 'B'>('B');
  const [playing, setPlaying] = useState(false);
  const [matched, setMatched] = useState(true);
  const [enhancedFile, setEnhancedFile] = useState('');
  // Counts the renders whose reply was taken: the waveform and side B reload
  // with it, since every render of a file lands on the same path.
  const [renderKey, setRenderKey] = useState(0);
  const [author, setAuthor] = useState(DEFAULT_AUTHOR);
  const [kitName, setKitName] = useState(DEFAULT_KIT_NAME);
  const [template, setTemplate] = useState(DEFAULT_TEMPLATE);
  const [namePreview, setNamePreview] = useState('');
  const [status, setStatus] = useState<string | null>(null);
  // The lines that name what the last batch or polish could not write; shown
  // while its status line is the one on screen.
  const [failures, setFailures] = useState<{ line: string; lines: string[] }>({ line: '', lines: [] });
  const showOutcome = (o: Outcome) => {
    setStatus(o.line);
    setFailures({ line: o.line, lines: o.failures });
  };
  const [hover, setHover] = useState(false);
  const [polishing, setPolishing] = useState(false);

  const queueRef = useRef<string[]>([]);
  queueRef.current = queue;
  const paramsRef = useRef<Params | null>(null);
  paramsRef.current = params;
  const renderTicket = useRef(0);
  const analysisTicket = useRef(0);
  const audio = useRef<HTMLAudioElement | null>(null);
  const state = useRef({ side, matched, before, after, playing, currentFile, enhancedFile, renderKey });
  state.current = { side, matched, before, after, playing, currentFile, enhancedFile, renderKey };
  return {
    shownRef,
    vibes,
    setVibes,
    vibe,
    setVibe,
    currentFile,
    setCurrentFile,
    queue,
    setQueue,
    rendering,
    setRendering,
    analyzing,
    setAnalyzing,
    batchRunning,
    setBatchRunning,
    batchResult,
    setBatchResult,
    before,
    setBefore,
    after,
    setAfter,
    params,
    setParams,
    tab,
    setTab,
    side,
    setSide,
    playing,
    setPlaying,
    matched,
    setMatched,
    enhancedFile,
    setEnhancedFile,
    renderKey,
    setRenderKey,
    author,
    setAuthor,
    kitName,
    setKitName,
    template,
    setTemplate,
    namePreview,
    setNamePreview,
    status,
    setStatus,
    failures,
    setFailures,
    showOutcome,
    hover,
    setHover,
    polishing,
    setPolishing,
    queueRef,
    paramsRef,
    renderTicket,
    analysisTicket,
    audio,
    state,
  };
}

export type EnhancerState = ReturnType<typeof useEnhancerState>;
