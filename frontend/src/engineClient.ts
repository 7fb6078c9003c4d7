// Wraps the page's fetch so that a failed engine call raises one notice
// without every view writing its own error path, and turns the page's
// unhandled errors into notices. A call that cannot reach the engine raises
// no notice: it marks the engine down, which the frame shows once for the
// whole page (the hidden views' own calls would otherwise each raise one).
// The wrapper never changes a response and never swallows a failure: callers
// still see exactly what fetch gave them.
import { markEngineAnswered, markEngineUnreachable } from './frame/engineStatus';
import { errorText, isQuietFailure, notifyError } from './notices';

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
    notifyError(`${actionLabel(path)} failed`, detail);
  }
}

type Flagged = typeof globalThis & { __apiErrorReportingInstalled?: boolean };

export function installEngineErrorReporting(engineBaseUrl: string): void {
  const page = globalThis as Flagged;
  if (page.__apiErrorReportingInstalled) return;
  page.__apiErrorReportingInstalled = true;

  const original = globalThis.fetch.bind(globalThis);
  globalThis.fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const path = enginePath(input, engineBaseUrl);
    if (path === undefined) return original(input, init);
    let response: Response;
    try {
      response = await original(input, init);
    } catch (error) {
      if ((error as { name?: string })?.name !== 'AbortError') markEngineUnreachable();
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
  };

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
