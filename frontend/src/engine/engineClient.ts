// The one way the page talks to the engine. Every engine call goes through
// engineFetch, so that once the page has installed the error reporting a
// failed call raises one notice without every view writing its own error
// path. A call that cannot reach the engine raises "Can't reach the Tessaloop
// engine" naming the action (repeats within a few seconds are folded by the
// notice centre) and marks the engine down, which the frame shows as a state
// of its own until an answer marks it up. The client never changes
// a response and never swallows a failure: callers still see exactly what
// fetch gave them. Beside it, the JSON helpers the request modules share and
// the page-wide handlers that turn unhandled errors into notices.
import { markEngineAnswered, markEngineUnreachable } from './engineStatus';
import { dismissNoticesTitled, errorText, isQuietFailure, notifyError } from '../ui/notices';

export const QUIET_PATHS: readonly string[] = [
  '/api/session/boot-id',
  '/api/models',
  '/api/midi/poll',
  '/api/handoff/pending',
  '/api/agent/capabilities',
  '/api/builder/status',
  '/api/library/recatalog-status',
  '/api/play',
];

export const ACTION_LABELS: Readonly<Record<string, string>> = {
  '/api/auto/generate-kit': 'Building the kit',
  '/api/auto/export-to-mpc': 'Exporting to MPC',
  '/api/auto/apply-custom-image': 'Setting the cover image',
  '/api/auto/generate-image': 'Generating artwork',
  '/api/auto/chop-loop': 'Chopping the loop',
  '/api/auto/export-keygroup': 'Exporting the keygroup',
  '/api/builder/upload-artwork': 'Reading the image',
  '/api/builder/apply-artwork': 'Setting the cover image',
  '/api/builder/generate-artwork': 'Generating artwork',
  '/api/builder/start': 'Starting the expansion build',
  '/api/kit-formats/export': 'Exporting the kit',
  '/api/kit-formats/import': 'Importing the kit',
  '/api/generate': 'Building the kit',
  '/api/swap-pad': 'Swapping the pad',
  '/api/upload-to-mpc': 'Sending to the MPC',
  '/api/pick-folder': 'Opening the folder chooser',
  '/api/pick-file': 'Opening the file chooser',
  '/api/library/add-path': 'Adding the folder to the library',
  '/api/scan': 'Scanning folders',
};

export function isQuietPath(path: string): boolean {
  return QUIET_PATHS.some((quiet) => path === quiet || path.startsWith(`${quiet}/`));
}

export function actionLabel(path: string): string {
  const known = ACTION_LABELS[path];
  if (known) return known;
  const words = path
    .replace(/^\/api\//, '')
    .split(/[/_-]+/)
    .filter((w) => w !== '');
  if (words.length === 0) return 'A request';
  return `Request "${words.join(' ')}"`;
}

export function looksLikeFailure(body: unknown): boolean {
  if (!body || typeof body !== 'object' || Array.isArray(body)) return false;
  const record = body as Record<string, unknown>;
  const status = typeof record.status === 'string' ? record.status.toLowerCase() : undefined;
  if (status === 'error' || status === 'failed' || status === 'failure') return true;
  if (record.success === false && status !== 'cancelled') return true;
  if (record.status === undefined || record.status === null) {
    return typeof record.error === 'string' && record.error.trim() !== '';
  }
  return false;
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return (input as Request).url;
}

// The path of an engine call, or undefined for anything else.
export function enginePath(input: RequestInfo | URL, engineBaseUrl: string): string | undefined {
  let engine: URL;
  let target: URL;
  try {
    engine = new URL(engineBaseUrl);
    target = new URL(requestUrl(input), globalThis.location?.href ?? engineBaseUrl);
  } catch {
    return undefined;
  }
  const port = (u: URL) => u.port || (u.protocol === 'https:' ? '443' : '80');
  if (port(target) !== port(engine)) return undefined;
  const host = target.hostname;
  if (host !== '127.0.0.1' && host !== 'localhost' && host !== engine.hostname) return undefined;
  if (!target.pathname.startsWith('/api/')) return undefined;
  return target.pathname;
}

async function checkReply(path: string, response: Response): Promise<void> {
  const type = response.headers.get('content-type') ?? '';
  if (response.ok && !type.includes('json')) return;
  const text = await response.text();
  let body: unknown = text;
  try {
    body = JSON.parse(text);
  } catch {
    // a plain-text reply stays text
  }
  if (!response.ok || looksLikeFailure(body)) {
    const detail =
      errorText(body) ??
      (!response.ok ? `The engine answered ${response.status} ${response.statusText}.` : undefined);
    notifyError(failureTitle(path), detail);
  } else {
    // A success replaces the action's earlier failures: "Exporting the kit
    // failed" must not stay under the export that has just worked.
    dismissNoticesTitled(failureTitle(path));
  }
}

const failureTitle = (path: string) => `${actionLabel(path)} failed`;

// Where the page's engine answers once the reporting is installed; until then
// (a component test that mounts a view alone) engineFetch is plain fetch.
let reportingFor: string | undefined;

// fetch for an engine call. It asks the page's fetch at call time, so a
// stubbed fetch stands in for the network.
export async function engineFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const path = reportingFor === undefined ? undefined : enginePath(input, reportingFor);
  if (path === undefined) return globalThis.fetch(input, init);
  let response: Response;
  try {
    response = await globalThis.fetch(input, init);
  } catch (error) {
    if ((error as { name?: string })?.name !== 'AbortError') {
      markEngineUnreachable();
      if (!isQuietPath(path))
        notifyError(
          "Can't reach the Tessaloop engine",
          `${actionLabel(path)} didn't go through. If this keeps happening, quit and reopen the app.`,
        );
    }
    throw error;
  }
  markEngineAnswered();
  if (isQuietPath(path)) return response;
  let copy: Response | undefined;
  try {
    copy = response.clone();
  } catch {
    copy = undefined;
  }
  if (copy) void checkReply(path, copy).catch(() => undefined);
  return response;
}

export function installEngineErrorReporting(engineBaseUrl: string): void {
  if (reportingFor !== undefined) return;
  reportingFor = engineBaseUrl;

  globalThis.addEventListener?.('unhandledrejection', (event: PromiseRejectionEvent) => {
    const reason = event.reason;
    if (isQuietFailure(reason)) return;
    notifyError('Something went wrong', errorText(reason) ?? 'An action failed unexpectedly.');
  });
  globalThis.addEventListener?.('error', (event: ErrorEvent) => {
    const message = event.message ?? (event.error instanceof Error ? event.error.message : '');
    if (!message || /resizeobserver loop/i.test(message)) return;
    notifyError('Something went wrong', message);
  });
}

// --- JSON helpers --------------------------------------------------------------

export type Reply = Record<string, unknown>;
export interface Exchange {
  ok: boolean;
  status: number;
  reply: Reply;
}

export const postJson = (url: string, body?: unknown, signal?: AbortSignal) =>
  engineFetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    ...(signal ? { signal } : {}),
  });

// The HTTP status and the JSON body of a reply (a body that is not JSON reads
// as {}); throws when the engine could not be reached.
export async function exchange(response: Promise<Response>): Promise<Exchange> {
  const r = await response;
  const reply = (await r.json().catch(() => ({}))) as Reply;
  return { ok: r.ok, status: r.status, reply: reply && typeof reply === 'object' ? reply : {} };
}

// The JSON object of a reply; anything else (a list, no JSON) reads as {}.
export async function readJson(response: Response): Promise<Reply> {
  try {
    const body = (await response.json()) as unknown;
    return body && typeof body === 'object' && !Array.isArray(body) ? (body as Reply) : {};
  } catch {
    return {};
  }
}

// --- The engine's player ---------------------------------------------------------

export const playUrl = (base: string, filepath: string) => `${base}/api/play?filepath=${encodeURIComponent(filepath)}`;

// An audio element on the engine's player. It asks in CORS mode, so the
// request carries the page's origin, which the engine admits; a plain media
// request from another port is refused as cross-site.
export function playElement(base: string, filepath: string): HTMLAudioElement {
  const el = new Audio();
  el.crossOrigin = 'anonymous';
  el.src = playUrl(base, filepath);
  return el;
}
