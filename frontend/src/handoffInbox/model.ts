// The hand-offs other suites addressed to this studio: reading the engine's
// records, the list rules of accept and dismiss, and what an accepted sample
// batch becomes for the generate view.
import type { PolishedKit, SampleRecord } from '../frame/types';

export const INBOX_SUITE = 'Tessaloop';
export const POLL_MS = 4000;

export interface IncomingHandoff {
  id: string;
  source_suite: string;
  title: string;
  payload_type: string;
  kit_name: string;
  files: SampleRecord[];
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
    files: Array.isArray(r.files) ? (r.files.filter((f) => f !== null && typeof f === 'object') as SampleRecord[]) : [],
  };
}

// The pending list of a poll's reply, or nothing when the reply is no list.
export function readPending(ok: boolean, body: unknown): IncomingHandoff[] | undefined {
  const b = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  if (!ok || b.status !== 'success' || !Array.isArray(b.pending)) return undefined;
  return b.pending.map(readHandoff);
}

export const withoutHandoff = (list: readonly IncomingHandoff[], id: string) => list.filter((h) => h.id !== id);

export const filesLine = (h: IncomingHandoff) => `${h.title} · ${h.files.length} sample(s) ready to load into active kit`;

// An accepted sample batch arrives in the generate view as a kit polished
// elsewhere: each file takes the pad its pad_index names.
export function batchAsPolishedKit(h: IncomingHandoff, now: number): PolishedKit {
  const samples = h.files
    .filter((f) => typeof f.filepath === 'string' && f.filepath !== '')
    .map((f) => {
      const sample: SampleRecord = { filepath: f.filepath };
      if (typeof f.filename === 'string' && f.filename !== '') sample.filename = f.filename;
      if (typeof f.pad_index === 'number') sample.pad_index = f.pad_index;
      const category = str(f.category) || str(f.instrument);
      if (category) sample.category_heuristic = category;
      return sample;
    });
  return { samples, kitName: h.kit_name, timestamp: now };
}
