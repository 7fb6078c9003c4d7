// The builder view's state and engine calls: the source and destination
// folders with the scan, the conversion options and themes, the build and its
// progress, the batch pack, and the cover card both modes share. Writes are
// confirmed first; a declined question sends nothing.
import { useEffect, useState } from 'react';
import { confirmKitWrite, errorOf } from '../../ui/notices';
import {
  batchChoice,
  DEFAULT_EXPANSIONS_TEXT,
  DEFAULT_MANUFACTURER,
  DEFAULT_PACK_TITLE,
  defaultTarget,
  lastBuiltFolder,
  replyText,
  startingRecord,
  type BatchResult,
  type BuilderMode,
} from './model';
import * as req from './requests';
import { useArtworkCard } from './useArtworkCard';
import { useBuildPolling } from './useBuildPolling';
import { useSourceScan } from './useSourceScan';
import { usePlatformWords } from '../../platformWords/usePlatformWords';

export function usePackBuilder(apiBaseUrl: string, initialSourcePath: string) {
  const [source, setSource] = useState(initialSourcePath);
  const [target, setChosenTarget] = useState('');
  // The engine's expansions folder, and whether the producer chose a
  // destination: until then the offer follows the source.
  const [root, setRoot] = useState('');
  const [targetChosen, setTargetChosen] = useState(false);
  const setTarget = (folder: string) => {
    setTargetChosen(true);
    setChosenTarget(folder);
  };
  const [manufacturer, setManufacturer] = useState(DEFAULT_MANUFACTURER);
  const [browserNaming, setBrowserNaming] = useState(true);
  const [themedNaming, setThemedNaming] = useState(false);
  const [theme, setTheme] = useState('');
  const [overwrite, setOverwrite] = useState(true);
  const [themes, setThemes] = useState<{ id: string; label: string }[]>([]);
  const [mode, setMode] = useState<BuilderMode>('convert');
  const [packTitle, setPackTitle] = useState(DEFAULT_PACK_TITLE);
  const [packProfile, setPackProfile] = useState('trap');
  const [lowEnd, setLowEnd] = useState('punchy');
  const [kitCount, setKitCount] = useState(4);
  const [batchRunning, setBatchRunning] = useState(false);
  const [batchResult, setBatchResult] = useState<BatchResult | null>(null);
  // What the view last made: the drive copy takes this folder, never the
  // whole destination with everything else in it.
  const [produced, setProduced] = useState('');

  const scan = useSourceScan(apiBaseUrl);
  const words = usePlatformWords(apiBaseUrl);
  const build = useBuildPolling(apiBaseUrl);
  const card = useArtworkCard(apiBaseUrl, { mode, packTitle, packProfile });
  const { progress } = build;

  useEffect(() => {
    let alive = true;
    req
      .fetchDefaultOutputDir(apiBaseUrl)
      .then((path) => {
        if (alive && path) setRoot(path);
      })
      .catch((e) => console.error('Default output folder error:', e));
    req
      .fetchThemes(apiBaseUrl)
      .then((list) => {
        if (alive) setThemes(list);
      })
      .catch((e) => console.error('Themes error:', e));
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);

  // A folder handed over by another view replaces the field and is scanned.
  const { scan: scanNow, scanTyped } = scan;
  useEffect(() => {
    if (root && !targetChosen) setChosenTarget(defaultTarget(root, source));
  }, [root, source, targetChosen]);

  useEffect(() => {
    if (initialSourcePath) {
      setSource(initialSourcePath);
      scanNow(initialSourcePath);
    }
  }, [initialSourcePath, scanNow]);

  useEffect(() => {
    const folder = lastBuiltFolder(progress, '');
    if (folder) setProduced(folder);
  }, [progress]);

  const typeSource = (text: string) => {
    setSource(text);
    scanTyped(text);
  };

  const pickSource = async () => {
    try {
      const folder = await req.pickFolder(apiBaseUrl);
      if (folder) {
        setSource(folder);
        scanNow(folder);
      }
    } catch (e) {
      console.error('Pick source error:', e);
    }
  };

  const pickTarget = async () => {
    try {
      const folder = await req.pickFolder(apiBaseUrl);
      if (folder) setTarget(folder);
    } catch (e) {
      console.error('Pick target error:', e);
    }
  };

  const running = progress?.is_running === true;
  const canConvert = source.trim() !== '' && target.trim() !== '' && !running;

  const convert = async () => {
    if (!source.trim() || !target.trim()) return;
    if (!(await confirmKitWrite({ destination: target }))) return;
    const cover = card.cleanedCover;
    try {
      const { reply } = await req.startBuild(apiBaseUrl, {
        source,
        target,
        manufacturer,
        overwrite,
        browser_naming: browserNaming,
        themed_naming: themedNaming,
        theme,
        artwork_prompts: false,
        pack_type: 'all',
        ...(cover ? { custom_image_path: cover } : {}),
        artwork_choice: card.choice,
      });
      if (reply.status === 'started') build.follow(startingRecord(scan.result?.total ?? 0));
    } catch (e) {
      console.error('Start build error:', e);
    }
  };

  const cancel = async () => {
    try {
      await req.cancelBuild(apiBaseUrl);
    } catch (e) {
      console.error('Cancel build error:', e);
    }
  };

  const reveal = async () => {
    const folder = progress?.target_folder || target;
    if (!folder) return;
    try {
      await req.revealFolder(apiBaseUrl, folder);
    } catch (e) {
      console.error('Reveal folder error:', e);
    }
  };

  const canProduce = !batchRunning && packTitle.trim() !== '';

  const produce = async () => {
    if (!canProduce) return;
    const destination = target.trim() ? target : DEFAULT_EXPANSIONS_TEXT;
    if (!(await confirmKitWrite({ destination }))) return;
    setBatchRunning(true);
    setBatchResult(null);
    try {
      const genres = await req.fetchGenres(apiBaseUrl).catch(() => null);
      const cover = card.cleanedCover;
      const { reply } = await req.batchProducePack(apiBaseUrl, {
        pack_name: packTitle.trim(),
        ...batchChoice(genres ?? [], packProfile, lowEnd),
        kit_count: kitCount,
        ...(target.trim() ? { output_dir: target } : {}),
        strict_mono_sub: true,
        ...(cover ? { custom_image_path: cover } : {}),
        artwork_choice: card.choice,
      });
      if (reply.status === 'success') {
        const result = reply as BatchResult;
        setBatchResult(result);
        if (result.pack_folder) setProduced(result.pack_folder);
      } else {
        setBatchResult({ status: 'error', message: replyText(reply, 'message') || 'Batch production failed.' });
      }
    } catch (e) {
      setBatchResult({ status: 'error', message: errorOf(e, 'Network error producing batch pack.') });
    } finally {
      setBatchRunning(false);
    }
  };

  return {
    source, typeSource, pickSource, target, setTarget, pickTarget, manufacturer, setManufacturer,
    browserNaming, setBrowserNaming, themedNaming, setThemedNaming, theme, setTheme, overwrite, setOverwrite,
    themes, scanning: scan.scanning, scanResult: scan.result, progress, polling: build.polling, running,
    canConvert, convert, cancel, reveal, mode, setMode, packTitle, setPackTitle, packProfile, setPackProfile,
    lowEnd, setLowEnd, kitCount, setKitCount, batchRunning, batchResult, canProduce, produce, produced, card, words,
  };
}

export type PackBuilder = ReturnType<typeof usePackBuilder>;
