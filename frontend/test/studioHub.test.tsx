import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StudioHeader } from '../src/features/hub/StudioHeader';
import { capabilitiesLine } from '../src/features/hub/manifest';
import { DAILY_CHECK_MS, FIRST_CHECK_MS, UPDATE_TEXT } from '../src/features/hub/useUpdater';
import { fakeEngine, json } from './fakeEngine';

type Page = typeof globalThis & { __TESSALOOP_DESKTOP__?: boolean; __TESSALOOP_SHELL__?: unknown };

// A scripted shell updater: each check answers the next scripted outcome.
function scriptedShell(outcomes: (string | null | Error)[], refusals: unknown[] = []) {
  const checks: unknown[] = [];
  const installs: string[] = [];
  const closed: string[] = [];
  let release: (() => void) | null = null;
  const update = (version: string) => ({
    version,
    close: async () => void closed.push(version),
    downloadAndInstall: async () => {
      if (refusals.length > 0) throw refusals.shift();
      installs.push(version);
    },
  });
  const page = globalThis as Page;
  page.__TESSALOOP_DESKTOP__ = true;
  page.__TESSALOOP_SHELL__ = {
    updater: {
      check: async (options: unknown) => {
        checks.push(options);
        await new Promise<void>((r) => {
          release = r;
          if (!holdChecks) r();
        });
        const next = outcomes.shift() ?? null;
        if (next instanceof Error) throw next;
        return next === null ? null : update(next);
      },
    },
    process: { relaunch: async () => undefined },
  };
  let holdChecks = false;
  return {
    checks,
    installs,
    closed,
    hold: () => (holdChecks = true),
    release: () => release?.(),
  };
}

const props = { connected: false, apiBaseUrl: 'http://e', onHome: () => undefined, onSettings: vi.fn() };
const message = () => screen.getByTestId('update-message').textContent;
const flush = () => act(async () => undefined);

beforeEach(() => {
  vi.useFakeTimers();
  fakeEngine({ 'GET /api/agent/capabilities': () => json({ skills: [1, 2, 3, 4, 5, 6], tools: new Array(16).fill(0) }) });
});
afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as Page).__TESSALOOP_DESKTOP__;
  delete (globalThis as Page).__TESSALOOP_SHELL__;
});

describe('capabilities line', () => {
  it('counts the two lists, 0 for what is missing', () => {
    expect(capabilitiesLine({ skills: [1, 2], tools: [1] })).toBe('2 embedded skills · 1 connected app tools · 16 kit destinations');
    expect(capabilitiesLine({ skills: 'x' })).toBe('0 embedded skills · 0 connected app tools · 16 kit destinations');
  });
});

describe('masthead and hub', () => {
  it('hides after three seconds, the pill and the hide button toggle it', async () => {
    const seen: boolean[] = [];
    render(<StudioHeader {...props} onVisibilityChange={(v) => seen.push(v)} />);
    expect(screen.getByRole('banner', { name: 'Quillfen product header' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(2999));
    expect(seen).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(seen).toEqual([false]);
    expect(screen.queryByRole('banner')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show Quillfen Header & Updates' }));
    expect(seen).toEqual([false, true]);
    fireEvent.click(screen.getByTitle('Hide Header (Maximize screen space)'));
    expect(seen).toEqual([false, true, false]);
  });

  it('fetches the manifest each time About is shown and closes on Escape and the backdrop', async () => {
    const engine = fakeEngine({ 'GET /api/agent/capabilities': () => json({ skills: new Array(6), tools: new Array(16) }) });
    render(<StudioHeader {...props} onVisibilityChange={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Studio hub, AI setup needed' }));
    await flush();
    expect(screen.getByTestId('hub-capabilities').textContent).toBe(
      '6 embedded skills · 16 connected app tools · 16 kit destinations',
    );
    expect(screen.getByRole('button', { name: 'About' })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('button', { name: 'Updates' }));
    expect(screen.getByRole('heading').textContent).toBe('Keep your studio current.');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Studio hub, AI setup needed' }));
    await flush();
    expect(engine.calls.filter((c) => c.path === '/api/agent/capabilities')).toHaveLength(2);
    fireEvent.mouseDown(screen.getByRole('dialog').parentElement!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('outside the shell never checks and says so', async () => {
    render(<StudioHeader {...props} onVisibilityChange={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'CHECK FOR UPDATES' }));
    act(() => vi.advanceTimersByTime(FIRST_CHECK_MS + 1));
    expect(message()).toBe(UPDATE_TEXT.ready);
    expect(screen.getByText('Updates require the desktop app.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Check now' })).toBeNull();
  });
});

describe('update panel with a scripted shell updater', () => {
  it('checks 15 s after mounting, then daily, and stands down once installed', async () => {
    const shell = scriptedShell([null, '3.11.0', '3.11.0', '3.12.0']);
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    render(<StudioHeader {...props} onVisibilityChange={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'CHECK FOR UPDATES' }));
    act(() => vi.advanceTimersByTime(FIRST_CHECK_MS - 1));
    expect(shell.checks).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(shell.checks).toEqual([{ timeout: 15000 }]);
    expect(message()).toBe('You are up to date.');
    expect(screen.queryByRole('button', { name: 'Install update' })).toBeNull();

    await act(async () => vi.advanceTimersByTime(DAILY_CHECK_MS - FIRST_CHECK_MS));
    expect(shell.checks).toHaveLength(2);
    expect(message()).toBe('Version 3.11.0 is available. Save your work before installing.');

    // A check while an update is held closes the held one first.
    fireEvent.click(screen.getByRole('button', { name: 'Check now' }));
    await flush();
    expect(shell.closed).toEqual(['3.11.0']);

    fireEvent.click(screen.getByRole('button', { name: 'Install update' }));
    await flush();
    expect(window.confirm).toHaveBeenCalledWith('Save your work first. Install this signed update?');
    expect(shell.installs).toEqual(['3.11.0']);
    expect(message()).toBe('Update installed. Restart when your work is saved.');
    expect(screen.getByRole('button', { name: 'Restart app' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Check now' })).toBeNull();

    // Neither timer offers the installed update again.
    await act(async () => vi.advanceTimersByTime(FIRST_CHECK_MS + DAILY_CHECK_MS * 2));
    expect(shell.checks).toHaveLength(3);
    expect(message()).toBe('Update installed. Restart when your work is saved.');
  });

  it('two quick presses start one check; a declined install changes nothing; failures are named', async () => {
    const shell = scriptedShell(['3.11.0', new Error('feed down')]);
    render(<StudioHeader {...props} onVisibilityChange={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'CHECK FOR UPDATES' }));
    shell.hold();
    const checkNow = screen.getByRole('button', { name: 'Check now' });
    fireEvent.click(checkNow);
    fireEvent.click(checkNow);
    expect(message()).toBe('Checking for updates…');
    expect(checkNow).toBeDisabled();
    await flush();
    await act(async () => shell.release());
    await flush();
    expect(shell.checks).toHaveLength(1);
    expect(message()).toBe('Version 3.11.0 is available. Save your work before installing.');

    vi.spyOn(window, 'confirm').mockReturnValue(false);
    fireEvent.click(screen.getByRole('button', { name: 'Install update' }));
    await flush();
    expect(shell.installs).toEqual([]);
    expect(message()).toBe('Version 3.11.0 is available. Save your work before installing.');
    expect(screen.getByRole('button', { name: 'Install update' })).toBeEnabled();

    fireEvent.click(screen.getByRole('button', { name: 'Check now' }));
    await flush();
    await act(async () => shell.release());
    await flush();
    expect(message()).toBe('Could not check for updates. Try again later.');
    expect(screen.queryByRole('button', { name: 'Install update' })).toBeNull();
  });

  it('a refused package says why, and the update stays offered', async () => {
    const why = 'The package is signed as version 3.9.0, but the release feed offers 3.12.0; nothing was installed.';
    const shell = scriptedShell(['3.12.0'], [new Error(why), new Error('')]);
    render(<StudioHeader {...props} onVisibilityChange={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'CHECK FOR UPDATES' }));
    fireEvent.click(screen.getByRole('button', { name: 'Check now' }));
    await flush();
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    for (const want of [`Update failed: ${why}`, UPDATE_TEXT.installFailed]) {
      fireEvent.click(screen.getByRole('button', { name: 'Install update' }));
      await flush();
      expect(message()).toBe(want);
      expect(screen.getByRole('button', { name: 'Install update' })).toBeEnabled();
    }
    expect(shell.installs).toEqual([]);
  });
});
