// The engine calls of the kit-format panels. Each answers plain values or
// throws an Error whose message is what the panel shows.
import { engineFetch, postJson, readJson } from '../../engine/engineClient';
export interface ExportReply {
  status: string;
  output_folder?: string;
  format_id?: string;
  delivery?: string;
  message?: string;
  // The names in the written folder, read back by the engine; folders end in "/".
  files?: string[];
}

export interface ImportReply {
  kit_name: string;
  format_id?: string;
  sample_paths: string[];
}

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);

export async function exportKitFormat(
  base: string,
  body: { format_id: string; kit_name: string; sample_paths: readonly string[]; output_dir: string },
): Promise<ExportReply> {
  const response = await postJson(`${base}/api/kit-formats/export`, body);
  const reply = await readJson(response);
  if (!response.ok || reply.status !== 'success')
    throw new Error(text(reply.message) ?? 'Export failed. Check that the updated native engine is running.');
  return reply as unknown as ExportReply;
}

export async function importKitFolder(base: string, sourceDir: string): Promise<ImportReply> {
  const reply = await readJson(await postJson(`${base}/api/kit-formats/import`, { source_dir: sourceDir }));
  if (reply.status !== 'success') throw new Error(text(reply.message) ?? 'Import failed');
  const paths = Array.isArray(reply.sample_paths) ? reply.sample_paths.filter((p): p is string => typeof p === 'string') : [];
  return { kit_name: typeof reply.kit_name === 'string' ? reply.kit_name : '', format_id: text(reply.format_id), sample_paths: paths };
}

// The chosen folder, or nothing when the dialog was cancelled.
export async function pickFolder(base: string): Promise<string | undefined> {
  return text((await readJson(await engineFetch(`${base}/api/pick-folder`))).folder_path);
}

export async function pickFiles(base: string): Promise<string[]> {
  const paths = (await readJson(await engineFetch(`${base}/api/pick-multiple-files`))).file_paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : [];
}

export async function revealFolder(base: string, targetPath: string): Promise<void> {
  await postJson(`${base}/api/builder/reveal`, { target_path: targetPath });
}

export const playUrl = (base: string, path: string) => `${base}/api/play?filepath=${encodeURIComponent(path)}`;
