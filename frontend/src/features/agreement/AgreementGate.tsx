// Until the current agreement has been accepted, the studio is not mounted
// at all: no engine call, boot sequence or update check runs behind the gate.
import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { ArrowDown, CheckCircle2 } from 'lucide-react';
import emblemUrl from '../../assets/quillfen-emblem.png';
import { AGREEMENT_TEXT, AGREEMENT_TITLE, AGREEMENT_VERSION } from './agreementText';

export const ACCEPTANCE_KEY = 'tessaloop_eula_acceptance';

export function readAcceptance(): boolean {
  try {
    const stored = localStorage.getItem(ACCEPTANCE_KEY);
    if (stored === null) return false;
    const record = JSON.parse(stored) as { version?: unknown } | null;
    return record !== null && typeof record === 'object' && record.version === AGREEMENT_VERSION;
  } catch {
    return false;
  }
}

export function writeAcceptance(): void {
  try {
    localStorage.setItem(
      ACCEPTANCE_KEY,
      JSON.stringify({ version: AGREEMENT_VERSION, acceptedAt: new Date().toISOString() }),
    );
  } catch {
    // the studio still opens for this page load; the gate returns next start
  }
}

const END_TOLERANCE_PX = 8;

interface Paragraph {
  heading?: string;
  rest: string;
}

function paragraphs(text: string): Paragraph[] {
  return text.split(/\n\s*\n/).map((block, index) => {
    const [first, ...others] = block.split('\n');
    const bold = /^\d+\.\s/.test(first) || index === 0;
    return bold ? { heading: first, rest: others.join('\n') } : { rest: block };
  });
}

const PARAGRAPHS = paragraphs(AGREEMENT_TEXT);

export function AgreementGate({ children }: { children: ReactNode }) {
  const [accepted, setAccepted] = useState<boolean>(() => readAcceptance());
  if (accepted) return <>{children}</>;
  return (
    <GateScreen
      onAccept={() => {
        writeAcceptance();
        setAccepted(true);
      }}
    />
  );
}

function GateScreen({ onAccept }: { onAccept: () => void }) {
  const [endReached, setEndReached] = useState(false);
  const [ticked, setTicked] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const hintId = useId();
  const checkboxId = useId();

  const measure = useCallback(() => {
    const box = boxRef.current;
    if (!box) return;
    if (box.scrollTop + box.clientHeight >= box.scrollHeight - END_TOLERANCE_PX) setEndReached(true);
  }, []);

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => measure());
    observer.observe(box);
    return () => observer.disconnect();
  }, [measure]);

  return (
    <div
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-[#07080b] p-4 text-zinc-100"
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      aria-describedby={hintId}
    >
      <div className="flex h-full max-h-[820px] w-full max-w-3xl flex-col overflow-hidden rounded-2xl border border-zinc-800 bg-zinc-950 shadow-2xl">
        <header className="flex items-center gap-4 border-b border-zinc-800 px-6 py-5">
          <img src={emblemUrl} alt="" className="h-12 w-12 rounded-lg" />
          <div>
            <p className="text-[11px] font-semibold tracking-[0.3em] text-amber-400">QUILLFEN · TESSALOOP</p>
            <h1 id={titleId} className="text-lg font-bold">
              {AGREEMENT_TITLE}
            </h1>
          </div>
        </header>
        <p
          id={hintId}
          className={`flex items-center gap-2 px-6 py-3 text-sm ${endReached ? 'text-emerald-400' : 'text-amber-400'}`}
        >
          {endReached ? (
            <>
              <CheckCircle2 className="h-4 w-4" aria-hidden="true" />
              You&apos;ve reached the end. You can now tick the box below to agree.
            </>
          ) : (
            'Please read the full agreement. Scroll to the bottom of the text to unlock the agreement checkbox.'
          )}
        </p>
        <div
          ref={boxRef}
          onScroll={measure}
          tabIndex={0}
          role="region"
          aria-label="Agreement text"
          data-testid="agreement-text"
          className="mx-6 flex-1 overflow-y-auto rounded-lg border border-zinc-800 bg-black/40 px-5 py-4 text-sm leading-relaxed text-zinc-300 focus:outline-none focus:ring-2 focus:ring-amber-500/60"
        >
          {PARAGRAPHS.map((p, i) => (
            <p key={i} className="mb-4 whitespace-pre-line">
              {p.heading !== undefined && <strong className="block text-zinc-100">{p.heading}</strong>}
              {p.rest}
            </p>
          ))}
          <p className="pb-2 text-center text-xs text-zinc-500">— End of agreement —</p>
        </div>
        <footer className="flex flex-wrap items-center justify-between gap-4 px-6 py-5">
          <label htmlFor={checkboxId} className={`flex items-center gap-3 text-sm ${endReached ? '' : 'opacity-50'}`}>
            <input
              id={checkboxId}
              type="checkbox"
              className="h-4 w-4 accent-amber-500"
              disabled={!endReached}
              checked={ticked}
              onChange={(e) => setTicked(e.target.checked)}
            />
            {`I have read and agree to the ${AGREEMENT_TITLE}.`}
          </label>
          <div className="flex items-center gap-4">
            {!endReached && (
              <span className="flex items-center gap-1 text-xs text-zinc-400">
                Scroll down to continue
                <ArrowDown className="h-3 w-3 animate-bounce" aria-hidden="true" />
              </span>
            )}
            {endReached && !ticked && <span className="text-xs text-zinc-400">Tick the box to continue.</span>}
            <button
              type="button"
              disabled={!ticked}
              onClick={onAccept}
              className="rounded-lg bg-amber-500 px-5 py-2 text-sm font-semibold text-black disabled:cursor-not-allowed disabled:opacity-40"
            >
              Agree and continue
            </button>
          </div>
        </footer>
      </div>
    </div>
  );
}
