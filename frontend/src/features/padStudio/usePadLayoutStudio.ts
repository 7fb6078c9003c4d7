// The studio's state and engine calls: the catalogue and the active id, the
// working copy with its selection, the status message, and the operations
// that store, activate and delete layouts through the preset calls.
import { useCallback, useEffect, useRef, useState } from 'react';
import { askConfirmation, errorOf } from '../../ui/notices';
import { builtinPadPresets, loadUserPresets, type PadTopographyPreset } from '../../padPresets/presets';
import { activatePadPreset, deletePadPreset, fetchPadPresets, savePadPreset, type EngineAnswer } from '../../padPresets/requests';
import { copyPreset, duplicateLayout, isBuiltinId, layoutToStore, newLayout, type StudioEdit } from './edits';

export type StudioMessage = { status: 'success' | 'error'; text: string } | null;
export type StudioView = '64-cell' | '16-pad';
export type AssignMode = 'layer' | 'entire-pad';

const refused = (answer: EngineAnswer | undefined) => answer?.status === 'error';

export function usePadLayoutStudio(
  apiBaseUrl: string,
  isOpen: boolean,
  onPresetActivated?: (preset: PadTopographyPreset) => void,
) {
  const [presets, setPresets] = useState<PadTopographyPreset[]>(() => [...builtinPadPresets]);
  const [activeId, setActiveId] = useState('mpc-standard');
  const [filter, setFilter] = useState('all');
  const [working, setWorking] = useState<PadTopographyPreset>(() => copyPreset(builtinPadPresets[0]));
  const [pad, setPad] = useState(0);
  const [cell, setCell] = useState(0);
  const [view, setView] = useState<StudioView>('64-cell');
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [message, setMessageState] = useState<StudioMessage>(null);
  const [assignMode, setAssignMode] = useState<AssignMode>('layer');
  const [dragPad, setDragPad] = useState<number | null>(null);
  const [overPad, setOverPad] = useState<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const setMessage = useCallback((next: StudioMessage, clearAfterMs?: number) => {
    clearTimeout(timer.current);
    setMessageState(next);
    if (clearAfterMs) timer.current = setTimeout(() => setMessageState(null), clearAfterMs);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);

  const reload = useCallback(async () => {
    const list = await fetchPadPresets(apiBaseUrl);
    setPresets(list.presets);
    setActiveId(list.activeId);
    const active = list.presets.find((p) => p.id === list.activeId) ?? list.presets[0] ?? list.activePreset;
    setWorking(copyPreset(active));
  }, [apiBaseUrl]);

  useEffect(() => {
    if (isOpen) void reload();
  }, [isOpen, reload]);

  const edit = (change: (p: PadTopographyPreset, now: number) => PadTopographyPreset) =>
    setWorking((p) => change(p, Date.now()));

  const apply = (change: (p: PadTopographyPreset, now: number) => StudioEdit | null) => {
    const made = change(working, Date.now());
    if (!made) return;
    setWorking(made.preset);
    setPad(made.selectPad);
    setMessage({ status: 'success', text: made.message });
  };

  const choose = (p: PadTopographyPreset) => {
    setWorking(copyPreset(p));
    setPad(0);
    setCell(0);
    setMessage(null);
  };

  const createLayout = () => {
    setWorking(newLayout(Date.now()));
    setPad(0);
    setCell(0);
    setMessage({ status: 'success', text: 'Created new custom layout. Adjust any square and click Save!' });
  };

  const duplicate = () => {
    const copy = duplicateLayout(working, Date.now());
    setWorking(copy);
    setMessage({ status: 'success', text: `Duplicated as "${copy.name}". Click Save to persist!` });
  };

  const save = async () => {
    try {
      const layout = layoutToStore(working, Date.now());
      const answer = await savePadPreset(apiBaseUrl, layout);
      await reload();
      if (refused(answer)) setMessage({ status: 'error', text: answer?.message || 'Failed to save preset.' });
      else setMessage({ status: 'success', text: `Saved preset "${layout.name}" successfully!` }, 3000);
    } catch (e) {
      setMessage({ status: 'error', text: errorOf(e, 'Failed to save preset.') });
    }
  };

  // A user layout that storage does not hold as it stands is stored first, as
  // Save does, so that the engine is told the same layout the host uses.
  const activate = async () => {
    const layout = working;
    try {
      if (!layout.is_builtin && !isBuiltinId(layout.id)) {
        const stored = loadUserPresets().find((p) => p?.id === layout.id);
        if (!stored || JSON.stringify(stored) !== JSON.stringify({ ...layout, is_builtin: false })) {
          const answer = await savePadPreset(apiBaseUrl, layout);
          if (refused(answer)) {
            setMessage({ status: 'error', text: answer?.message || 'Failed to activate preset.' });
            return;
          }
          setPresets((list) =>
            list.some((p) => p.id === layout.id) ? list.map((p) => (p.id === layout.id ? layout : p)) : [...list, layout],
          );
        }
      }
      const answer = await activatePadPreset(apiBaseUrl, layout.id);
      if (refused(answer)) {
        setMessage({ status: 'error', text: answer?.message || 'Failed to activate preset.' });
        return;
      }
      setActiveId(layout.id);
      onPresetActivated?.(layout);
      setMessage({ status: 'success', text: `"${layout.name}" is now the active default pad layout!` }, 3000);
    } catch (e) {
      setMessage({ status: 'error', text: errorOf(e, 'Failed to activate preset.') });
    }
  };

  const remove = async () => {
    const layout = working;
    if (layout.is_builtin) return;
    const confirmed = await askConfirmation(`Delete the preset "${layout.name}"?`, {
      confirmLabel: 'Delete preset',
      danger: true,
    });
    if (!confirmed) return;
    try {
      await deletePadPreset(apiBaseUrl, layout.id);
      await reload();
      setMessage({ status: 'success', text: 'Preset deleted.' }, 3000);
    } catch (e) {
      setMessage({ status: 'error', text: errorOf(e, 'Failed to delete preset.') });
    }
  };

  return {
    presets,
    activeId,
    filter,
    setFilter,
    working,
    edit,
    apply,
    pad,
    setPad,
    cell,
    setCell,
    view,
    setView,
    sidebarOpen,
    setSidebarOpen,
    message,
    setMessage,
    assignMode,
    setAssignMode,
    dragPad,
    setDragPad,
    overPad,
    setOverPad,
    choose,
    createLayout,
    duplicate,
    save,
    activate,
    remove,
  };
}

export type PadLayoutStudioState = ReturnType<typeof usePadLayoutStudio>;
