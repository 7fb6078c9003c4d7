// How to connect an outside agent host to the engine's agent endpoint: the
// address, two configuration snippets to copy, the tools, and a live test.
// Its state outlives closing: the owner keeps it mounted.
import { useEffect, useRef, useState } from 'react';
import { AlertTriangle, Bot, Check, CheckCircle2, Copy, Loader2, X } from 'lucide-react';
import { shellApi } from '../../shell/desktop';
import {
  desktopHostSnippet,
  editorHostSnippet,
  enginePort,
  pingAgentEndpoint,
  runnerPath,
  type SnippetKey,
} from './snippets';
import { useAgentTools, useStdioRunner } from './useAgentTools';

export const COPY_MARK_MS = 2000;

export interface AgentConnectionDialogProps {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
}

type TestStatus = 'idle' | 'testing' | 'success' | 'error';

function SnippetCard(props: {
  title: string;
  file: string;
  text: string;
  copied: boolean;
  onCopy: () => void;
  testId: string;
}) {
  return (
    <div className="rounded-lg border border-zinc-800 bg-zinc-900/60 p-3" data-testid={props.testId}>
      <div className="mb-2 flex items-center justify-between gap-2 text-xs font-semibold">
        <span>
          {props.title} (<code>{props.file}</code>)
        </span>
        <button
          type="button"
          onClick={props.onCopy}
          className="flex items-center gap-1 rounded bg-zinc-800 px-2 py-1 text-[11px] text-zinc-200"
        >
          {props.copied ? (
            <>
              <Check className="h-3.5 w-3.5" aria-hidden="true" />
              Copied!
            </>
          ) : (
            <>
              <Copy className="h-3.5 w-3.5" aria-hidden="true" />
              Copy JSON
            </>
          )}
        </button>
      </div>
      <pre className="overflow-x-auto rounded bg-black/60 p-2 font-mono text-[11px] text-emerald-300">{props.text}</pre>
    </div>
  );
}

export function AgentConnectionDialog({ isOpen, onClose, apiBaseUrl }: AgentConnectionDialogProps) {
  const [copied, setCopied] = useState<SnippetKey | null>(null);
  const [testStatus, setTestStatus] = useState<TestStatus>('idle');
  const [testOutput, setTestOutput] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const { tools, learn } = useAgentTools(apiBaseUrl, isOpen);
  const installedRunner = useStdioRunner(apiBaseUrl, isOpen);
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  if (!isOpen) return null;

  const insideShell = shellApi() !== undefined;
  const claude = desktopHostSnippet(apiBaseUrl, insideShell, installedRunner);
  const cursor = editorHostSnippet(apiBaseUrl);

  const copy = (key: SnippetKey, text: string) => {
    void navigator.clipboard.writeText(text);
    setCopied(key);
    // Each copy starts its own timer; the earlier one still ends the mark it
    // outlives, as a second copy within the window moves the mark.
    const t = setTimeout(() => {
      timers.current.delete(t);
      setCopied(null);
    }, COPY_MARK_MS);
    timers.current.add(t);
  };

  const test = async () => {
    setTestStatus('testing');
    setTestOutput(null);
    const result = await pingAgentEndpoint(apiBaseUrl);
    setTestStatus(result.status);
    setTestOutput(result.output);
    learn(result);
  };

  return (
    <div className="fixed inset-0 z-50 flex items-start justify-center overflow-y-auto bg-black/75 p-6">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="MCP Connectability (Model Context Protocol)"
        className="w-full max-w-3xl space-y-5 rounded-2xl border border-cyan-500/30 bg-zinc-950 p-6 text-zinc-200 shadow-2xl"
      >
        <header className="flex items-start justify-between gap-4">
          <div className="flex items-start gap-3">
            <Bot className="mt-0.5 h-6 w-6 text-cyan-400" aria-hidden="true" />
            <div>
              <h2 className="flex items-center gap-2 text-lg font-bold">
                MCP Connectability (Model Context Protocol)
                <span className="rounded bg-emerald-500/20 px-1.5 py-0.5 text-[10px] font-semibold text-emerald-300">
                  ACTIVE
                </span>
              </h2>
              <p className="text-xs text-zinc-400">
                Connect external AI agents (Claude Desktop, Cursor, Antigravity) directly to this studio
              </p>
            </div>
          </div>
          <button type="button" title="Close" aria-label="Close" onClick={onClose} className="text-zinc-400 hover:text-white">
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </header>

        <section className="rounded-lg border border-zinc-800 bg-zinc-900/60 p-3 text-xs">
          <div className="mb-2 flex items-center justify-between">
            <span className="font-semibold"> MCP JSON-RPC 2.0 Native Endpoints</span>
            <span className="flex items-center gap-1.5 text-emerald-400">
              <span className="h-2 w-2 animate-pulse rounded-full bg-emerald-400" aria-hidden="true" />
              {`Listening on Port ${enginePort(apiBaseUrl)}`}
            </span>
          </div>
          <div className="grid gap-2 sm:grid-cols-2">
            <div>
              <div className="text-zinc-500">HTTP / SSE Endpoint</div>
              <code data-testid="agent-endpoint">{`${apiBaseUrl}/api/mcp`}</code>
            </div>
            <div>
              <div className="text-zinc-500">Stdio Runner Script</div>
              <code data-testid="agent-runner">{runnerPath(insideShell, installedRunner)}</code>
            </div>
          </div>
        </section>

        <section className="space-y-2">
          <h3 className="text-sm font-semibold">Client Configuration Snippets</h3>
          <SnippetCard
            testId="snippet-claude"
            title="Claude Desktop"
            file="claude_desktop_config.json"
            text={claude}
            copied={copied === 'claude'}
            onCopy={() => copy('claude', claude)}
          />
          <SnippetCard
            testId="snippet-cursor"
            title="Cursor / Windsurf"
            file="~/.cursor/mcp.json"
            text={cursor}
            copied={copied === 'cursor'}
            onCopy={() => copy('cursor', cursor)}
          />
        </section>

        <section>
          <h3 className="mb-2 text-sm font-semibold">
            {tools ? `Exposed MCP Tools (${tools.length})` : 'Exposed MCP Tools'}
          </h3>
          {!tools && (
            <p data-testid="agent-tools-unknown" className="text-[11px] text-zinc-500">
              The tools are listed once the endpoint answers.
            </p>
          )}
          <div className="grid gap-2 md:grid-cols-2" data-testid="agent-tools">
            {(tools ?? []).map(([name, description]) => (
              <div key={name} className="rounded-md border border-zinc-800 bg-zinc-900/60 p-2">
                <div className="font-mono text-[11px] text-cyan-300">{name}</div>
                <div className="text-[11px] text-zinc-400">{description}</div>
              </div>
            ))}
          </div>
        </section>

        <footer className="space-y-2">
          <div className="flex flex-wrap items-center gap-3">
            <button
              type="button"
              disabled={testStatus === 'testing'}
              onClick={() => void test()}
              className="flex items-center gap-2 rounded-lg bg-cyan-600 px-4 py-2 text-sm font-semibold text-white disabled:opacity-50"
            >
              {testStatus === 'testing' ? (
                <>
                  <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                  Testing MCP Protocol...
                </>
              ) : (
                'Test JSON-RPC 2.0 Protocol Ping'
              )}
            </button>
            {testStatus === 'success' && (
              <span data-testid="agent-test-status" className="flex items-center text-sm text-emerald-400">
                <CheckCircle2 className="h-4 w-4" aria-hidden="true" /> Endpoint Responding Correctly!
              </span>
            )}
            {testStatus === 'error' && (
              <span data-testid="agent-test-status" className="flex items-center gap-1 text-sm text-rose-400">
                <AlertTriangle className="h-4 w-4" aria-hidden="true" />
                Connection Failed
              </span>
            )}
          </div>
          {testOutput !== null && (
            <pre
              data-testid="agent-test-output"
              className="max-h-48 overflow-auto rounded bg-black/60 p-2 font-mono text-[11px] text-zinc-300"
            >
              {testOutput}
            </pre>
          )}
        </footer>
      </div>
    </div>
  );
}
