// What the agent connection dialog shows: the host configuration snippets,
// the tool list and the connection test's request.

export const LOOPBACK_ENGINE = 'http://127.0.0.1:8001';
export const RUNNER_SCRIPT = 'scripts/mpc_mcp_server.mjs';

export type SnippetKey = 'claude' | 'cursor';

// The runner is started from the application's own folder inside the shell.
export function runnerPath(insideShell: boolean): string {
  return insideShell ? `./${RUNNER_SCRIPT}` : RUNNER_SCRIPT;
}

export function snippetBase(apiBaseUrl: string): string {
  return apiBaseUrl || LOOPBACK_ENGINE;
}

export function desktopHostSnippet(apiBaseUrl: string, insideShell: boolean): string {
  const server = { command: 'node', args: [runnerPath(insideShell)], env: { MPC_API_URL: snippetBase(apiBaseUrl) } };
  return JSON.stringify({ mcpServers: { 'mpc-pellucine': server } }, null, 2);
}

export function editorHostSnippet(apiBaseUrl: string): string {
  return JSON.stringify({ mcpServers: { 'mpc-pellucine': { url: `${snippetBase(apiBaseUrl)}/api/mcp` } } }, null, 2);
}

export const AGENT_TOOLS: readonly [string, string][] = [
  ['mpc_generate_kit', 'Generate a 16-pad / 64-zone MPCe kit matching vibe, tempo, and acoustic topography.'],
  ['mpc_list_library_sounds', 'Query scanned sound library & acoustic fingerprints (key, brightness, transient punch).'],
  ['mpc_get_folder_checkpoints', 'Inspect folder checkpoints, markers, and scanned sample properties.'],
  ['mpc_detect_duplicates', 'Detect exact and harmonic duplicates with re-vibe recipes.'],
  ['mpc_extract_loop_transient', 'Extract drum transients from audio loops and auto-pitch to kit root key.'],
  ['mpc_audit_hardware', 'Pre-flight check kits for sub-rumble, dynamic range, and MPC 3.10 hardware compliance.'],
  ['mpc_sync_obsidian_vault', 'Sync Markdown kit cards and voting preference ledgers into an Obsidian vault.'],
];

export type PingResult = { status: 'success' | 'error'; output: string };

export const PING_FALLBACK = 'Failed to connect to MCP endpoint.';

// The connection test: one tools/list request; any reply that parses is a
// success, a JSON-RPC error object included.
export async function pingAgentEndpoint(apiBaseUrl: string): Promise<PingResult> {
  try {
    const response = await fetch(`${apiBaseUrl}/api/mcp`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} }),
    });
    if (!response.ok) throw new Error(`HTTP ${response.status}: ${response.statusText}`);
    const body: unknown = await response.json();
    return { status: 'success', output: JSON.stringify(body, null, 2) };
  } catch (e) {
    const message = e instanceof Error ? e.message : '';
    return { status: 'error', output: message || PING_FALLBACK };
  }
}
