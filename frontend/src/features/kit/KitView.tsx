// Step 3 of the generate view: the kit the engine built, its reports, the 16
// pads with their four zones in one of three grids, and the tool dialogs that
// work on the kit. The view only lays out; playing is useAudition, the edits
// are useKitEditing, re-curation and the prompt rating useCuration, and the
// in-place polish usePolish (all in src/kitView).
import { useRef, useState } from 'react';
import { X } from 'lucide-react';
import type { ActiveKit } from '../../frame/types';
import type { SoundRecord } from '../../engine/sound';
import type { PadTopographyPreset } from '../../padPresets/presets';
import type { GridView, KitSession } from '../../kitSession/session';
import { chosenByModel, kitNotices, padsOf, vaultKit, zonesOf } from './model';
import { oneLine } from './oneLine';
import { useAudition } from './useAudition';
import { useCuration } from './useCuration';
import { useKitEditing } from './useKitEditing';
import { usePolish } from './usePolish';
import { useDelivery } from '../delivery/useDelivery';
import { FinishingPanel, UploadResultBox } from '../delivery/FinishingPanel';
import { useMidiInput } from '../midi/useMidiInput';
import { BeatAuditionBar } from '../grooves/BeatAuditionBar';
import { MidiPanel } from '../midi/MidiPanel';
import { PadLayoutBadge } from '../padStudio/PadLayoutBadge';
import { PadLayoutStudio } from '../padStudio/PadLayoutStudio';
import { AgentConnectionDialog, DuplicatesTool, LoopTransientTool, VaultDialog } from '../kitTools/KitToolPlaceholders';
import { ClipMatrix } from './ClipMatrix';
import { CurationBox } from './CurationBox';
import { KitToolbar } from './KitToolbar';
import { PadGrid } from './PadGrid';
import { PolishCard, PolishDialog } from './PolishDialog';
import { QualityBox } from './QualityBox';
import { ZoneInfoBar } from './ZoneInfoBar';
import { ZoneMatrix } from './ZoneMatrix';

export interface KitViewProps {
  apiBaseUrl: string;
  kit: KitSession;
  setKit: (update: (kit: KitSession | null) => KitSession | null) => void;
  direction: string;
  articulations: boolean;
  setArticulations: (on: boolean) => void;
  mpcLive3: boolean;
  generationKitMode: string;
  setGenerationKitMode: (mode: string) => void;
  gridView: GridView;
  setGridView: (view: GridView) => void;
  outputLocation: string;
  folders: string[];
  useLibrary: boolean;
  includeLoops: boolean;
  scannedSamples: SoundRecord[];
  curationMode: string;
  lengthCap: number;
  activeLayout: PadTopographyPreset;
  setActiveLayout: (preset: PadTopographyPreset) => void;
  kitId: number | null;
  banner: string;
  setBanner: (text: string) => void;
  syncKit: (kit: KitSession, pads: SoundRecord[], zones: SoundRecord[], mode?: string) => void;
  onReroll: () => void;
  onCreateAnother: () => void;
  onHandoffToEnhancer?: (kit: ActiveKit) => void;
  onHandoffToBuilder?: (folder: string, name: string) => void;
}

type ToolDialog = 'transient' | 'duplicates' | 'agent' | 'vault' | 'studio' | null;

export function KitView(props: KitViewProps) {
  const { apiBaseUrl, kit, setKit, direction, articulations, mpcLive3, gridView, setGridView } = props;
  const pads = padsOf(kit);
  const zones = zonesOf(kit);
  const [dialog, setDialog] = useState<ToolDialog>(null);

  const playFromInput = useRef<(pad: number, velocity: number) => void>(() => undefined);
  const midi = useMidiInput((pad, velocity) => playFromInput.current(pad, velocity));
  const audition = useAudition({
    apiBaseUrl,
    kit,
    setKit,
    articulations,
    setArticulations: props.setArticulations,
    mpcLive3,
    fullLevel: midi.fullLevel,
  });
  playFromInput.current = audition.playPadFromInput;
  const editing = useKitEditing(
    {
      apiBaseUrl,
      kit,
      setKit,
      direction,
      editContext: {
        folders: props.folders,
        useLibrary: props.useLibrary,
        scannedSamples: props.scannedSamples,
        outputLocation: props.outputLocation,
        generationKitMode: props.generationKitMode,
        includeLoops: props.includeLoops,
        curationMode: props.curationMode,
        maxDurationSec: props.lengthCap,
      },
      setGenerationKitMode: props.setGenerationKitMode,
      setGridView,
      setActiveLayout: props.setActiveLayout,
      syncKit: props.syncKit,
    },
    audition,
  );
  const curation = useCuration(
    {
      apiBaseUrl,
      kit,
      setKit,
      kitId: props.kitId,
      curationMode: props.curationMode,
      lengthCap: props.lengthCap,
      padPresetId: props.activeLayout?.id,
      outputLocation: props.outputLocation,
      generationKitMode: props.generationKitMode,
    },
    audition.engine,
  );
  const polish = usePolish({ apiBaseUrl, kit, setKit, setBanner: props.setBanner }, audition.engine);
  const delivery = useDelivery({
    apiBaseUrl,
    kit,
    direction,
    onHandoffToEnhancer: props.onHandoffToEnhancer,
    onHandoffToBuilder: props.onHandoffToBuilder,
    onCreateAnother: props.onCreateAnother,
  });
  const close = () => setDialog(null);
  const kitName = kit.kit_name || 'New AI Kit';

  return (
    <div className="space-y-5" data-testid="kit-view">
      <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5">
        <h2 data-testid="kit-name" {...oneLine(kitName, 'text-2xl font-bold text-zinc-50')}>
          {kitName}
        </h2>
        <p data-testid="kit-folder" {...oneLine(kit.output_dir ?? '', 'text-sm text-zinc-400')}>
          {kit.output_dir}
        </p>
        {typeof kit.warning === 'string' && kit.warning !== '' && (
          <p role="status" data-testid="kit-warning" className="mt-2 text-sm text-amber-300">
            {kit.warning}
          </p>
        )}
        {kitNotices(kit).length > 0 && (
          <ul data-testid="kit-notices" className="mt-2 list-disc pl-5 text-sm text-amber-300">
            {kitNotices(kit).map((t) => (
              <li key={t}>{t}</li>
            ))}
          </ul>
        )}
      </section>

      {kit.quality_report && (
        <QualityBox quality={kit.quality_report} byModel={chosenByModel(kit)} warnings={kitNotices({ kit_warnings: kit.kit_warnings })} />
      )}

      <CurationBox report={kit.curation_report} lengthCap={props.lengthCap} hasPads={pads.length > 0} direction={direction} curation={curation} byModel={chosenByModel(kit)} />

      {mpcLive3 && (
        <p className="rounded-xl border border-sky-500/30 bg-sky-500/5 px-4 py-2 text-sm text-sky-200">
          <span className="mr-2 rounded bg-sky-500/30 px-1 text-[10px] font-bold">3D</span>
          MPCe Pads Active — X/Y one-shot layer control · Seamless 3-zone velocity blending · Pressure-to-filter · Dynamic
          note repeat articulations
        </p>
      )}

      <div className="flex flex-wrap gap-2">
        <button
          type="button"
          title="Connect External LLM Agents (Claude Desktop, Cursor, Antigravity) via MCP"
          onClick={() => setDialog('agent')}
          className="rounded-lg border border-zinc-700 px-3 py-1.5 text-sm"
        >
          MCP Agent Connect
        </button>
        <button
          type="button"
          title="Sync Kit Markdown & Voting Ledger to Obsidian Vault"
          onClick={() => setDialog('vault')}
          className="rounded-lg border border-zinc-700 px-3 py-1.5 text-sm"
        >
          Sync to Obsidian
        </button>
      </div>

      <PadLayoutBadge
        apiBaseUrl={apiBaseUrl}
        activePreset={props.activeLayout}
        onPresetChanged={editing.changeLayout}
        onOpenStudioModal={() => setDialog('studio')}
      />

      <MidiPanel midi={midi} />

      <BeatAuditionBar samples={pads} styleHint={direction} onPadTriggered={(pad) => audition.flash(`${pad}-0`, 140)} />

      <KitToolbar
        gridView={gridView}
        setGridView={setGridView}
        showClipButton={kit.kit_mode === 'clip_8x8' || zones.length === 64}
        articulations={articulations}
        onOpenDuplicates={() => setDialog('duplicates')}
        onOpenTransient={() => setDialog('transient')}
        audition={audition}
      />

      <ZoneInfoBar pads={pads} zones={zones} articulations={articulations} audition={audition} editing={editing} />

      {gridView === 'mpce_16' && (
        <PadGrid kit={kit} pads={pads} zones={zones} articulations={articulations} audition={audition} editing={editing} />
      )}
      {gridView === 'matrix_8x8' && <ZoneMatrix zones={zones} audition={audition} />}
      {gridView === 'clip_matrix' && <ClipMatrix zones={zones} audition={audition} />}

      <UploadResultBox delivery={delivery} />

      {props.banner && (
        <div className="flex items-center justify-between rounded-xl border border-amber-500/40 bg-amber-500/10 px-4 py-2 text-sm" role="status">
          <span>{props.banner}</span>
          <button type="button" title="Close" onClick={() => props.setBanner('')} className="text-zinc-400">
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      )}

      <FinishingPanel
        apiBaseUrl={apiBaseUrl}
        kit={kit}
        delivery={delivery}
        polishCard={<PolishCard polished={kit.is_polished === true} polish={polish} />}
        onReroll={props.onReroll}
      />

      <PolishDialog kit={kit} padCount={pads.length} polish={polish} />

      <PadLayoutStudio isOpen={dialog === 'studio'} onClose={close} apiBaseUrl={apiBaseUrl} onPresetActivated={editing.changeLayout} />
      <LoopTransientTool
        isOpen={dialog === 'transient'}
        onClose={close}
        apiBaseUrl={apiBaseUrl}
        currentKey="C"
        initialPadIndex={0}
        onPlaceOnPad={(placement) => void editing.placeOnPad(placement)}
      />
      <DuplicatesTool
        isOpen={dialog === 'duplicates'}
        onClose={close}
        apiBaseUrl={apiBaseUrl}
        mode="kit"
        kitSamples={pads}
        onKitSampleReplaced={(pad, sound) =>
          void editing.placeOnPad({
            pad_index: pad,
            name: sound.name ?? '',
            filepath: sound.filepath,
            category: sound.category ?? sound.instrument_category,
            note: sound.note,
            pitch_hz: sound.pitch_hz,
          })
        }
      />
      <AgentConnectionDialog isOpen={dialog === 'agent'} onClose={close} apiBaseUrl={apiBaseUrl} />
      <VaultDialog isOpen={dialog === 'vault'} onClose={close} apiBaseUrl={apiBaseUrl} currentKit={vaultKit(kit, direction, audition.repeatBpm)} />
    </div>
  );
}
