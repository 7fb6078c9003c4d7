// The duplicates tool's state and engine calls: the scan on every opening,
// and per duplicate its chosen vibe, a running tweak, the last variation and
// how it was resolved. Each action writes only its own duplicate's entries,
// so tweaks, swaps and removals of different duplicates may overlap.
import { useCallback, useEffect, useState } from 'react';
import type { SoundRecord } from '../../engine/sound';
import { useAudition } from '../../engine/useAudition';
import { useLatest } from '../../ui/useLatest';
import { notifyError, pushNotice, reportFailure } from '../../ui/notices';
import {
  DEFAULT_VIBE,
  duplicateKey,
  hasPad,
  kitScanRecord,
  morphReplacement,
  swapReplacement,
  type DuplicateGroup,
  type DuplicateScanReport,
  type DuplicateSoundItem,
  type PadReplacement,
  type TweakDuplicateResult,
  type TweakVibeInfo,
} from './model';
import * as api from './requests';

export interface DuplicatesToolOptions {
  isOpen: boolean;
  apiBaseUrl: string;
  mode?: 'library' | 'kit';
  kitSamples?: SoundRecord[];
  onKitSampleReplaced?: (padIndex: number, replacement: PadReplacement) => void;
  onLibraryRefreshed?: () => void;
}

type Entries<T> = Record<string, T>;
const put = <T,>(key: string, value: T) => (m: Entries<T>) => ({ ...m, [key]: value });

const textOf = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);

// The pad of a duplicate goes with its requests; a sound without one sends none.
const withPad = (body: Record<string, unknown>, dup: DuplicateSoundItem) =>
  hasPad(dup) ? { ...body, target_pad: dup.pad_index } : body;

export function useDuplicatesTool(o: DuplicatesToolOptions) {
  const { isOpen, apiBaseUrl } = o;
  const [report, setReport] = useState<DuplicateScanReport | null>(null);
  const [vibes, setVibes] = useState<TweakVibeInfo[]>([]);
  const [scanning, setScanning] = useState(false);
  const [chosenVibe, setChosenVibe] = useState<Entries<string>>({});
  const [morphing, setMorphing] = useState<Entries<boolean>>({});
  const [morphResult, setMorphResult] = useState<Entries<TweakDuplicateResult>>({});
  const [resolution, setResolution] = useState<Entries<string>>({});
  const audition = useAudition(apiBaseUrl);
  const latestScan = useLatest();

  useEffect(() => {
    api
      .tweakVibes(apiBaseUrl)
      .then((x) => {
        if (x.reply.status === 'ok' && Array.isArray(x.reply.vibes)) setVibes(x.reply.vibes as TweakVibeInfo[]);
      })
      .catch(() => undefined);
  }, [apiBaseUrl]);

  const kitMode = o.mode === 'kit';
  const kitSamples = o.kitSamples;
  const scan = useCallback(async () => {
    const isLatest = latestScan();
    setScanning(true);
    setMorphResult({});
    setResolution({});
    try {
      const x =
        kitMode && kitSamples && kitSamples.length > 0
          ? await api.scanKit(apiBaseUrl, kitSamples.map(kitScanRecord))
          : await api.scanLibrary(apiBaseUrl);
      if (!Array.isArray(x.reply.groups)) throw new Error(`unreadable scan reply (HTTP ${x.status})`);
      if (isLatest()) setReport(x.reply as unknown as DuplicateScanReport);
    } catch (error) {
      console.error('Duplicate scan failed:', error);
    }
    if (isLatest()) setScanning(false);
  }, [apiBaseUrl, kitMode, kitSamples, latestScan]);

  // every opening scans again; a close ends the audition
  useEffect(() => {
    if (isOpen) void scan();
    else audition.stop();
    // the kit's pads at the time of opening are the ones audited
  }, [isOpen]);

  const tweak = async (dup: DuplicateSoundItem, vibe?: string) => {
    const key = duplicateKey(dup);
    if (vibe !== undefined) setChosenVibe(put(key, vibe));
    const id = vibe ?? chosenVibe[key] ?? DEFAULT_VIBE;
    setMorphing(put(key, true));
    try {
      const x = await api.tweakMorph(apiBaseUrl, withPad({ filepath: dup.filepath, tweak_vibe: id }, dup));
      if (x.reply.status === 'ok') {
        const r = x.reply as unknown as TweakDuplicateResult;
        setMorphResult(put(key, r));
        audition.toggle(r.output_path);
      }
    } catch (error) {
      console.error('Tweak morph failed:', error);
    }
    setMorphing(put(key, false));
  };

  const apply = (dup: DuplicateSoundItem) => {
    const key = duplicateKey(dup);
    const r = morphResult[key];
    if (!r) return;
    if (hasPad(dup)) o.onKitSampleReplaced?.(dup.pad_index, morphReplacement(dup, r));
    setResolution(put(key, `Morphed into ${r.tweak_vibe}`));
    o.onLibraryRefreshed?.();
  };

  const swap = async (group: DuplicateGroup, dup: DuplicateSoundItem) => {
    const title = "Couldn't swap that sound";
    try {
      const x = await api.resolve(
        apiBaseUrl,
        withPad({ action: 'swap', original_path: group.original.filepath, duplicate_path: dup.filepath }, dup),
      );
      const replacement = x.reply.replacement as SoundRecord | undefined;
      if (x.reply.status === 'ok' && replacement && typeof replacement === 'object') {
        if (hasPad(dup)) o.onKitSampleReplaced?.(dup.pad_index, swapReplacement(dup, replacement));
        setResolution(put(duplicateKey(dup), `Swapped with ${String(replacement.filename ?? '')}`));
        if (typeof replacement.filepath === 'string') audition.toggle(replacement.filepath);
        return;
      }
      pushNotice('warning', title, textOf(x.reply.detail) ?? 'No alternative sound found in this category.');
    } catch (error) {
      reportFailure(title, error);
    }
  };

  const remove = async (dup: DuplicateSoundItem) => {
    const title = "Couldn't remove the duplicate";
    try {
      const x = await api.resolve(apiBaseUrl, {
        action: 'delete',
        original_path: dup.filepath,
        duplicate_path: dup.filepath,
      });
      if (x.reply.status === 'ok') {
        setResolution(put(duplicateKey(dup), 'Removed from library database'));
        o.onLibraryRefreshed?.();
        return;
      }
      notifyError(
        title,
        textOf(x.reply.detail) ?? textOf(x.reply.message) ?? 'The library did not confirm the removal.',
      );
    } catch (error) {
      reportFailure(title, error);
    }
  };

  const keep = (dup: DuplicateSoundItem) => setResolution(put(duplicateKey(dup), 'Kept as-is'));

  return {
    kitMode,
    report,
    vibes,
    scanning,
    chosenVibe,
    morphing,
    morphResult,
    resolution,
    audition,
    scan,
    tweak,
    apply,
    swap,
    remove,
    keep,
  };
}

export type DuplicatesToolState = ReturnType<typeof useDuplicatesTool>;
