// The kit-formats view's own kit: a name and an ordered list of up to 128
// sounds, filled from the file chooser or from a kit folder the engine reads
// back, and the one sound being auditioned.
import { useEffect, useRef, useState } from 'react';
import { errorOf } from '../../ui/notices';
import { findKitFormat } from './catalog';
import { addSounds, DEFAULT_KIT_NAME, moveSound, removeSound } from './exportModel';
import { importKitFolder, pickFiles, pickFolder, playUrl } from './requests';

export function useKitSounds(apiBaseUrl: string, setFormatId: (id: string) => void) {
  const [kitName, setKitName] = useState(DEFAULT_KIT_NAME);
  const [sounds, setSounds] = useState<string[]>([]);
  const [folderPath, setFolderPath] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const playing = useRef<HTMLAudioElement | null>(null);
  const current = useRef(sounds);
  current.current = sounds;

  useEffect(() => () => playing.current?.pause(), []);

  const add = async () => {
    setError('');
    setBusy(true);
    try {
      const picked = await pickFiles(apiBaseUrl);
      const next = addSounds(current.current, picked);
      setSounds(next.list);
      if (next.error) setError(next.error);
    } catch {
      setError('Could not select sounds. Check the native engine.');
    } finally {
      setBusy(false);
    }
  };

  const openFolder = async (path: string) => {
    const folder = path.trim();
    if (folder === '') return;
    setError('');
    setBusy(true);
    try {
      const reply = await importKitFolder(apiBaseUrl, folder);
      setSounds(reply.sample_paths);
      setKitName(reply.kit_name);
      if (findKitFormat(reply.format_id)) setFormatId(reply.format_id!);
    } catch (e) {
      setError(errorOf(e, 'Import failed'));
    } finally {
      setBusy(false);
    }
  };

  const chooseFolder = async () => {
    let folder: string | undefined;
    try {
      folder = await pickFolder(apiBaseUrl);
    } catch {
      setError('Could not open the folder chooser.');
      return;
    }
    if (!folder) return;
    setFolderPath(folder);
    await openFolder(folder);
  };

  const audition = (path: string) => {
    playing.current?.pause();
    const audio = new Audio(playUrl(apiBaseUrl, path));
    playing.current = audio;
    const failed = () => setError('This sound cannot be auditioned. WAV files work best.');
    try {
      void audio.play()?.catch(failed);
    } catch {
      failed();
    }
  };

  return {
    kitName,
    setKitName: (name: string) => setKitName(name.slice(0, 80)),
    sounds,
    move: (i: number, step: -1 | 1) => setSounds((list) => moveSound(list, i, step)),
    remove: (i: number) => setSounds((list) => removeSound(list, i)),
    folderPath,
    setFolderPath,
    error,
    busy,
    add,
    openFolder,
    chooseFolder,
    audition,
  };
}
