// Where the fallback poll of engine MIDI events stands. Events of one
// millisecond share a stamp, so the time alone cannot tell a new event from
// one already played: after its first answer the poll asks by the engine's
// cursor (the sequence number of the newest event it holds) and takes only
// events numbered above the cursor it passed. An engine that answers a smaller
// cursor was started anew; the poll then asks by time again, from the newest
// stamp it has seen.

export interface EngineEvent {
  event_type?: unknown;
  note?: unknown;
  velocity?: unknown;
  device_name?: unknown;
  timestamp_ms?: unknown;
  seq?: unknown;
}

export interface PollCursor {
  since: number; // newest stamp seen (at first: when polling began)
  cursor: number | null; // the engine's cursor, once it gave one
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function startPoll(now: number): PollCursor {
  return { since: now, cursor: null };
}

// The query string of the next poll.
export function pollQuery(at: PollCursor): string {
  return at.cursor === null ? `since=${at.since}` : `cursor=${at.cursor}`;
}

// The events of one answer that were not taken before, and where the poll
// stands afterwards. An answer that is not a successful poll changes nothing.
export function takePoll(at: PollCursor, reply: unknown): { next: PollCursor; events: EngineEvent[] } {
  const r = reply as { status?: unknown; events?: unknown; cursor?: unknown } | null;
  if (!r || r.status !== 'success' || !Array.isArray(r.events)) return { next: at, events: [] };
  const cursor = isNum(r.cursor) ? r.cursor : null;
  if (at.cursor !== null && cursor !== null && cursor < at.cursor) return { next: { since: at.since, cursor: null }, events: [] };

  const events: EngineEvent[] = [];
  let since = at.since;
  let newestSeq = at.cursor;
  for (const ev of r.events as EngineEvent[]) {
    if (!ev || !isNum(ev.timestamp_ms)) continue;
    if (at.cursor !== null ? !isNum(ev.seq) || ev.seq <= at.cursor : ev.timestamp_ms <= at.since) continue;
    events.push(ev);
    since = Math.max(since, ev.timestamp_ms);
    if (isNum(ev.seq)) newestSeq = Math.max(newestSeq ?? 0, ev.seq);
  }
  return { next: { since, cursor: cursor ?? newestSeq }, events };
}
