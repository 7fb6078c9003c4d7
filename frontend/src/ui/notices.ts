// The page's notices (short messages at the bottom of the window) and the
// queue of questions the user must answer. One centre per page: every view
// reports through it, so repeats are folded and at most four notices show.

export type NoticeKind = 'error' | 'warning' | 'success' | 'info';

export interface Notice {
  id: number;
  kind: NoticeKind;
  title: string;
  detail?: string;
}

export interface ConfirmDetail {
  label?: string;
  text: string;
}

export interface ConfirmOptions {
  title?: string;
  details?: ConfirmDetail[];
  checkboxLabel?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
}

export interface ConfirmRequest {
  id: number;
  message: string;
  title?: string;
  details?: ConfirmDetail[];
  checkboxLabel?: string;
  confirmLabel: string;
  cancelLabel: string;
  danger: boolean;
  answer: (confirmed: boolean) => void;
}

export type NoticeListener = (notices: readonly Notice[], confirmations: readonly ConfirmRequest[]) => void;

export const NOTICE_DURATION_MS: Record<NoticeKind, number> = {
  error: 12000,
  warning: 9000,
  success: 5000,
  info: 5000,
};

const REPEAT_WINDOW_MS = 4000;
const MAX_NOTICES = 4;

let notices: Notice[] = [];
let confirmations: ConfirmRequest[] = [];
const listeners = new Set<NoticeListener>();
const lastShown = new Map<string, number>();
let nextId = 1;

function publish(): void {
  for (const listener of [...listeners]) listener(notices, confirmations);
}

const noticeKey = (kind: NoticeKind, title: string, detail?: string) => (detail ? `${kind}|${detail}` : `${kind}|${title}`);

export function pushNotice(kind: NoticeKind, title: string, detail?: string): number {
  const key = noticeKey(kind, title, detail);
  const now = Date.now();
  const previous = lastShown.get(key);
  if (previous !== undefined && now - previous < REPEAT_WINDOW_MS) return -1;
  lastShown.set(key, now);
  const id = nextId++;
  const notice: Notice = detail ? { id, kind, title, detail } : { id, kind, title };
  notices = [...notices, notice].slice(-MAX_NOTICES);
  publish();
  setTimeout(() => dismissNotice(id), NOTICE_DURATION_MS[kind]);
  return id;
}

export function notifyError(title: string, detail?: string): number {
  return pushNotice('error', title, detail);
}

export function dismissNotice(id: number): void {
  if (!notices.some((n) => n.id === id)) return;
  notices = notices.filter((n) => n.id !== id);
  publish();
}

// Takes down every notice under this title (an action's failure that a later
// success of the same action has replaced). Its repeats are shown again from then on.
export function dismissNoticesTitled(title: string): void {
  const gone = notices.filter((n) => n.title === title);
  if (gone.length === 0) return;
  for (const n of gone) lastShown.delete(noticeKey(n.kind, n.title, n.detail));
  notices = notices.filter((n) => n.title !== title);
  publish();
}

export function subscribeNotices(listener: NoticeListener): () => void {
  listeners.add(listener);
  listener(notices, confirmations);
  return () => {
    listeners.delete(listener);
  };
}

// An abort, or the browser's own "could not fetch" type error, is not worth a
// notice: the engine error reporting has already spoken for unreachable calls.
export function isQuietFailure(error: unknown): boolean {
  if (!error || typeof error !== 'object') return false;
  const name = (error as { name?: unknown }).name;
  if (name === 'AbortError') return true;
  if (error instanceof TypeError || name === 'TypeError') {
    const message = String((error as { message?: unknown }).message ?? '').toLowerCase();
    return message.includes('fetch') || message.includes('load failed') || message.includes('network');
  }
  return false;
}

export function reportFailure(title: string, error: unknown): void {
  if (isQuietFailure(error)) return;
  notifyError(title, errorText(error) ?? 'Something went wrong.');
}

// A thrown error's own message, else the caller's text.
export const errorOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export function errorText(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined;
  if (typeof value === 'string') {
    const trimmed = value.trim();
    return trimmed === '' ? undefined : trimmed;
  }
  if (value instanceof Error) return value.message;
  if (typeof value === 'object') {
    const record = value as Record<string, unknown>;
    for (const field of ['message', 'detail', 'error']) {
      const text = errorText(record[field]);
      if (text !== undefined) return text;
    }
  }
  return undefined;
}

export function askConfirmation(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const id = nextId++;
    const request: ConfirmRequest = {
      id,
      message,
      title: options.title,
      details: options.details,
      checkboxLabel: options.checkboxLabel,
      confirmLabel: options.confirmLabel ?? 'Continue',
      cancelLabel: options.cancelLabel ?? 'Cancel',
      danger: options.danger ?? false,
      answer: (confirmed: boolean) => {
        if (!confirmations.some((c) => c.id === id)) return;
        confirmations = confirmations.filter((c) => c.id !== id);
        publish();
        resolve(confirmed);
      },
    };
    confirmations = [...confirmations, request];
    publish();
  });
}

export function isExternalTarget(path: string | null | undefined): boolean {
  if (!path) return false;
  const p = path.trim().replace(/\\/g, '/');
  if (p === '') return false;
  if (/^\/volumes\//i.test(p)) return true;
  // Removable media on Linux desktops mount here.
  if (/^\/media\//.test(p) || /^\/run\/media\//.test(p)) return true;
  const drive = /^([a-z]):\//i.exec(p);
  return drive !== null && drive[1].toLowerCase() !== 'c';
}

export function confirmKitWrite(target: { destination?: string | null; external?: boolean } = {}): Promise<boolean> {
  const destination = (target.destination ?? '').trim();
  if (target.external === true || isExternalTarget(destination)) {
    return askConfirmation(
      destination
        ? `You are about to transfer kit data to an external drive: ${destination}`
        : 'You are about to transfer kit data to an external drive or MPC storage.',
      {
        title: 'Warning: confirm writing to an external drive',
        details: [
          {
            label: 'Back up first',
            text: 'Make sure every project, sequence and sample on this storage is fully backed up to a separate drive before you continue.',
          },
          {
            label: 'Hardware waiver',
            text: 'Quillfen and MARROWIND MUSIC accept no liability for media disconnected during transfer, overwritten folders, file system corruption, or hardware errors.',
          },
        ],
        checkboxLabel: 'I have verified my backups and accept all transfer risks.',
        confirmLabel: 'Proceed with transfer',
        danger: true,
      },
    );
  }
  return askConfirmation(
    'Quillfen is not responsible for lost data or hardware disruption. Please make sure your MPC media is safely backed up before writing.',
    {
      title: 'Write confirmation and hardware notice',
      details: [{ text: destination ? `Writing kit data to ${destination}` : 'Writing kit data to the target location.' }],
      confirmLabel: 'I understand, transfer kit',
    },
  );
}

// Tests start every case from an empty centre.
export function resetNoticeCenterForTests(): void {
  notices = [];
  confirmations = [];
  listeners.clear();
  lastShown.clear();
  nextId = 1;
}
