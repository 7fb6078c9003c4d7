// The tools the dialog lists: asked of the endpoint each time the dialog
// opens, with the same tools/list request as the connection test, so that
// what is shown is what an agent would be offered. Until a reply lists them
// they are unknown (null); a later failure keeps the last list.
import { useCallback, useEffect, useState } from 'react';
import { fetchAgentManifest } from '../hub/manifest';
import { pingAgentEndpoint, runnerFromManifest, type AgentTool, type PingResult } from './snippets';

export function useAgentTools(apiBaseUrl: string, isOpen: boolean) {
  const [tools, setTools] = useState<AgentTool[] | null>(null);
  const learn = useCallback((result: PingResult) => {
    if (result.tools) setTools(result.tools);
  }, []);
  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    void pingAgentEndpoint(apiBaseUrl).then((result) => {
      if (live) learn(result);
    });
    return () => {
      live = false;
    };
  }, [apiBaseUrl, isOpen, learn]);
  return { tools, learn };
}

// Where the engine's stdio runner is, asked when the dialog opens; null while
// unknown or when the engine names none.
export function useStdioRunner(apiBaseUrl: string, isOpen: boolean): string | null {
  const [runner, setRunner] = useState<string | null>(null);
  useEffect(() => {
    if (!isOpen) return;
    const abort = new AbortController();
    void fetchAgentManifest(apiBaseUrl, abort.signal).then((manifest) => {
      if (!abort.signal.aborted && manifest !== undefined) setRunner(runnerFromManifest(manifest));
    });
    return () => abort.abort();
  }, [apiBaseUrl, isOpen]);
  return runner;
}
