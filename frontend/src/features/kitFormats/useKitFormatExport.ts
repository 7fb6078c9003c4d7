// The export panel's state: the include-all choice, the output folder, the
// request in flight and the last result with the inputs it belongs to.
import { useState } from 'react';
import { confirmKitWrite, errorOf } from '../../ui/notices';
import { DEFAULT_EXPORT_PLACE, exportList, inputKey, offersIncludeAll } from './exportModel';
import { exportKitFormat, pickFolder, revealFolder, type ExportReply } from './requests';

export interface ExportInputs {
  apiBaseUrl: string;
  formatId: string;
  samplePaths: readonly string[];
  allSamplePaths?: readonly string[];
  kitName: string;
}

export function useKitFormatExport({ apiBaseUrl, formatId, samplePaths, allSamplePaths, kitName }: ExportInputs) {
  const [includeAll, setIncludeAll] = useState(false);
  const [outputFolder, setOutputFolder] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [result, setResult] = useState<ExportReply | null>(null);
  const [resultKey, setResultKey] = useState('');

  const list = exportList(formatId, samplePaths, allSamplePaths, includeAll);
  const key = inputKey(formatId, kitName, list, outputFolder);
  const shownResult = result && resultKey === key ? result : null;

  const chooseFolder = async () => {
    try {
      const folder = await pickFolder(apiBaseUrl);
      if (folder) setOutputFolder(folder);
    } catch {
      setError('Could not open the folder chooser. Enter an output folder below.');
    }
  };

  const runExport = async () => {
    if (busy || list.length === 0) return;
    if (!(await confirmKitWrite({ destination: outputFolder || DEFAULT_EXPORT_PLACE }))) return;
    setBusy(true);
    setError('');
    setResult(null);
    try {
      const reply = await exportKitFormat(apiBaseUrl, {
        format_id: formatId,
        kit_name: kitName,
        sample_paths: list,
        output_dir: outputFolder,
      });
      setResult(reply);
      setResultKey(key);
    } catch (e) {
      setError(errorOf(e, 'Export failed.'));
    } finally {
      setBusy(false);
    }
  };

  const openResult = async () => {
    if (!shownResult?.output_folder) return;
    try {
      await revealFolder(apiBaseUrl, shownResult.output_folder);
    } catch {
      setError('Could not open the folder. The saved path is shown below.');
    }
  };

  return {
    offerIncludeAll: offersIncludeAll(formatId, samplePaths, allSamplePaths),
    includeAll,
    setIncludeAll,
    allCount: allSamplePaths?.length ?? 0,
    list,
    outputFolder,
    setOutputFolder,
    busy,
    error,
    result: shownResult,
    chooseFolder,
    runExport,
    openResult,
  };
}
