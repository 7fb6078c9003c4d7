// What the agent connection dialog shows: the host configuration snippets,
// the tool list (as the endpoint's tools/list gives it) and the connection
// test's request.
import { engineFetch } from '../../engine/engineClient';

export const LOOPBACK_ENGINE = 'http://127.0.0.1:8001';
export const RUNNER_SCRIPT = 'scripts/mpc_mcp_server.mjs';

export type SnippetKey = 'claude' | 'cursor';

// The runner by the absolute path the engine names: a host starts it from a
// working folder of its own. Without one (an engine that ships none), the
// path relative to the application's own folder inside the shell, else to a
// checkout.
export function runnerPath(insideShell: boolean, installed?: string | null): string {
  if (installed) return installed;
  return insideShell ? `./${RUNNER_SCRIPT}` : RUNNER_SCRIPT;
}

// The engine's stdio runner as GET /api/agent/capabilities names it; null when
// the reply names none.
export function runnerFromManifest(body: unknown): string | null {
  const runner = (body as { stdio_runner?: unknown } | null)?.stdio_runner;
  return typeof runner === 'string' && runner.startsWith('/') ? runner : null;
}

export function snippetBase(apiBaseUrl: string): string {
  return apiBaseUrl || LOOPBACK_ENGINE;
}

// The port the engine listens on, from the address the snippets name.
export function enginePort(apiBaseUrl: string): string {
  try {
    const url = new URL(snippetBase(apiBaseUrl));
    return url.port || (url.protocol === 'https:' ? '443' : '80');
  } catch {
    return new URL(LOOPBACK_ENGINE).port;
  }
}

export function desktopHostSnippet(apiBaseUrl: string, insideShell: boolean, installed?: string | null): string {
  const server = {
    command: 'node',
    args: [runnerPath(insideShell, installed)],
    env: { MPC_API_URL: snippetBase(apiBaseUrl) },
  };
  return JSON.stringify({ mcpServers: { 'mpc-pellucine': server } }, null, 2);
}

export function editorHostSnippet(apiBaseUrl: string): string {
  return JSON.stringify({ mcpServers: { 'mpc-pellucine': { url: `${snippetBase(apiBaseUrl)}/api/mcp` } } }, null, 2);
}

// One tool as the endpoint lists it: its name and its description.
export type AgentTool = readonly [name: string, description: string];

// The tools of a tools/list reply, or null when the reply lists none (a
// JSON-RPC error, or a body of another shape).
export function toolsFromReply(body: unknown): AgentTool[] | null {
  const result = (body as { result?: { tools?: unknown } } | null)?.result;
  if (!result || !Array.isArray(result.tools)) return null;
  const tools: AgentTool[] = [];
  for (const tool of result.tools as unknown[]) {
    const { name, description } = (tool ?? {}) as { name?: unknown; description?: unknown };
    if (typeof name !== 'string') continue;
    tools.push([name, typeof description === 'string' ? description : '']);
  }
  return tools;
}

// The test's outcome, with the tools the reply listed (null when it listed none).
export type PingResult = { status: 'success' | 'error'; output: string; tools: AgentTool[] | null };

export const PING_FALLBACK = 'Failed to connect to MCP endpoint.';

// The connection test: one tools/list request; any reply that parses is a
// success, a JSON-RPC error object included.
export async function pingAgentEndpoint(apiBaseUrl: string): Promise<PingResult> {
  try {
    const response = await engineFetch(`${apiBaseUrl}/api/mcp`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} }),
    });
    if (!response.ok) throw new Error(`HTTP ${response.status}: ${response.statusText}`);
    const body: unknown = await response.json();
    return { status: 'success', output: JSON.stringify(body, null, 2), tools: toolsFromReply(body) };
  } catch (e) {
    const message = e instanceof Error ? e.message : '';
    return { status: 'error', output: message || PING_FALLBACK, tools: null };
  }
}
