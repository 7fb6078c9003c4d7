// The hub's reading of the agent manifest: only the two list lengths.
import { engineFetch } from '../../engine/engineClient';

export interface AgentManifest {
  skills?: unknown;
  tools?: unknown;
}

export function capabilitiesLine(manifest: AgentManifest): string {
  const count = (v: unknown) => (Array.isArray(v) ? v.length : 0);
  return `${count(manifest.skills)} embedded skills · ${count(manifest.tools)} connected app tools · 16 kit destinations`;
}

// An OK reply is the manifest, another status clears it (null), and a failure
// (network, abort, a body that does not parse) leaves it as it was (undefined).
export async function fetchAgentManifest(
  apiBaseUrl: string,
  signal: AbortSignal,
): Promise<AgentManifest | null | undefined> {
  try {
    const response = await engineFetch(`${apiBaseUrl}/api/agent/capabilities`, { signal });
    if (!response.ok) return null;
    const body: unknown = await response.json();
    return body && typeof body === 'object' ? (body as AgentManifest) : undefined;
  } catch {
    return undefined;
  }
}
