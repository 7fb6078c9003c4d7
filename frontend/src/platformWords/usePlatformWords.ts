// The platform words, asked of the engine once per address and shared by
// every view that shows them.
import { useEffect, useState } from 'react';
import { UNKNOWN_PLATFORM, readPlatformInfo, type PlatformInfo } from './words';
import { engineFetch } from '../engine/engineClient';

const asked = new Map<string, Promise<PlatformInfo>>();

export function platformInfo(apiBaseUrl: string): Promise<PlatformInfo> {
  let p = asked.get(apiBaseUrl);
  if (!p) {
    p = engineFetch(`${apiBaseUrl}/api/default-output-dir`)
      .then((r) => (r.ok ? r.json() : null))
      .then(readPlatformInfo, () => UNKNOWN_PLATFORM);
    // A failed question is asked again next time rather than remembered.
    p.then((info) => {
      if (info.platform === 'unknown') asked.delete(apiBaseUrl);
    });
    asked.set(apiBaseUrl, p);
  }
  return p;
}

export function usePlatformWords(apiBaseUrl: string): PlatformInfo {
  const [info, setInfo] = useState<PlatformInfo>(UNKNOWN_PLATFORM);
  useEffect(() => {
    let alive = true;
    void platformInfo(apiBaseUrl).then((i) => {
      if (alive) setInfo(i);
    });
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);
  return info;
}
