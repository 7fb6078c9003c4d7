import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  askConfirmation,
  confirmKitWrite,
  dismissNotice,
  errorText,
  isExternalTarget,
  pushNotice,
  reportFailure,
  resetNoticeCenterForTests,
  subscribeNotices,
  type ConfirmRequest,
  type Notice,
} from '../src/ui/notices';

let notices: readonly Notice[] = [];
let queue: readonly ConfirmRequest[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  resetNoticeCenterForTests();
  subscribeNotices((n, c) => {
    notices = n;
    queue = c;
  });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('pushNotice', () => {
  it('folds a repeat of the same detail within 4,000 ms, whatever the title', () => {
    expect(pushNotice('error', 'Scan failed', 'Disk gone')).toBe(1);
    vi.advanceTimersByTime(3999);
    expect(pushNotice('error', 'Export failed', 'Disk gone')).toBe(-1);
    expect(notices.map((n) => n.title)).toEqual(['Scan failed']);
    vi.advanceTimersByTime(1);
    expect(pushNotice('error', 'Export failed', 'Disk gone')).toBeGreaterThan(0);
    expect(notices).toHaveLength(2);
  });

  it('keys on the title when there is no detail, and on the kind', () => {
    expect(pushNotice('info', 'Saved')).toBeGreaterThan(0);
    expect(pushNotice('info', 'Saved')).toBe(-1);
    expect(pushNotice('success', 'Saved')).toBeGreaterThan(0);
    expect(pushNotice('info', 'Saved again')).toBeGreaterThan(0);
  });

  it.each([
    ['error', 12000],
    ['warning', 9000],
    ['success', 5000],
    ['info', 5000],
  ] as const)('an %s notice leaves after %i ms', (kind, ms) => {
    pushNotice(kind, 'Title', 'detail');
    vi.advanceTimersByTime(ms - 1);
    expect(notices).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(notices).toHaveLength(0);
  });

  it('keeps the last four; the pushed-out notice timer later finds nothing', () => {
    const listener = vi.fn();
    for (let i = 1; i <= 5; i++) pushNotice('info', `n${i}`);
    expect(notices.map((n) => n.title)).toEqual(['n2', 'n3', 'n4', 'n5']);
    subscribeNotices(listener);
    listener.mockClear();
    vi.advanceTimersByTime(5000);
    expect(notices).toHaveLength(0);
    // n1's timer fired too but had nothing to remove: four changes, not five
    expect(listener).toHaveBeenCalledTimes(4);
  });

  it('ids count up across notices and confirmations; dismiss removes now', () => {
    const a = pushNotice('warning', 'A');
    void askConfirmation('Sure?');
    const b = pushNotice('warning', 'B');
    expect([a, queue[0].id, b]).toEqual([1, 2, 3]);
    dismissNotice(a);
    expect(notices.map((n) => n.title)).toEqual(['B']);
  });

  it('a subscriber hears the current state at once and stops after unsubscribing', () => {
    pushNotice('info', 'There already');
    const listener = vi.fn();
    const unsubscribe = subscribeNotices(listener);
    expect(listener).toHaveBeenCalledWith([expect.objectContaining({ title: 'There already' })], []);
    unsubscribe();
    pushNotice('info', 'Later');
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe('errorText', () => {
  it.each([
    [undefined, undefined],
    [null, undefined],
    ['  trimmed  ', 'trimmed'],
    ['   ', undefined],
    [new Error('boom'), 'boom'],
    [{ message: '', detail: ' from detail ' }, 'from detail'],
    [{ error: { message: 'nested' } }, 'nested'],
    [{ message: { detail: { error: 'deep' } } }, 'deep'],
    [{ status: 'error' }, undefined],
    [42, undefined],
  ])('%j → %j', (value, expected) => {
    expect(errorText(value)).toBe(expected);
  });
});

describe('reportFailure', () => {
  it.each([
    [new DOMException('The user aborted a request.', 'AbortError'), 0],
    [new TypeError('Failed to fetch'), 0],
    [new TypeError('Load failed'), 0],
    [new TypeError('NetworkError when attempting to fetch resource.'), 0],
    [new TypeError('x is not a function'), 1],
    [new Error('Disk full'), 1],
  ])('%s → %i notices', (error, count) => {
    reportFailure('Saving failed', error);
    expect(notices).toHaveLength(count);
  });

  it('falls back to a fixed sentence when the failure has no text', () => {
    reportFailure('Saving failed', {});
    expect(notices[0]).toMatchObject({ kind: 'error', title: 'Saving failed', detail: 'Something went wrong.' });
  });
});

describe('isExternalTarget', () => {
  it.each([
    ['D:\\MPC\\Expansions', true],
    ['e:/kits', true],
    ['  E:\\  ', true],
    ['/Volumes/MPC/Expansions', true],
    ['/volumes/mpc', true],
    ['/media/user/MPC', true],
    ['/run/media/user/SD', true],
    ['C:\\Users\\me\\Music', false],
    ['c:/kits', false],
    ['kits/out', false],
    ['/home/me/Music', false],
    ['D:', false],
    ['', false],
  ])('%j → %s', (path, expected) => {
    expect(isExternalTarget(path)).toBe(expected);
  });
});

describe('confirmations', () => {
  it('are answered first come first served and settle with the answer', async () => {
    const first = askConfirmation('One?');
    const second = askConfirmation('Two?', { confirmLabel: 'Go', cancelLabel: 'Stop', danger: true });
    expect(queue.map((q) => q.message)).toEqual(['One?', 'Two?']);
    expect(queue[0]).toMatchObject({ confirmLabel: 'Continue', cancelLabel: 'Cancel', danger: false });
    expect(queue[1]).toMatchObject({ confirmLabel: 'Go', cancelLabel: 'Stop', danger: true });
    queue[0].answer(true);
    expect(queue.map((q) => q.message)).toEqual(['Two?']);
    queue[0].answer(false);
    await expect(first).resolves.toBe(true);
    await expect(second).resolves.toBe(false);
    expect(queue).toHaveLength(0);
  });

  it('confirmKitWrite asks the strong question for an external drive', () => {
    void confirmKitWrite({ destination: ' D:\\MPC ' });
    expect(queue[0]).toMatchObject({
      message: 'You are about to transfer kit data to an external drive: D:\\MPC',
      title: 'Warning: confirm writing to an external drive',
      checkboxLabel: 'I have verified my backups and accept all transfer risks.',
      confirmLabel: 'Proceed with transfer',
      danger: true,
    });
    expect(queue[0].details?.map((d) => d.label)).toEqual(['Back up first', 'Hardware waiver']);
    void confirmKitWrite({ external: true });
    expect(queue[1].message).toBe('You are about to transfer kit data to an external drive or MPC storage.');
  });

  it('confirmKitWrite asks the plain question for a local folder', () => {
    void confirmKitWrite({ destination: '/home/me/Kits' });
    void confirmKitWrite({});
    expect(queue[0]).toMatchObject({
      title: 'Write confirmation and hardware notice',
      confirmLabel: 'I understand, transfer kit',
      danger: false,
      checkboxLabel: undefined,
      details: [{ text: 'Writing kit data to /home/me/Kits' }],
    });
    expect(queue[1].details).toEqual([{ text: 'Writing kit data to the target location.' }]);
  });
});
