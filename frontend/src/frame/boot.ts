// The boot sequence: decides whether the kit of the previous page session may
// be resumed. A kit written during an earlier engine run belongs to a library
// state that may be gone, so a changed boot id drops it.
import type { SoundRecord } from '../engine/sound';
import type { ActiveKit } from './types';
import { engineFetch } from '../engine/engineClient';

export const BOOT_ID_KEY = 'mpc_session_boot_id';
export const SESSION_KIT_KEY = 'mpc_active_kit_session';

export interface BootResult {
  activeKit: ActiveKit | null;
  builderSource: string | null;
  // the engine restarted since the session kit was written: forget it
  forgetKit: boolean;
}

const NOTHING: BootResult = { activeKit: null, builderSource: null, forgetKit: false };

async function fetchBootId(apiBaseUrl: string): Promise<string> {
  try {
    const response = await engineFetch(`${apiBaseUrl}/api/session/boot-id`);
    if (!response.ok) return '';
    const body = (await response.json()) as { boot_id?: unknown };
    return typeof body.boot_id === 'string' ? body.boot_id : '';
  } catch (error) {
    console.warn('Boot ID fetch non-fatal:', error);
    return '';
  }
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export async function runBootSequence(apiBaseUrl: string): Promise<BootResult> {
  try {
    localStorage.removeItem(SESSION_KIT_KEY);
  } catch {
    // storage disabled: nothing to clean
  }
  const bootId = await fetchBootId(apiBaseUrl);
  try {
    const stored = sessionStorage.getItem(BOOT_ID_KEY);
    if (bootId !== '' && stored !== null && stored !== bootId) {
      sessionStorage.removeItem(SESSION_KIT_KEY);
      sessionStorage.setItem(BOOT_ID_KEY, bootId);
      return { ...NOTHING, forgetKit: true };
    }
    if (bootId !== '') sessionStorage.setItem(BOOT_ID_KEY, bootId);
    const raw = sessionStorage.getItem(SESSION_KIT_KEY);
    if (raw === null) return NOTHING;
    const session = JSON.parse(raw) as Record<string, unknown> | null;
    const samples = session?.selected_samples;
    if (!session || !Array.isArray(samples) || samples.length === 0) return NOTHING;
    const outputDir = text(session.output_dir);
    const activeKit: ActiveKit = {
      kitName: text(session.kit_name) ?? 'My_Kit',
      kitDir: outputDir ?? '',
      vibe: text(session.vibe) ?? 'Modern Trap',
      samples: samples as SoundRecord[],
      quadrantSamples: Array.isArray(session.quadrant_samples) ? (session.quadrant_samples as SoundRecord[]) : [],
    };
    return { activeKit, builderSource: outputDir ?? null, forgetKit: false };
  } catch (error) {
    console.warn('App session restore non-fatal:', error);
    return NOTHING;
  }
}
