// What the generate view takes from the engine when it opens besides the
// library: the default output folder and the active pad layout.
import { useEffect, useState } from 'react';
import { audioPreviewEngine } from '../../padEngine';
import { builtinPadPresets, type PadTopographyPreset } from '../../padPresets/presets';
import { fetchPadPresets } from '../../padPresets/requests';
import { fetchDefaultOutputDir, pickOutputFolder } from './requests';

export function useOutputLocation(apiBaseUrl: string) {
  const [outputLocation, setOutputLocation] = useState('');
  useEffect(() => {
    let alive = true;
    fetchDefaultOutputDir(apiBaseUrl)
      .then((path) => {
        if (alive && path) setOutputLocation(path);
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);
  const browseOutput = async () => {
    try {
      const picked = await pickOutputFolder(apiBaseUrl);
      if (picked) setOutputLocation(picked);
    } catch (error) {
      console.error('Failed to pick folder', error);
    }
  };
  return { outputLocation, setOutputLocation, browseOutput };
}

export function usePadLayout(apiBaseUrl: string) {
  const [activeLayout, setActiveLayout] = useState<PadTopographyPreset>(builtinPadPresets[0]);
  useEffect(() => {
    let alive = true;
    audioPreviewEngine.setApiBase(apiBaseUrl);
    void fetchPadPresets(apiBaseUrl).then((list) => {
      if (alive) setActiveLayout(list.activePreset);
    });
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);
  return { activeLayout, setActiveLayout };
}
