// Draws the notices as a stack at the bottom centre and the first waiting
// confirmation request; the next request is drawn once that one is answered.
import { useEffect, useState } from 'react';
import { AlertCircle, AlertTriangle, CheckCircle2, Info, X } from 'lucide-react';
import { dismissNotice, subscribeNotices, type ConfirmRequest, type Notice, type NoticeKind } from './notices';
import { ConfirmDialog } from './ConfirmDialog';

const LOOK: Record<NoticeKind, { icon: typeof Info; frame: string; tint: string }> = {
  error: { icon: AlertCircle, frame: 'border-red-500/70', tint: 'text-red-400' },
  warning: { icon: AlertTriangle, frame: 'border-amber-500/70', tint: 'text-amber-400' },
  success: { icon: CheckCircle2, frame: 'border-emerald-500/70', tint: 'text-emerald-400' },
  info: { icon: Info, frame: 'border-sky-500/70', tint: 'text-sky-400' },
};

export function NoticeHost() {
  const [notices, setNotices] = useState<readonly Notice[]>([]);
  const [confirmations, setConfirmations] = useState<readonly ConfirmRequest[]>([]);

  useEffect(
    () =>
      subscribeNotices((n, c) => {
        setNotices(n);
        setConfirmations(c);
      }),
    [],
  );

  const first = confirmations[0];
  return (
    <>
      <div
        aria-live="assertive"
        className="pointer-events-none fixed bottom-4 left-1/2 z-[900] flex w-[calc(100%-2rem)] max-w-[380px] -translate-x-1/2 flex-col gap-2"
      >
        {notices.map((notice) => {
          const look = LOOK[notice.kind];
          const Icon = look.icon;
          return (
            <div
              key={notice.id}
              role={notice.kind === 'error' ? 'alert' : 'status'}
              data-kind={notice.kind}
              className={`pointer-events-auto flex items-start gap-3 rounded-xl border ${look.frame} bg-zinc-950/95 px-4 py-3 text-sm text-zinc-100 shadow-xl`}
            >
              <Icon className={`mt-0.5 h-4 w-4 shrink-0 ${look.tint}`} aria-hidden="true" />
              <div className="min-w-0 flex-1">
                <p className="font-bold">{notice.title}</p>
                {notice.detail && <p className="mt-0.5 break-words text-zinc-300">{notice.detail}</p>}
              </div>
              <button
                type="button"
                aria-label="Dismiss"
                title="Dismiss"
                onClick={() => dismissNotice(notice.id)}
                className="rounded p-0.5 text-zinc-400 hover:text-zinc-100"
              >
                <X className="h-4 w-4" aria-hidden="true" />
              </button>
            </div>
          );
        })}
      </div>
      {first && <ConfirmDialog key={first.id} request={first} />}
    </>
  );
}
