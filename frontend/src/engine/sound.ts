// The engine's sound record: what every reply that lists sounds holds for
// each one (library rows, kit pads and zones, chooser picks). The engine
// always writes the first fields and perc_type (null when the sound has no
// percussion type); the fields marked optional it leaves out when unset.
export interface Sound {
  filepath: string;
  filename: string;
  category_heuristic: string;
  perc_type: string | null;
  // seconds
  duration: number;
  sample_rate: number;
  channels: number;
  bit_depth: number;
  // 0 when the sound carries no tempo
  bpm: number;
  // the note name the scan read ("" when none)
  note: string;
  pitch_hz?: number;
  // the spectral centroid the scan measured, in Hz
  brightness: number;
  peak_db: number;
  rms_db: number;
  rating: number;
  pad_index?: number;
  quadrant_index?: number;
  quadrant_code?: string;
  quadrant_role?: string;
  tags?: string[];
  sample_type?: string;
  folder_path?: string;
  // how sure the engine is of the sound's most likely family (0..1): library
  // listings only, and only for sounds whose probabilities the scan kept
  family_confidence?: number;
}

// A sound as a view holds it: the engine's record as far as the view has it
// (a kit kept from an earlier session, a sound another suite handed over or a
// test's pad may lack fields, so none is taken for granted; a field the view
// has no value for may be null, which the engine reads as absent), with the
// few marks the views add of their own (a polished pad's new name, say).
export type SoundRecord = { [K in keyof Sound]?: Sound[K] | null } & { [field: string]: unknown };

// Each field of the engine's record, in the order the engine writes them,
// with its JSON type, whether the engine may leave it out and whether it may
// be null. The type below makes this table agree with Sound field for field;
// e2e/soundRecord.test.mjs holds the table against the engine's replies.
type KindOf<T> = [T] extends [string] ? 'string' : [T] extends [number] ? 'number' : [T] extends [readonly unknown[]] ? 'array' : never;
type FieldRule<T, Optional extends boolean> = {
  kind: KindOf<NonNullable<T>>;
  optional: Optional;
  nullable: null extends T ? true : false;
};
type SoundFields = { [K in keyof Required<Sound>]: FieldRule<Sound[K], {} extends Pick<Sound, K> ? true : false> };

const required = <K extends 'string' | 'number'>(kind: K) => ({ kind, optional: false, nullable: false }) as const;
const optional = <K extends 'string' | 'number' | 'array'>(kind: K) => ({ kind, optional: true, nullable: false }) as const;

export const SOUND_FIELDS: SoundFields = {
  filepath: required('string'),
  filename: required('string'),
  category_heuristic: required('string'),
  perc_type: { kind: 'string', optional: false, nullable: true },
  duration: required('number'),
  sample_rate: required('number'),
  channels: required('number'),
  bit_depth: required('number'),
  bpm: required('number'),
  note: required('string'),
  pitch_hz: optional('number'),
  brightness: required('number'),
  peak_db: required('number'),
  rms_db: required('number'),
  rating: required('number'),
  pad_index: optional('number'),
  quadrant_index: optional('number'),
  quadrant_code: optional('string'),
  quadrant_role: optional('string'),
  tags: optional('array'),
  sample_type: optional('string'),
  folder_path: optional('string'),
  family_confidence: optional('number'),
};
