// Finding and testing the local language-model server. The engine does the
// probing (POST /api/models); the page only says which address to try.
import type { LlmStatus } from './types';
import { engineFetch } from '../engine/engineClient';

export const OLLAMA_BASE_URL = 'http://localhost:11434/v1';
export const LM_STUDIO_BASE_URL = 'http://localhost:1234/v1';
export const DEFAULT_MODEL_NAME = 'llama3:latest';
export const LM_STUDIO_MODEL_NAME = 'local-model';

const DETECT_TIMEOUT_MS = 5000;
const TEST_TIMEOUT_MS = 8000;

interface ModelsReply {
  status?: unknown;
  models?: unknown;
  message?: unknown;
}

async function postModels(apiBaseUrl: string, baseUrl: string, timeoutMs: number): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    return await engineFetch(`${apiBaseUrl}/api/models`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ base_url: baseUrl }),
      signal: controller.signal,
    });
  } finally {
    clearTimeout(timer);
  }
}

function modelList(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.filter((m): m is string => typeof m === 'string');
}

// Models found at baseUrl, or nothing on any failure (error reply, time-out,
// network failure, an empty list).
export async function probeModels(apiBaseUrl: string, baseUrl: string): Promise<string[] | undefined> {
  try {
    const response = await postModels(apiBaseUrl, baseUrl, DETECT_TIMEOUT_MS);
    if (!response.ok) return undefined;
    const body = (await response.json()) as ModelsReply;
    const models = modelList(body.models);
    if (body.status !== 'success' || !models || models.length === 0) return undefined;
    return models;
  } catch {
    return undefined;
  }
}

export interface ModelSetup {
  baseUrl: string;
  modelName: string;
  models: string[];
  status: LlmStatus;
}

// Tries the Ollama port first, then LM Studio's; nothing changes (undefined)
// when neither answers with models.
export async function detectModelServer(
  apiBaseUrl: string,
  current: { baseUrl: string; modelName: string },
): Promise<ModelSetup | undefined> {
  const first = await probeModels(apiBaseUrl, current.baseUrl);
  if (first) {
    return {
      baseUrl: current.baseUrl,
      modelName: first.includes(current.modelName) ? current.modelName : first[0],
      models: first,
      status: { status: 'success', message: `Connected to Ollama! Found ${first.length} models.` },
    };
  }
  const second = await probeModels(apiBaseUrl, LM_STUDIO_BASE_URL);
  if (second) {
    return {
      baseUrl: LM_STUDIO_BASE_URL,
      modelName: second[0],
      models: second,
      status: { status: 'success', message: `Connected to LM Studio! Found ${second.length} models.` },
    };
  }
  return undefined;
}

export interface TestOutcome {
  status: LlmStatus;
  models?: string[];
  modelName?: string;
}

export async function testModelServer(apiBaseUrl: string, baseUrl: string, currentModel: string): Promise<TestOutcome> {
  try {
    const response = await postModels(apiBaseUrl, baseUrl, TEST_TIMEOUT_MS);
    if (!response.ok) {
      return {
        status: { status: 'error', message: `Backend error (${response.status}). Ensure native engine is running.` },
      };
    }
    const body = (await response.json()) as ModelsReply;
    if (body.status === 'success') {
      const models = modelList(body.models) ?? [];
      const outcome: TestOutcome = {
        status: { status: 'success', message: `Connected! Found ${models.length} model(s).` },
        models,
      };
      if (models.length > 0 && !models.includes(currentModel)) outcome.modelName = models[0];
      return outcome;
    }
    const message = typeof body.message === 'string' && body.message !== '' ? body.message : 'Connection failed.';
    return { status: { status: 'error', message } };
  } catch (error) {
    if ((error as { name?: string })?.name === 'AbortError') {
      return {
        status: { status: 'error', message: 'Connection timed out. Check that your local LLM server is running.' },
      };
    }
    return { status: { status: 'error', message: `Failed to reach backend engine on ${apiBaseUrl}.` } };
  }
}
