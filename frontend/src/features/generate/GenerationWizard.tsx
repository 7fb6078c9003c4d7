// The generate view: where the sounds come from (the library or folders
// scanned now), the kit's shape and direction, the generation request, and
// then the kit itself (step 3, the kit view). The state and the engine calls
// live in the hooks of generateView; the steps are components of their own.
import { useState } from 'react';
import type { GenerateViewProps } from '../../frame/viewProps';
import { useGenerationRequest } from './useGenerationRequest';
import { heldPads, useHeldKit } from './useHeldKit';
import { padsInKitFolder } from '../../kitSession/session';
import { useKitSettings } from './useKitSettings';
import { useOutputLocation, usePadLayout } from './useEngineDefaults';
import { useSoundSource } from './useSoundSource';
import { ActiveKitBanner } from './ActiveKitBanner';
import { GeneratingPanel, GenerationFailedPanel } from './GenerationPanels';
import { MatchStep } from './MatchStep';
import { SourceStep } from './SourceStep';
import { StepHeader } from './StepHeader';
import { KitView } from '../kit/KitView';
import { KitFormatExport } from '../kitFormats/KitFormatExport';
import { filePaths } from '../kitFormats/exportModel';

export function GenerationWizard(props: GenerateViewProps) {
  const { apiBaseUrl } = props;
  const [step, setStep] = useState(1);
  const [direction, setDirection] = useState(props.initialVibe);
  const source = useSoundSource(apiBaseUrl);
  const controls = useKitSettings();
  const { settings } = controls;
  const { outputLocation, setOutputLocation, browseOutput } = useOutputLocation(apiBaseUrl);
  const { activeLayout, setActiveLayout } = usePadLayout(apiBaseUrl);
  const held = useHeldKit({
    direction,
    outputLocation,
    generationKitMode: settings.kitMode,
    activeKitData: props.activeKitData,
    externalPolishedKit: props.externalPolishedKit,
    newDirection: props.newDirection ?? false,
    resumeRequest: props.resumeRequest ?? 0,
    onKitChanged: props.onKitChanged,
    setDirection,
    setOutputLocation,
    setKitMode: (mode) => controls.set('kitMode', mode),
    showStep: setStep,
    // Called from an effect, once syncKit below exists.
    onMerged: (merged) => {
      if (padsInKitFolder(merged)) return;
      syncKit(merged, merged.selected_samples ?? [], merged.quadrant_samples ?? [], merged.kit_mode);
    },
  });
  const { generating, generate, syncKit } = useGenerationRequest({
    apiBaseUrl,
    llmUrl: props.llmUrl,
    modelName: props.modelName,
    direction,
    settings,
    source,
    outputLocation,
    activeLayout,
    held,
    showStep: setStep,
  });
  const { kit, setKit } = held;
  const pads = heldPads(kit);

  return (
    <div className="space-y-6" data-testid="generate-view">
      {pads.length > 0 && (
        <KitFormatExport
          apiBaseUrl={apiBaseUrl}
          samplePaths={filePaths(pads)}
          allSamplePaths={filePaths(kit?.quadrant_samples)}
          kitName={kit?.kit_name}
        />
      )}
      <StepHeader step={step} />

      {step === 1 && (
        <div className="space-y-6">
          {pads.length > 0 && (
            <ActiveKitBanner
              kitName={kit?.kit_name || 'My_Kit'}
              padCount={pads.length}
              chip={direction || kit?.vibe || 'Ready'}
              onReturn={() => setStep(3)}
            />
          )}
          <SourceStep
            source={source}
            controls={controls}
            direction={direction}
            onDirection={setDirection}
            onContinue={(run) => void run().then((next) => next && setStep(2))}
          />
        </div>
      )}

      {step === 2 && (
        <MatchStep
          useLibrary={source.useLibrary}
          summary={source.summary}
          stats={source.stats}
          message={source.folderMessage}
          kitType={settings.kitType}
          scanned={source.scanned}
          baseline={source.baseline}
          onBaseline={source.setBaseline}
          outputLocation={outputLocation}
          onOutputLocation={setOutputLocation}
          onBrowseOutput={() => void browseOutput()}
          onBack={() => setStep(1)}
          onGenerate={() => void generate()}
          byModel={props.modelConnected ?? false}
        />
      )}

      {step === 3 && generating && <GeneratingPanel />}

      {step === 3 && !generating && kit?.error && (
        <GenerationFailedPanel kit={kit} onReroll={() => void generate()} onStartOver={() => setStep(1)} />
      )}

      {step === 3 && !generating && kit && !kit.error && (
        <KitView
          apiBaseUrl={apiBaseUrl}
          kit={kit}
          setKit={setKit}
          direction={direction}
          articulations={settings.articulations}
          setArticulations={controls.setArticulations}
          mpcLive3={settings.mpcLive3}
          generationKitMode={settings.kitMode}
          setGenerationKitMode={(mode: string) => controls.set('kitMode', mode)}
          gridView={held.gridView}
          setGridView={held.setGridView}
          outputLocation={outputLocation}
          folders={source.folders}
          useLibrary={source.useLibrary}
          includeLoops={settings.includeLoops}
          scannedSamples={source.scanned}
          curationMode={settings.curationMode}
          lengthCap={settings.lengthCap}
          activeLayout={activeLayout}
          setActiveLayout={setActiveLayout}
          kitId={held.kitId}
          banner={held.banner}
          setBanner={held.setBanner}
          syncKit={syncKit}
          onReroll={() => void generate()}
          onCreateAnother={() => setStep(1)}
          onHandoffToEnhancer={props.onHandoffToEnhancer}
          onHandoffToBuilder={props.onHandoffToBuilder}
        />
      )}
    </div>
  );
}
