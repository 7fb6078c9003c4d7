import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  actionLabel,
  engineFetch,
  enginePath,
  installEngineErrorReporting,
  isQuietPath,
  looksLikeFailure,
} from '../src/engine/engineClient';
import { engineBaseUrl } from '../src/engine/config';
import { engineDown, resetEngineStatusForTests } from '../src/engine/engineStatus';
import { resetNoticeCenterForTests, subscribeNotices, type Notice } from '../src/ui/notices';

const ENGINE = 'http://127.0.0.1:8001';

// What the network underneath the wrapper does for the current case.
let network: (url: string, init?: RequestInit) => Promise<Response>;
const underlying = vi.fn((input: RequestInfo | URL, init?: RequestInit) =>
  network(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url, init),
);
let notices: readonly Notice[] = [];

// The background body check runs after the caller has its response.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeAll(() => {
  globalThis.fetch = underlying as unknown as typeof fetch;
  installEngineErrorReporting(ENGINE);
});

beforeEach(() => {
  resetNoticeCenterForTests();
  resetEngineStatusForTests();
  subscribeNotices((n) => {
    notices = n;
  });
  underlying.mockClear();
  network = async () => new Response('{}', { headers: { 'content-type': 'application/json' } });
});

const json = (body: unknown, status = 200, statusText = 'OK') =>
  new Response(JSON.stringify(body), { status, statusText, headers: { 'content-type': 'application/json' } });

describe('engine calls that do not go through', () => {
  it('raise one notice per action naming it, mark the engine down, hand the failure back, and an answer marks it up', async () => {
    network = async () => {
      throw new TypeError('Failed to fetch');
    };
    expect(engineDown()).toBe(false);
    await expect(engineFetch(`${ENGINE}/api/generate`, { method: 'POST' })).rejects.toThrow('Failed to fetch');
    await expect(engineFetch(`${ENGINE}/api/library/stats?x=1`)).rejects.toThrow();
    // the same action again folds into its notice
    await expect(engineFetch(`${ENGINE}/api/generate`, { method: 'POST' })).rejects.toThrow('Failed to fetch');
    expect(engineDown()).toBe(true);
    expect(notices.map((n) => [n.kind, n.title, n.detail])).toEqual([
      ['error', "Can't reach the Tessaloop engine", "Building the kit didn't go through. If this keeps happening, quit and reopen the app."],
      [
        'error',
        "Can't reach the Tessaloop engine",
        'Request "library stats" didn\'t go through. If this keeps happening, quit and reopen the app.',
      ],
    ]);
    // a quiet call that goes through counts as an answer too
    network = async () => json({ boot_id: 'b' });
    await engineFetch(`${ENGINE}/api/session/boot-id`);
    expect(engineDown()).toBe(false);
    // an abort says nothing about the engine
    network = async () => {
      throw new DOMException('aborted', 'AbortError');
    };
    await expect(engineFetch(`${ENGINE}/api/generate`)).rejects.toThrow('aborted');
    expect(engineDown()).toBe(false);
  });

  it('stay silent for quiet paths, aborts and calls elsewhere', async () => {
    network = async () => {
      throw new TypeError('Failed to fetch');
    };
    for (const url of [
      `${ENGINE}/api/session/boot-id`,
      `${ENGINE}/api/midi/poll`,
      `${ENGINE}/api/play?filepath=/x.wav`,
      `${ENGINE}/api/builder/status/extra`,
      'http://127.0.0.1:9999/api/generate',
      'http://example.invalid:8001/api/generate',
      `${ENGINE}/not-api`,
    ]) {
      await expect(engineFetch(url)).rejects.toThrow();
    }
    network = async () => {
      throw new DOMException('aborted', 'AbortError');
    };
    await expect(engineFetch(`${ENGINE}/api/generate`)).rejects.toThrow('aborted');
    expect(notices).toEqual([]);
  });
});

describe('engine replies', () => {
  it.each([
    ['status error with message', json({ status: 'error', message: 'No samples.' }), 'Building the kit failed', 'No samples.'],
    ['only success false', json({ success: false, detail: 'Not allowed' }), 'Building the kit failed', 'Not allowed'],
    ['only an error text', json({ error: '  Bad kit  ' }), 'Building the kit failed', 'Bad kit'],
    ['status FAILED', json({ status: 'FAILED' }), 'Building the kit failed', undefined],
    [
      'HTTP 500 with plain text',
      new Response('Cannot open file', { status: 500, statusText: 'Internal Server Error' }),
      'Building the kit failed',
      'Cannot open file',
    ],
    [
      'HTTP 500 with an empty body',
      new Response('', { status: 500, statusText: 'Internal Server Error' }),
      'Building the kit failed',
      'The engine answered 500 Internal Server Error.',
    ],
  ])('%s raises a notice', async (_name, reply, title, detail) => {
    network = async () => reply;
    const response = await engineFetch(`${ENGINE}/api/generate`);
    expect(response).toBe(reply);
    await settle();
    expect(notices).toHaveLength(1);
    expect(notices[0]).toMatchObject({ kind: 'error', title });
    expect(notices[0].detail).toBe(detail);
  });

  it.each([
    ['cancelled with success false', json({ status: 'cancelled', success: false })],
    ['status ok with an error text', json({ status: 'ok', error: 'ignored' })],
    ['a list', json([{ status: 'error' }])],
    ['a blank error text', json({ error: '   ' })],
    ['plain text with 200', new Response('Tessaloop engine', { status: 200 })],
  ])('%s raises nothing', async (_name, reply) => {
    network = async () => reply;
    await engineFetch(`${ENGINE}/api/generate`);
    await settle();
    expect(notices).toEqual([]);
  });

  it("take down an action's failure once the same action succeeds, and show a new failure after that", async () => {
    network = async () => json({ status: 'error', message: 'Take.flac: Use WAV or uncompressed PCM AIFF.' });
    await engineFetch(`${ENGINE}/api/kit-formats/export`, { method: 'POST' });
    network = async () => json({ status: 'error', message: 'No samples.' });
    await engineFetch(`${ENGINE}/api/generate`, { method: 'POST' });
    await settle();
    expect(notices.map((n) => n.title)).toEqual(['Exporting the kit failed', 'Building the kit failed']);
    // another action's success leaves both standing; the export's own takes its failure down
    network = async () => json({ status: 'success' });
    await engineFetch(`${ENGINE}/api/library/stats`);
    await settle();
    expect(notices).toHaveLength(2);
    network = async () => json({ status: 'success', output_folder: '/out/Kit - deluge' });
    await engineFetch(`${ENGINE}/api/kit-formats/export`, { method: 'POST' });
    await settle();
    expect(notices.map((n) => n.title)).toEqual(['Building the kit failed']);
    // the same refusal again is news, not a repeat to fold away
    network = async () => json({ status: 'error', message: 'Take.flac: Use WAV or uncompressed PCM AIFF.' });
    await engineFetch(`${ENGINE}/api/kit-formats/export`, { method: 'POST' });
    await settle();
    expect(notices.map((n) => n.title)).toEqual(['Building the kit failed', 'Exporting the kit failed']);
  });

  it('leave the body unread for the caller', async () => {
    network = async () => json({ status: 'error', message: 'Nope' });
    const response = await engineFetch(`${ENGINE}/api/scan`);
    expect(await response.json()).toEqual({ status: 'error', message: 'Nope' });
    await settle();
    expect(notices[0].title).toBe('Scanning folders failed');
  });

  it('leave the page\'s own fetch alone: only calls through the client are watched', async () => {
    expect(globalThis.fetch).toBe(underlying);
    network = async () => json({ status: 'error', message: 'Nope' });
    await fetch(`${ENGINE}/api/scan`);
    installEngineErrorReporting(ENGINE);
    await engineFetch(`${ENGINE}/api/scan`);
    await settle();
    expect(notices).toHaveLength(1);
  });

  it('a second install changes nothing', async () => {
    const wrapped = globalThis.fetch;
    installEngineErrorReporting(ENGINE);
    expect(globalThis.fetch).toBe(wrapped);
  });
});

describe('page-wide handlers', () => {
  const rejection = (reason: unknown) => {
    const event = new Event('unhandledrejection') as Event & { reason: unknown };
    event.reason = reason;
    window.dispatchEvent(event);
  };

  it('turn unhandled rejections into notices, except aborts and network type errors', () => {
    rejection(new DOMException('x', 'AbortError'));
    rejection(new TypeError('NetworkError when attempting to fetch resource.'));
    rejection({ detail: 'Index broken' });
    rejection(undefined);
    expect(notices.map((n) => [n.title, n.detail])).toEqual([
      ['Something went wrong', 'Index broken'],
      ['Something went wrong', 'An action failed unexpectedly.'],
    ]);
  });

  it('turn uncaught errors into notices, except empty ones and size-observer loops', () => {
    window.dispatchEvent(new ErrorEvent('error', { message: 'ResizeObserver loop completed with undelivered notifications.' }));
    window.dispatchEvent(new ErrorEvent('error', { message: '' }));
    window.dispatchEvent(new ErrorEvent('error', { message: 'x is undefined' }));
    expect(notices.map((n) => [n.title, n.detail])).toEqual([['Something went wrong', 'x is undefined']]);
  });
});

describe('helpers', () => {
  it.each([
    ['/api/handoff/send-to-mpc3', 'Request "handoff send to mpc3"'],
    ['/api/library/add-path', 'Adding the folder to the library'],
    ['/api/pad_presets//active', 'Request "pad presets active"'],
    ['/api/', 'A request'],
  ])('actionLabel(%s) = %s', (path, label) => {
    expect(actionLabel(path)).toBe(label);
  });

  it.each([
    ['/api/models', true],
    ['/api/models/extra', true],
    ['/api/modelsx', false],
    ['/api/generate', false],
  ])('isQuietPath(%s) = %s', (path, quiet) => {
    expect(isQuietPath(path)).toBe(quiet);
  });

  it('recognises engine calls by port, host and path, for texts, URLs and requests', () => {
    expect(enginePath('http://localhost:8001/api/scan?x=1', ENGINE)).toBe('/api/scan');
    expect(enginePath(new URL('http://127.0.0.1:8001/api/scan'), ENGINE)).toBe('/api/scan');
    expect(enginePath(new Request('http://127.0.0.1:8001/api/a/b'), ENGINE)).toBe('/api/a/b');
    expect(enginePath('http://127.0.0.1:8002/api/scan', ENGINE)).toBeUndefined();
    expect(enginePath('/assets/index.js', ENGINE)).toBeUndefined();
  });

  it.each([
    [{ status: 'Error' }, true],
    [{ status: 'failure' }, true],
    [{ success: false }, true],
    [{ success: false, status: 'Cancelled' }, false],
    [{ status: 'success', error: 'x' }, false],
    [{ error: 'x' }, true],
    [{ error: 3 }, false],
    ['error', false],
    [null, false],
  ])('looksLikeFailure(%j) = %s', (body, expected) => {
    expect(looksLikeFailure(body)).toBe(expected);
  });
});

describe('the engine address', () => {
  it.each([
    ['the shell wins over the build', 'http://127.0.0.1:43117', 'http://127.0.0.1:9999', 'http://127.0.0.1:43117'],
    ['the shell under the other loopback name', 'http://localhost:5000', undefined, 'http://localhost:5000'],
    ['no shell: the build, without a trailing slash', undefined, 'http://127.0.0.1:9999/', 'http://127.0.0.1:9999'],
    ['neither: the default', undefined, '', 'http://127.0.0.1:8001'],
    ['a shell value that is not a loopback address is ignored', 'http://example.invalid:8001', undefined, 'http://127.0.0.1:8001'],
    ['a shell value with a path is ignored', 'http://127.0.0.1:1/x', undefined, 'http://127.0.0.1:8001'],
  ])('%s', (_, shell, build, want) => {
    expect(engineBaseUrl(shell, build)).toBe(want);
  });
});
