// A stubbed fetch for component tests: routes by path, records every call
// with its decoded body. Unknown paths answer the engine's 501.
import { vi } from 'vitest';

export type Handler = (call: { body: unknown; url: URL; init?: RequestInit }) => Response | Promise<Response>;

export const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

export interface Call {
  path: string;
  method: string;
  body: unknown;
  url: URL;
}

export function fakeEngine(routes: Record<string, Handler>) {
  const calls: Call[] = [];
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    let body: unknown;
    if (typeof init?.body === 'string') {
      try {
        body = JSON.parse(init.body);
      } catch {
        body = init.body;
      }
    }
    const method = init?.method ?? 'GET';
    calls.push({ path: url.pathname, method, body, url });
    if (init?.signal?.aborted) throw new DOMException('aborted', 'AbortError');
    const handler = routes[`${method} ${url.pathname}`] ?? routes[url.pathname];
    if (!handler) return json({ status: 'error', message: 'Not implemented yet' }, 501);
    return handler({ body, url, init });
  }) as unknown as typeof fetch;
  return {
    calls,
    bodies: (path: string) => calls.filter((c) => c.path === path).map((c) => c.body as Record<string, unknown>),
  };
}
