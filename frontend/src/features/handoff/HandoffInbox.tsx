// The hand-offs other suites sent this studio, one banner each, newest first.
// Their titles and names are shown as text only.
import type { ReactNode } from 'react';
import { Inbox, X } from 'lucide-react';
import { filesLine, type IncomingHandoff } from './model';
import { useHandoffInbox } from './useHandoffInbox';

export interface HandoffInboxProps {
  apiBaseUrl: string;
  onHandoffAccepted: (handoff: IncomingHandoff) => void;
  // Shown while nothing is pending; without it an empty inbox shows nothing.
  empty?: ReactNode;
}

export function HandoffInbox({ apiBaseUrl, onHandoffAccepted, empty }: HandoffInboxProps) {
  const inbox = useHandoffInbox(apiBaseUrl, onHandoffAccepted);
  if (inbox.pending.length === 0 && !inbox.unreadable) return empty ? <>{empty}</> : null;
  return (
    <div className="space-y-2" data-testid="handoff-inbox">
      {inbox.unreadable && (
        <p role="status" data-testid="handoff-unreadable" className="rounded-xl border border-amber-500/40 bg-amber-500/10 px-4 py-2 text-sm text-amber-200">
          {inbox.unreadable}
        </p>
      )}
      {inbox.pending.map((h) => (
        <div
          key={h.id}
          data-testid="handoff-banner"
          className="flex items-center gap-3 rounded-xl border border-sky-500/40 bg-sky-500/10 px-4 py-3 text-sm"
        >
          <Inbox className="h-5 w-5 shrink-0 text-sky-300" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <p className="font-semibold text-zinc-100">{`Incoming Suite Handoff from ${h.source_suite}`}</p>
            <p className="break-words text-zinc-300">{filesLine(h)}</p>
          </div>
          <button
            type="button"
            onClick={() => void inbox.accept(h)}
            className="shrink-0 rounded-lg bg-sky-500 px-3 py-1.5 text-xs font-semibold text-black"
          >
            Accept into Kit
          </button>
          <button type="button" title="Dismiss" aria-label="Dismiss" onClick={() => void inbox.dismiss(h)} className="shrink-0 text-zinc-400">
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      ))}
    </div>
  );
}
