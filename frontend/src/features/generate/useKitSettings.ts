// The kit's shape with its companion rules; switching articulations also
// switches the audio preview engine's.
import { useCallback, useState } from 'react';
import { audioPreviewEngine } from '../../padEngine';
import type { CurationChoice } from './choices';
import { INITIAL_KIT_SETTINGS, withCuration, withKitMode, type KitSettings } from './kitSettings';

export interface KitSettingsControls {
  settings: KitSettings;
  set: <K extends keyof KitSettings>(key: K, value: KitSettings[K]) => void;
  chooseCuration: (choice: CurationChoice) => void;
  chooseKitMode: (mode: string) => void;
  setArticulations: (on: boolean) => void;
}

export function useKitSettings(): KitSettingsControls {
  const [settings, setSettings] = useState<KitSettings>(INITIAL_KIT_SETTINGS);
  const set = useCallback(<K extends keyof KitSettings>(key: K, value: KitSettings[K]) => {
    setSettings((s) => ({ ...s, [key]: value }));
  }, []);
  const setArticulations = useCallback((on: boolean) => {
    setSettings((s) => ({ ...s, articulations: on }));
    audioPreviewEngine.setArticulationsEnabled(on);
  }, []);
  return {
    settings,
    set,
    chooseCuration: (choice) => setSettings((s) => withCuration(s, choice)),
    chooseKitMode: (mode) => setSettings((s) => withKitMode(s, mode)),
    setArticulations,
  };
}
