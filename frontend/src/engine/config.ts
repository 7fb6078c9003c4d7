// Where the engine answers. The desktop shell hands its page the address of
// the engine the application started (it moves when TESSALOOP_ENGINE_ADDR
// does); outside the shell a test build may point the page at another
// loopback port through VITE_ENGINE_BASE_URL; otherwise 127.0.0.1:8001.
const DEFAULT_ENGINE = 'http://127.0.0.1:8001';
const LOOPBACK = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\]):\d{1,5}$/;

// The base URL the page talks to, from what the shell injected and what the build set.
export function engineBaseUrl(fromShell: unknown, fromBuild: string | undefined): string {
  if (typeof fromShell === 'string' && LOOPBACK.test(fromShell)) return fromShell;
  const build = (fromBuild ?? '').replace(/\/+$/, '');
  return build !== '' ? build : DEFAULT_ENGINE;
}

export const ENGINE_BASE_URL: string = engineBaseUrl(
  (globalThis as { __TESSALOOP_ENGINE__?: unknown }).__TESSALOOP_ENGINE__,
  import.meta.env?.VITE_ENGINE_BASE_URL as string | undefined,
);
