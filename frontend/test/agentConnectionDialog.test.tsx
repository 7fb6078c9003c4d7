import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentConnectionDialog } from '../src/features/agents/AgentConnectionDialog';
import { desktopHostSnippet, editorHostSnippet, enginePort, pingAgentEndpoint, runnerFromManifest, toolsFromReply } from '../src/features/agents/snippets';
import { fakeEngine, json } from './fakeEngine';

const BASE = 'http://127.0.0.1:8123';

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as { __TESSALOOP_SHELL__?: unknown }).__TESSALOOP_SHELL__;
});

describe('agent host snippets', () => {
  it('name the runner by where the page runs and the engine by its address', () => {
    const installed = '/opt/tessaloop/share/tessaloop/scripts/mpc_mcp_server.mjs';
    const cases: [string, boolean, string | null, string, string][] = [
      [BASE, false, null, 'scripts/mpc_mcp_server.mjs', BASE],
      [BASE, true, null, './scripts/mpc_mcp_server.mjs', BASE],
      ['', false, null, 'scripts/mpc_mcp_server.mjs', 'http://127.0.0.1:8001'],
      [BASE, true, installed, installed, BASE],
      [BASE, false, installed, installed, BASE],
    ];
    for (const [base, shell, known, runner, engine] of cases) {
      const text = desktopHostSnippet(base, shell, known);
      expect(JSON.parse(text)).toEqual({
        mcpServers: { 'mpc-pellucine': { command: 'node', args: [runner], env: { MPC_API_URL: engine } } },
      });
      expect(text).toContain('\n  "mcpServers": {\n    "mpc-pellucine"');
      expect(JSON.parse(editorHostSnippet(base))).toEqual({ mcpServers: { 'mpc-pellucine': { url: `${engine}/api/mcp` } } });
    }
  });

  it('the runner the engine names, and the port its address gives', () => {
    expect(runnerFromManifest({ version: 2, stdio_runner: '/a/mpc_mcp_server.mjs' })).toBe('/a/mpc_mcp_server.mjs');
    for (const body of [{ stdio_runner: null }, { stdio_runner: 'scripts/x.mjs' }, {}, null, []])
      expect(runnerFromManifest(body), JSON.stringify(body)).toBeNull();
    const ports: [string, string][] = [
      [BASE, '8123'],
      ['', '8001'],
      ['http://127.0.0.1', '80'],
      ['not an address', '8001'],
    ];
    for (const [base, port] of ports) expect(enginePort(base), base).toBe(port);
  });

  it('the ping sends tools/list and reads every outcome', async () => {
    const rpc = { jsonrpc: '2.0', id: 1, error: { code: -32601, message: 'Method not found: ' } };
    const cases: [string, () => Response, { status: string; output: string | RegExp }][] = [
      ['JSON-RPC error still answers', () => json(rpc), { status: 'success', output: JSON.stringify(rpc, null, 2) }],
      ['HTTP error', () => new Response('x', { status: 503, statusText: 'Service Unavailable' }), { status: 'error', output: 'HTTP 503: Service Unavailable' }],
      ['not JSON', () => new Response('<html>', { status: 200 }), { status: 'error', output: /JSON/ }],
      [
        'no message',
        () => {
          throw new Error('');
        },
        { status: 'error', output: 'Failed to connect to MCP endpoint.' },
      ],
    ];
    for (const [what, reply, want] of cases) {
      const engine = fakeEngine({ 'POST /api/mcp': reply });
      const got = await pingAgentEndpoint(BASE);
      expect(got.status, what).toBe(want.status);
      if (typeof want.output === 'string') expect(got.output, what).toBe(want.output);
      else expect(got.output, what).toMatch(want.output);
      expect(engine.bodies('/api/mcp')).toEqual([{ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} }]);
    }
  });

  it('reads the tools of a tools/list reply, and none from anything else', () => {
    const cases: [string, unknown, [string, string][] | null][] = [
      [
        'the endpoint\'s form',
        { jsonrpc: '2.0', id: 1, result: { tools: [{ name: 'a', description: 'A', inputSchema: {} }, { name: 'b' }] } },
        [['a', 'A'], ['b', '']],
      ],
      ['no tools', { result: { tools: [] } }, []],
      ['entries without a name are skipped', { result: { tools: [null, 5, { description: 'x' }, { name: 'c' }] } }, [['c', '']]],
      ['a JSON-RPC error', { jsonrpc: '2.0', id: 1, error: { code: -32601, message: 'Method not found: ' } }, null],
      ['tools not a list', { result: { tools: {} } }, null],
      ['not an object', 'tools', null],
      ['null', null, null],
    ];
    for (const [what, body, want] of cases) expect(toolsFromReply(body), what).toEqual(want);
  });
});

describe('AgentConnectionDialog', () => {
  it('moves the copy mark to the second card and the first timer clears it early', async () => {
    vi.useFakeTimers();
    const writes: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: (t: string) => (writes.push(t), Promise.resolve()) },
    });
    render(<AgentConnectionDialog isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    const copyIn = (id: string) => screen.getByTestId(id).querySelector('button')!;
    fireEvent.click(copyIn('snippet-claude'));
    expect(copyIn('snippet-claude')).toHaveTextContent('Copied!');
    expect(copyIn('snippet-cursor')).toHaveTextContent('Copy JSON');
    act(() => vi.advanceTimersByTime(1500));
    fireEvent.click(copyIn('snippet-cursor'));
    expect(copyIn('snippet-claude')).toHaveTextContent('Copy JSON');
    expect(copyIn('snippet-cursor')).toHaveTextContent('Copied!');
    act(() => vi.advanceTimersByTime(500)); // the first copy's 2,000 ms end here
    expect(copyIn('snippet-cursor')).toHaveTextContent('Copy JSON');
    act(() => vi.advanceTimersByTime(2000));
    expect(copyIn('snippet-cursor')).toHaveTextContent('Copy JSON');
    expect(writes.map((w) => Object.keys(JSON.parse(w).mcpServers['mpc-pellucine']))).toEqual([
      ['command', 'args', 'env'],
      ['url'],
    ]);
  });

  it('keeps the test result while closed; inside the shell the runner path is local', async () => {
    (globalThis as { __TESSALOOP_SHELL__?: unknown }).__TESSALOOP_SHELL__ = {};
    // Without a base the test posts relative to the page.
    const posted: unknown[] = [];
    globalThis.fetch = vi.fn(async (input: RequestInfo | URL) => {
      posted.push(input);
      return json({ jsonrpc: '2.0', id: 1, result: { tools: [] } });
    }) as unknown as typeof fetch;
    const { rerender } = render(<AgentConnectionDialog isOpen onClose={() => undefined} apiBaseUrl="" />);
    expect(screen.getByTestId('agent-endpoint')).toHaveTextContent(/^\/api\/mcp$/);
    expect(screen.getByTestId('snippet-claude')).toHaveTextContent('"./scripts/mpc_mcp_server.mjs"');
    expect(screen.getByTestId('snippet-claude')).toHaveTextContent('"MPC_API_URL": "http://127.0.0.1:8001"');
    expect(await screen.findByText('Exposed MCP Tools (0)')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Test JSON-RPC 2.0 Protocol Ping' }));
    expect((await screen.findByTestId('agent-test-status')).textContent).toBe(' Endpoint Responding Correctly!');
    // the list on opening, then the test; beside them the runner is asked for once
    expect(posted.filter((p) => p === '/api/mcp')).toEqual(['/api/mcp', '/api/mcp']);
    expect(posted.filter((p) => p !== '/api/mcp')).toEqual(['/api/agent/capabilities']);
    rerender(<AgentConnectionDialog isOpen={false} onClose={() => undefined} apiBaseUrl="" />);
    expect(screen.queryByRole('dialog')).toBeNull();
    rerender(<AgentConnectionDialog isOpen onClose={() => undefined} apiBaseUrl="" />);
    expect(screen.getByTestId('agent-test-status')).toHaveTextContent('Endpoint Responding Correctly!');
    expect(screen.getByTestId('agent-test-output')).toHaveTextContent('"tools": []');
  });

  it('names the runner by the path the engine gives and the port the engine listens on', async () => {
    (globalThis as { __TESSALOOP_SHELL__?: unknown }).__TESSALOOP_SHELL__ = {};
    const runner = '/opt/t/share/tessaloop/scripts/mpc_mcp_server.mjs';
    fakeEngine({
      'GET /api/agent/capabilities': () => json({ version: 2, stdio_runner: runner }),
      'POST /api/mcp': () => json({ jsonrpc: '2.0', id: 1, result: { tools: [] } }),
    });
    render(<AgentConnectionDialog isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    expect(screen.getByText('Listening on Port 8123')).toBeInTheDocument();
    await screen.findByText(runner);
    expect(JSON.parse(screen.getByTestId('snippet-claude').querySelector('pre')!.textContent!).mcpServers['mpc-pellucine'].args).toEqual([runner]);
  });

  it('lists the tools the endpoint lists: unknown until it answers, kept when a later test fails', async () => {
    const listed = [
      { name: 'mpc_list_library_sounds', description: 'Query indexed sounds from MPC sound library' },
      { name: 'mpc_sync_obsidian_vault', description: 'Synchronize kit sheets and sound ledger to Obsidian' },
    ];
    let answer: () => Response = () => json({ jsonrpc: '2.0', id: 1, result: { tools: listed } });
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    fakeEngine({
      'POST /api/mcp': async () => {
        await held;
        return answer();
      },
    });
    render(<AgentConnectionDialog isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    expect(screen.getByText('Exposed MCP Tools')).toBeInTheDocument();
    expect(screen.getByTestId('agent-tools-unknown')).toHaveTextContent('The tools are listed once the endpoint answers.');
    await act(async () => release());
    expect(await screen.findByText('Exposed MCP Tools (2)')).toBeInTheDocument();
    const cards = () => [...screen.getByTestId('agent-tools').children].map((c) => c.textContent);
    expect(cards()).toEqual(listed.map((t) => `${t.name}${t.description}`));
    expect(screen.queryByTestId('agent-tools-unknown')).toBeNull();

    answer = () => new Response('down', { status: 503, statusText: 'Service Unavailable' });
    fireEvent.click(screen.getByRole('button', { name: 'Test JSON-RPC 2.0 Protocol Ping' }));
    await screen.findByText('Connection Failed');
    expect(screen.getByText('Exposed MCP Tools (2)')).toBeInTheDocument();
    expect(cards()).toHaveLength(2);
  });
});
