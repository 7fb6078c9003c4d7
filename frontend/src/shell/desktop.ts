// What the page knows of the desktop shell: the marker property it sets, and
// the global API object whose facilities (core, event, updater, process, log)
// the shell injects before the page's own scripts run. Outside the shell
// (a plain browser on the development server) neither exists.

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type ShellEventHandler<T> = (event: ShellEvent<T>) => void;
export type Unlisten = () => void;

export interface ShellUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson: Record<string, unknown>;
  download(onEvent?: (event: unknown) => void, options?: { headers?: Record<string, string> }): Promise<void>;
  install(): Promise<void>;
  downloadAndInstall(onEvent?: (event: unknown) => void, options?: { headers?: Record<string, string> }): Promise<void>;
  close(): Promise<void>;
}

export interface ShellGlobalApi {
  core: { invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> };
  event: {
    listen<T>(event: string, handler: ShellEventHandler<T>): Promise<Unlisten>;
    unlisten(event: string, id: number): Promise<void>;
  };
  updater: { check(options?: { timeout?: number; headers?: Record<string, string> }): Promise<ShellUpdate | null> };
  process: { relaunch(): Promise<void>; exit(code?: number): Promise<void> };
  log: Record<string, (...args: unknown[]) => Promise<void>>;
}

type ShellPage = typeof globalThis & {
  __TESSALOOP_DESKTOP__?: boolean;
  __TESSALOOP_SHELL__?: ShellGlobalApi;
};

export function isDesktopShell(): boolean {
  return (globalThis as ShellPage).__TESSALOOP_DESKTOP__ === true;
}

export function shellApi(): ShellGlobalApi | undefined {
  return (globalThis as ShellPage).__TESSALOOP_SHELL__;
}
