// The pad-layout store's engine calls: the engine's layouts joined with the
// user's own, and the activation, saving and removal of one. Layouts stay
// usable when the engine cannot be reached.
import { engineFetch, postJson } from '../engine/engineClient';
import { builtinPadPresets, loadActivePresetId, loadUserPresets, removeUserPreset, storeActivePresetId, storeUserPreset, type PadPresetList, type PadTopographyPreset } from './presets';

export async function fetchPadPresets(apiBaseUrl: string): Promise<PadPresetList> {
  const stored = loadUserPresets();
  const storedId = loadActivePresetId();
  try {
    const response = await engineFetch(`${apiBaseUrl}/api/pad-presets`);
    if (response.ok) {
      const body = (await response.json()) as { status?: unknown; presets?: unknown; active_id?: unknown };
      if (body && body.status === 'success' && Array.isArray(body.presets)) {
        const engine = body.presets as PadTopographyPreset[];
        const ids = new Set(engine.map((p) => p?.id));
        const presets = [...engine, ...stored.filter((p) => !ids.has(p?.id))];
        const activeId = typeof body.active_id === 'string' && body.active_id !== '' ? body.active_id : storedId;
        const activePreset = presets.find((p) => p.id === activeId) ?? presets[0] ?? builtinPadPresets[0];
        return { presets, activeId, activePreset };
      }
    }
  } catch {
    // the local copy serves below
  }
  const presets = [...builtinPadPresets, ...stored];
  return { presets, activeId: storedId, activePreset: presets.find((p) => p.id === storedId) ?? builtinPadPresets[0] };
}

// What the engine answered to a write, or nothing when it could not be reached
// or its reply could not be read; only the studio reads it.
export interface EngineAnswer {
  status?: string;
  message?: string;
}

async function send(url: string, body: unknown): Promise<EngineAnswer | undefined> {
  try {
    const reply = (await (await postJson(url, body)).json()) as unknown;
    return reply && typeof reply === 'object' ? (reply as EngineAnswer) : undefined;
  } catch {
    return undefined;
  }
}

// The engine forgets user layouts when it ends, and refuses to activate an id
// it does not know: a stored user layout is sent again before it is made
// active, so that kits are built along the layout the interface shows.
export async function activatePadPreset(apiBaseUrl: string, id: string): Promise<EngineAnswer | undefined> {
  storeActivePresetId(id);
  const stored = builtinPadPresets.some((b) => b.id === id) ? undefined : loadUserPresets().find((p) => p?.id === id);
  if (stored) await send(`${apiBaseUrl}/api/pad-presets`, stored);
  return send(`${apiBaseUrl}/api/pad-presets/active`, { id });
}

export async function savePadPreset(apiBaseUrl: string, p: PadTopographyPreset): Promise<EngineAnswer | undefined> {
  storeUserPreset(p);
  return send(`${apiBaseUrl}/api/pad-presets`, p);
}

export async function deletePadPreset(apiBaseUrl: string, id: string): Promise<void> {
  removeUserPreset(id);
  try {
    await engineFetch(`${apiBaseUrl}/api/pad-presets/${encodeURIComponent(id)}`, { method: 'DELETE' });
  } catch {
    // removed locally
  }
}
