// The update panel's state machine over the desktop shell's updater: checks
// (15 s after the studio opens, then daily), the signed installation and the
// restart. One guard, taken before anything is awaited, keeps a check and an
// installation from overlapping.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isDesktopShell, shellApi, type ShellUpdate } from '../../shell/desktop';
import { SHELL_CONFIG } from '../../shellConfig';

export const FIRST_CHECK_MS = 15_000;
export const DAILY_CHECK_MS = 86_400_000;
export const CHECK_TIMEOUT_MS = 15_000;

export const UPDATE_TEXT = {
  ready: 'Ready to check for updates.',
  notConfigured: 'Automatic updates are not configured for this release.',
  checking: 'Checking for updates…',
  upToDate: 'You are up to date.',
  checkFailed: 'Could not check for updates. Try again later.',
  installing: 'Downloading and verifying the update…',
  installed: 'Update installed. Restart when your work is saved.',
  installFailed: 'Update failed. The download may be unavailable or its signature invalid. Try checking again.',
  // The shell names why it refused the package (a wrong signature, a package
  // signed as another version, one that is not newer).
  installRefused: (why: string) => `Update failed: ${why}`,
  restartFailed: 'Please quit and reopen the app to finish updating.',
  // On this platform the installer returns to the page, so nothing closes.
  confirm: 'Save your work first. Install this signed update?',
  available: (version: string) => `Version ${version} is available. Save your work before installing.`,
} as const;

export function updatesConfigured(config: { plugins?: { updater?: { endpoints?: unknown[]; pubkey?: string } } }) {
  const updater = config.plugins?.updater;
  return (updater?.endpoints?.length ?? 0) > 0 && (updater?.pubkey ?? '') !== '';
}

export interface Updater {
  configured: boolean;
  insideShell: boolean;
  message: string;
  available: boolean;
  busy: boolean;
  installed: boolean;
  check: () => Promise<void>;
  install: () => Promise<void>;
  restart: () => Promise<void>;
}

export function useUpdater(): Updater {
  const configured = updatesConfigured(SHELL_CONFIG as never);
  const [message, setMessage] = useState<string>(configured ? UPDATE_TEXT.ready : UPDATE_TEXT.notConfigured);
  const [available, setAvailable] = useState(false);
  const [busy, setBusy] = useState(false);
  const [installed, setInstalled] = useState(false);
  const held = useRef<ShellUpdate | null>(null);
  const running = useRef(false);
  const installedRef = useRef(false);

  const check = useCallback(async () => {
    const shell = shellApi();
    if (!configured || !isDesktopShell() || !shell || running.current) return;
    running.current = true;
    setBusy(true);
    setMessage(UPDATE_TEXT.checking);
    try {
      const previous = held.current;
      held.current = null;
      await previous?.close().catch(() => undefined);
      const update = await shell.updater.check({ timeout: CHECK_TIMEOUT_MS });
      held.current = update;
      setAvailable(update !== null);
      setMessage(update ? UPDATE_TEXT.available(update.version) : UPDATE_TEXT.upToDate);
    } catch {
      setAvailable(false);
      setMessage(UPDATE_TEXT.checkFailed);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [configured]);

  const install = useCallback(async () => {
    const update = held.current;
    if (!update || running.current) return;
    if (!window.confirm(UPDATE_TEXT.confirm)) return;
    running.current = true;
    setBusy(true);
    setMessage(UPDATE_TEXT.installing);
    try {
      await update.downloadAndInstall();
      installedRef.current = true;
      setInstalled(true);
      setAvailable(false);
      setMessage(UPDATE_TEXT.installed);
    } catch (e) {
      const why = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
      setMessage(why ? UPDATE_TEXT.installRefused(why) : UPDATE_TEXT.installFailed);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);

  const restart = useCallback(async () => {
    try {
      const shell = shellApi();
      if (!shell) throw new Error('no shell');
      await shell.process.relaunch();
    } catch {
      setMessage(UPDATE_TEXT.restartFailed);
    }
  }, []);

  useEffect(() => {
    // An installed update is not offered again: both timers stand down once
    // it is in place.
    const first = setTimeout(() => {
      if (!installedRef.current) void check();
    }, FIRST_CHECK_MS);
    const daily = setInterval(() => {
      if (!installedRef.current) void check();
    }, DAILY_CHECK_MS);
    return () => {
      clearTimeout(first);
      clearInterval(daily);
    };
  }, [installed, check]);

  return { configured, insideShell: isDesktopShell(), message, available, busy, installed, check, install, restart };
}
