// Polishing every pad sample in place: the dialog's choices, the engine call,
// and the banner that reports the outcome for a few seconds.
import { useEffect, useRef, useState } from 'react';
import type { SoundRecord } from '../../engine/sound';
import { applyPolishReply, polishRequest } from '../../kitSession/requests';
import type { KitSession } from '../../kitSession/session';
import type { AudioPreviewEngine } from '../../padEngine';
import { directionVibe, padsOf, POLISH_VIBES, polishBanner, str } from './model';
import * as engineCalls from './requests';

export interface PolishOptions {
  apiBaseUrl: string;
  kit: KitSession;
  setKit: (update: (kit: KitSession | null) => KitSession | null) => void;
  setBanner: (text: string) => void;
}

export function usePolish(options: PolishOptions, engine: AudioPreviewEngine) {
  const { apiBaseUrl, kit, setKit, setBanner } = options;
  const [polishing, setPolishing] = useState(false);
  const [open, setOpen] = useState(false);
  // The dialog starts at the kit's own direction where a vibe names it.
  const [vibe, setVibe] = useState(() => directionVibe(kit.vibe, POLISH_VIBES));
  useEffect(() => setVibe(directionVibe(kit.vibe, POLISH_VIBES)), [kit.vibe]);
  const [monoSub, setMonoSub] = useState(true);

  // Each banner clears itself, even when a newer one replaced it meanwhile;
  // a view that goes away takes its banner and its timers with it, so no
  // timer of a view that is gone changes what is shown.
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const latestSetBanner = useRef(setBanner);
  latestSetBanner.current = setBanner;
  useEffect(() => {
    const pending = timers.current;
    return () => {
      if (pending.size === 0) return;
      for (const t of pending) clearTimeout(t);
      pending.clear();
      latestSetBanner.current('');
    };
  }, []);
  const showBanner = (text: string, ms: number) => {
    setBanner(text);
    const t = setTimeout(() => {
      timers.current.delete(t);
      setBanner('');
    }, ms);
    timers.current.add(t);
  };

  const polish = async () => {
    if (!kit.output_dir || padsOf(kit).length === 0) return;
    setPolishing(true);
    try {
      const chosen = vibe;
      const { ok, reply } = await engineCalls.polishKit(apiBaseUrl, polishRequest(kit, chosen, monoSub));
      // A partial polish wrote what it could: its records are the kit's now,
      // and the banner names the pads that kept their old files.
      if (ok && (reply.status === 'success' || reply.status === 'partial')) {
        setKit((k) => (k ? applyPolishReply(k, reply, chosen) : k));
        if (Array.isArray(reply.selected_samples)) {
          engine.preload((reply.selected_samples as SoundRecord[]).map((s) => str(s?.filepath)));
        }
        showBanner(polishBanner(reply, chosen, padsOf(kit).length), 7000);
        setOpen(false);
      } else {
        showBanner(`❌ Polish failed: ${str(reply.message) || 'Unknown error'}`, 5000);
      }
    } catch (error) {
      showBanner(`❌ Failed to connect to polish engine: ${error instanceof Error ? error.message : String(error)}`, 5000);
    } finally {
      setPolishing(false);
    }
  };

  return { polishing, open, setOpen, vibe, setVibe, monoSub, setMonoSub, polish };
}

export type Polish = ReturnType<typeof usePolish>;
