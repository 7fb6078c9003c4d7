// The studio settings page: where the language-model server is chosen and
// tested. Nothing here is stored: every start detects afresh.
import { CheckCircle2, Loader2, AlertCircle } from 'lucide-react';
import appIconUrl from '../../assets/app-icon.png';
import type { LlmStatus } from '../../frame/types';
import { CustomGroovePanel } from '../grooves/CustomGroovePanel';
import { DEFAULT_MODEL_NAME, LM_STUDIO_BASE_URL, LM_STUDIO_MODEL_NAME, OLLAMA_BASE_URL } from '../../frame/models';

export interface StudioSettingsProps {
  llmUrl: string;
  modelName: string;
  models: string[];
  testing: boolean;
  llmStatus: LlmStatus;
  onLlmUrlChange: (url: string) => void;
  onModelNameChange: (name: string) => void;
  onTest: (url?: string) => void;
  connected: boolean;
}

export function StudioSettings(props: StudioSettingsProps) {
  const { llmUrl, modelName, models, testing, llmStatus } = props;
  const choose = (url: string, model: string) => {
    props.onLlmUrlChange(url);
    props.onModelNameChange(model);
    props.onTest(url);
  };
  const serverButton = (label: string, port: string, url: string, model: string) => (
    <button
      type="button"
      onClick={() => choose(url, model)}
      aria-pressed={llmUrl.includes(port)}
      className={`rounded-lg border px-4 py-2 text-sm font-medium ${
        llmUrl.includes(port)
          ? 'border-amber-500 bg-amber-500/15 text-amber-300'
          : 'border-zinc-700 text-zinc-300 hover:bg-zinc-800'
      }`}
    >
      {label}
    </button>
  );

  return (
    <section className="space-y-6" aria-labelledby="engine-settings-heading">
      <div className="rounded-2xl border border-zinc-800 bg-zinc-900/60 p-6">
        <h2 id="engine-settings-heading" className="mb-4 text-lg font-bold text-zinc-100">
          Engine Settings
        </h2>
        <div className="mb-5 flex flex-wrap gap-3">
          {serverButton('Ollama (11434)', '11434', OLLAMA_BASE_URL, DEFAULT_MODEL_NAME)}
          {serverButton('LM Studio (1234)', '1234', LM_STUDIO_BASE_URL, LM_STUDIO_MODEL_NAME)}
        </div>
        <label htmlFor="llm-base-url" className="mb-1 block text-sm font-medium text-zinc-300">
          Local LLM API Base URL
        </label>
        <div className="flex gap-2">
          <input
            id="llm-base-url"
            type="text"
            value={llmUrl}
            onChange={(e) => props.onLlmUrlChange(e.target.value)}
            className="flex-1 rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
          />
          <button
            type="button"
            disabled={testing}
            onClick={() => props.onTest()}
            className="flex items-center gap-2 rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black disabled:opacity-50"
          >
            {testing && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
            Test
          </button>
        </div>
        {llmStatus.status !== 'idle' && (
          <p
            role="status"
            className={`mt-2 flex items-center gap-2 text-sm ${
              llmStatus.status === 'success' ? 'text-emerald-400' : 'text-red-400'
            }`}
          >
            {llmStatus.status === 'success' ? (
              <CheckCircle2 className="h-4 w-4" aria-hidden="true" />
            ) : (
              <AlertCircle className="h-4 w-4" aria-hidden="true" />
            )}
            {llmStatus.message}
          </p>
        )}
        <label htmlFor="llm-model" className="mb-1 mt-5 block text-sm font-medium text-zinc-300">
          Select Model
        </label>
        {models.length > 0 ? (
          <select
            id="llm-model"
            value={modelName}
            onChange={(e) => props.onModelNameChange(e.target.value)}
            className="w-full rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
          >
            {models.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </select>
        ) : (
          <input
            id="llm-model"
            type="text"
            value={modelName}
            placeholder="e.g. llama3:latest"
            onChange={(e) => props.onModelNameChange(e.target.value)}
            className="w-full rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
          />
        )}
        <p className="mt-1 text-xs text-zinc-500">Make sure this matches the exact local model tag loaded in your engine.</p>
      </div>
      <CustomGroovePanel isLlmConnected={props.connected} />
      <div className="flex items-center gap-3 text-zinc-400">
        <img src={appIconUrl} alt="App Icon" className="h-10 w-10 rounded-lg" />
        <span className="font-semibold">Tessaloop</span>
      </div>
    </section>
  );
}
