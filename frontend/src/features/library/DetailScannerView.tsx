// The detail scanner: analyse one sound, show its fingerprint, waveform,
// dynamics, tonal data and bands, and audition library companions alone,
// together or in the pocket. A thin view over the scanner hook.
import { useRef } from 'react';
import { Loader2, Play, ScanSearch } from 'lucide-react';
import { punchIndex, textureFingerprint } from './matchmaker';
import { formatCount } from './model';
import { useDetailScanner } from './useDetailScanner';
import { useShown } from './useShown';
import { BUTTON } from './LibraryParts';
import { DetailCard, Matchmaker } from './ScannerParts';

export function DetailScannerView({ apiBaseUrl }: { apiBaseUrl: string }) {
  const s = useDetailScanner(apiBaseUrl);
  const root = useRef<HTMLDivElement>(null);
  useShown(root, () => void s.loadLibrary());
  const d = s.detail;

  return (
    <div ref={root} className="space-y-5" data-testid="scanner-view">
      <section className="rounded-xl border border-zinc-800 bg-zinc-900/60 p-4">
        <div className="flex items-center gap-2">
          <h3 className="font-semibold">AI Sound Detection & Sonic Matchmaker</h3>
          <span className="rounded bg-cyan-500/20 px-2 py-0.5 text-[10px]">10× ENHANCED ENGINE</span>
        </div>
        <p className="mt-1 text-xs text-zinc-400">
          Deep acoustic profiling: transient punch scoring, sonic texture signatures, micro-tuning pitch radar, and
          automated complementary kit matchmaking.
        </p>
        <div className="mt-3 flex gap-2">
          <input
            aria-label="Sound file"
            className="flex-1 rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-1.5 text-sm"
            placeholder="/Path/To/Sample.wav"
            value={s.pathText}
            onChange={(e) => s.setPathText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void s.analyse(s.pathText);
            }}
          />
          <button type="button" className={BUTTON} disabled={s.picking} onClick={() => void s.browse()}>
            {s.picking ? 'Opening…' : 'Browse'}
          </button>
          <button
            type="button"
            className={BUTTON}
            disabled={s.analysing || s.pathText.trim() === ''}
            onClick={() => void s.analyse(s.pathText)}
          >
            {s.analysing ? <Loader2 className="mr-1 inline h-4 w-4 animate-spin" /> : <ScanSearch className="mr-1 inline h-4 w-4" />}
            Scan & Match
          </button>
        </div>
        {s.error && (
          <p className="mt-2 text-sm text-red-400" role="alert" data-testid="scanner-error">
            {s.error}
          </p>
        )}
        {s.library.length > 0 && (
          <div className="mt-3">
            <input
              aria-label="Search your library"
              className="w-full rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-1.5 text-sm"
              placeholder={`Search your library (${formatCount(s.library.length)} sounds)…`}
              value={s.search}
              onChange={(e) => s.setSearch(e.target.value)}
            />
            {s.libraryNote && (
              <p className="mt-1 text-xs text-amber-300" data-testid="scanner-library-cut">
                {s.libraryNote}
              </p>
            )}
            <ul className="mt-2 max-h-48 overflow-auto text-xs" data-testid="scanner-library">
              {s.listed.map((x) => (
                <li key={x.filepath}>
                  <button
                    type="button"
                    className="flex w-full gap-2 px-2 py-1 text-left hover:bg-zinc-800"
                    onClick={() => void s.analyse(x.filepath)}
                  >
                    <span className="truncate">{x.filename}</span>
                    <span className="text-zinc-500">{x.note || '—'}</span>
                    <span className="ml-auto text-zinc-500">{x.category_heuristic}</span>
                  </button>
                </li>
              ))}
            </ul>
          </div>
        )}
      </section>

      {s.analysing && (
        <div className="flex flex-col items-center gap-1 py-8 text-sm text-zinc-400">
          <Loader2 className="h-6 w-6 animate-spin" />
          <p>Running Deep 10× Sound Detection & Matchmaker Scan…</p>
          <p className="text-xs">
            Calculating crest factor, harmonic interval distance, transient attack pocket, and frequency separation…
          </p>
        </div>
      )}

      {d && !s.analysing && (
        <>
          <DetailCard
            detail={d}
            fingerprint={textureFingerprint(d)}
            punch={punchIndex(d)}
            playButton={
              <button
                type="button"
                title="Audition Scanned Sample"
                aria-label="Audition Scanned Sample"
                className="rounded-full bg-cyan-500 p-3 text-black"
                onClick={() => s.audition(d.filepath)}
              >
                <Play className="h-5 w-5" />
              </button>
            }
          />
          <Matchmaker scanner={s} category={d.category_heuristic ?? ''} />
        </>
      )}
    </div>
  );
}
