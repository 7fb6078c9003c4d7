// The hand-offs other suites addressed to this studio: reading the engine's
// records, the list rules of accept and dismiss, and what an accepted sample
// batch becomes for the generate view.
import type { PolishedKit } from '../../frame/types';
import type { SoundRecord } from '../../engine/sound';

export const INBOX_SUITE = 'Tessaloop';
export const POLL_MS = 4000;

export interface IncomingHandoff {
  id: string;
  source_suite: string;
  title: string;
  payload_type: string;
  kit_name: string;
  files: SoundRecord[];
  [key: string]: unknown;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export function readHandoff(value: unknown): IncomingHandoff {
  const r = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return {
    ...r,
    id: str(r.id),
    source_suite: str(r.source_suite),
    title: str(r.title),
    payload_type: str(r.payload_type),
    kit_name: str(r.kit_name),
    files: Array.isArray(r.files) ? (r.files.filter((f) => f !== null && typeof f === 'object') as SoundRecord[]) : [],
  };
}

// The pending list of a poll's reply, or nothing when the reply is no list.
export function readPending(ok: boolean, body: unknown): IncomingHandoff[] | undefined {
  const b = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  if (!ok || b.status !== 'success' || !Array.isArray(b.pending)) return undefined;
  return b.pending.map(readHandoff);
}

// What an accept loads: the engine's accepted copy holds only the offered
// files that still exist. A file without a pad of its own keeps the pad its
// place in the offer gave it, so leaving a missing one out moves no other.
export function acceptedHandoff(offered: IncomingHandoff, reply: Record<string, unknown>): { handoff: IncomingHandoff; missing: string[] } {
  const missing = Array.isArray(reply.missing_files) ? reply.missing_files.filter((f): f is string => typeof f === 'string') : [];
  if (reply.accepted === null || typeof reply.accepted !== 'object') return { handoff: offered, missing };
  const gone = new Set(missing);
  const files = offered.files
    .map((f, i) => (typeof f.pad_index === 'number' ? f : { ...f, pad_index: i }))
    .filter((f) => !gone.has(String(f.filepath)));
  // The engine's copy where it says something, the offer where it does not.
  const merged = readHandoff({ ...offered, ...(reply.accepted as Record<string, unknown>) });
  return { handoff: { ...merged, files }, missing };
}

// The notice after an accept, naming the offered files that were gone.
export function acceptedLine(h: IncomingHandoff, missing: readonly string[]): string {
  const base = `Accepted handoff from ${h.source_suite}`;
  if (missing.length === 0) return base;
  const names = missing.map((p) => p.split(/[/\\]/).pop() || p).join(', ');
  return `${base}; ${missing.length} offered file(s) no longer exist and were left out: ${names}`;
}

// The line the inbox shows while the shared hand-off file holds offers this
// version could not read (usually another suite's newer or older format).
export function unreadableLine(body: unknown): string | undefined {
  const b = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  const u = b.unreadable_manifest;
  if (u === null || typeof u !== 'object') return undefined;
  const r = u as Record<string, unknown>;
  return `Offers from another version of a suite could not be read (${str(r.reason) || 'unreadable hand-off file'}).`;
}

export const withoutHandoff = (list: readonly IncomingHandoff[], id: string) => list.filter((h) => h.id !== id);

export const filesLine = (h: IncomingHandoff) => `${h.title} · ${h.files.length} sample(s) ready to load into active kit`;

// An accepted sample batch arrives in the generate view as a kit polished
// elsewhere: each file takes the pad its pad_index names.
export function batchAsPolishedKit(h: IncomingHandoff, now: number): PolishedKit {
  const samples = h.files
    .filter((f) => typeof f.filepath === 'string' && f.filepath !== '')
    .map((f) => {
      const sample: SoundRecord = { filepath: f.filepath };
      if (typeof f.filename === 'string' && f.filename !== '') sample.filename = f.filename;
      if (typeof f.pad_index === 'number') sample.pad_index = f.pad_index;
      const category = str(f.category) || str(f.instrument);
      if (category) sample.category_heuristic = category;
      return sample;
    });
  return { samples, kitName: h.kit_name, timestamp: now };
}
