// One confirmation request as a modal alert dialog. A request with a
// checkbox cannot be confirmed until the box is ticked.
import { useEffect, useId, useRef, useState } from 'react';
import { AlertTriangle } from 'lucide-react';
import type { ConfirmRequest } from './notices';

export function ConfirmDialog({ request }: { request: ConfirmRequest }) {
  const [ticked, setTicked] = useState(false);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const labelId = useId();
  const checkboxId = useId();
  const hasCheckbox = request.checkboxLabel !== undefined;

  useEffect(() => {
    (hasCheckbox ? cancelRef.current : confirmRef.current)?.focus();
  }, [hasCheckbox]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        request.answer(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [request]);

  return (
    <div
      className="fixed inset-0 z-[950] flex items-center justify-center bg-black/70 p-4"
      data-testid="confirm-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) request.answer(false);
      }}
    >
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={labelId}
        className="w-full max-w-lg rounded-2xl border border-zinc-700 bg-zinc-950 p-6 text-sm text-zinc-200 shadow-2xl"
      >
        {request.title !== undefined ? (
          <h2 id={labelId} className="mb-3 flex items-center gap-2 text-base font-bold text-zinc-50">
            {request.danger && <AlertTriangle className="h-5 w-5 text-red-400" aria-hidden="true" />}
            {request.title}
          </h2>
        ) : null}
        <p id={request.title === undefined ? labelId : undefined}>{request.message}</p>
        {request.details && request.details.length > 0 && (
          <ul className="mt-3 list-disc space-y-1 pl-5 text-zinc-300">
            {request.details.map((d, i) => (
              <li key={i}>
                {d.label !== undefined && <strong className="text-zinc-100">{d.label}: </strong>}
                {d.text}
              </li>
            ))}
          </ul>
        )}
        {hasCheckbox && (
          <label htmlFor={checkboxId} className="mt-4 flex items-start gap-2">
            <input
              id={checkboxId}
              type="checkbox"
              className="mt-0.5 h-4 w-4 accent-red-500"
              checked={ticked}
              onChange={(e) => setTicked(e.target.checked)}
            />
            <span>{request.checkboxLabel}</span>
          </label>
        )}
        <div className="mt-6 flex justify-end gap-3">
          <button
            ref={cancelRef}
            type="button"
            onClick={() => request.answer(false)}
            className="rounded-lg border border-zinc-700 px-4 py-2 font-medium text-zinc-200 hover:bg-zinc-800"
          >
            {request.cancelLabel}
          </button>
          <button
            ref={confirmRef}
            type="button"
            disabled={hasCheckbox && !ticked}
            onClick={() => request.answer(true)}
            className={`rounded-lg px-4 py-2 font-semibold text-black disabled:cursor-not-allowed disabled:opacity-40 ${
              request.danger ? 'bg-red-500 text-white' : 'bg-amber-500'
            }`}
          >
            {request.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
