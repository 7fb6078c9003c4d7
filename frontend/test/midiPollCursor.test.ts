// The fallback poll's cursor: which events of an answer are new, and what the
// next poll asks for.
import { describe, expect, it } from 'vitest';
import { pollQuery, startPoll, takePoll, type PollCursor } from '../src/features/midi/pollCursor';

const ev = (seq: number, timestamp_ms: number, note = 36) => ({ event_type: 'note_on', note, velocity: 100, timestamp_ms, seq });
const ok = (events: unknown[], cursor?: number) => ({ status: 'success', events, ...(cursor === undefined ? {} : { cursor }) });
const seqs = (events: Array<{ seq?: unknown }>) => events.map((e) => e.seq);

describe('takePoll', () => {
  const byTime: PollCursor = { since: 1000, cursor: null };
  const byCursor: PollCursor = { since: 1002, cursor: 7 };
  const cases: Array<{ name: string; at: PollCursor; reply: unknown; taken: unknown[]; next: PollCursor }> = [
    {
      name: 'first answer by time: later stamps only, then the engine cursor',
      at: byTime,
      reply: ok([ev(4, 999), ev(5, 1000), ev(6, 1001), ev(7, 1001)], 7),
      taken: [6, 7],
      next: { since: 1001, cursor: 7 },
    },
    {
      name: 'events sharing a millisecond with one already taken still come',
      at: byCursor,
      reply: ok([ev(7, 1002), ev(8, 1002), ev(9, 1002)], 9),
      taken: [8, 9],
      next: { since: 1002, cursor: 9 },
    },
    {
      name: 'the same answer twice takes nothing the second time',
      at: { since: 1002, cursor: 9 },
      reply: ok([ev(8, 1002), ev(9, 1002)], 9),
      taken: [],
      next: { since: 1002, cursor: 9 },
    },
    {
      name: 'a stamp behind the newest one seen (the clock was set back) still comes by its number',
      at: byCursor,
      reply: ok([ev(8, 900)], 8),
      taken: [8],
      next: { since: 1002, cursor: 8 },
    },
    {
      name: 'a smaller cursor: the engine started anew, ask by time again',
      at: { since: 1500, cursor: 4000 },
      reply: ok([ev(1, 1600), ev(2, 1601)], 2),
      taken: [],
      next: { since: 1500, cursor: null },
    },
    {
      name: 'an engine without cursors is polled by time',
      at: byTime,
      reply: ok([{ event_type: 'note_on', note: 1, velocity: 1, timestamp_ms: 1004 }]),
      taken: [undefined],
      next: { since: 1004, cursor: null },
    },
    { name: 'an error answer changes nothing', at: byCursor, reply: { status: 'error', detail: 'x' }, taken: [], next: byCursor },
    { name: 'no answer changes nothing', at: byCursor, reply: null, taken: [], next: byCursor },
  ];
  it.each(cases)('$name', ({ at, reply, taken, next }) => {
    const r = takePoll(at, reply);
    expect(seqs(r.events)).toEqual(taken);
    expect(r.next).toEqual(next);
  });

  it('asks by time until the engine gave a cursor', () => {
    expect(pollQuery(startPoll(1234))).toBe('since=1234');
    expect(pollQuery({ since: 1234, cursor: 0 })).toBe('cursor=0');
    expect(pollQuery({ since: 1234, cursor: 55 })).toBe('cursor=55');
  });
});
