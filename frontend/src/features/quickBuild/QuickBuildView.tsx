// The quick build view: a kit from a genre and a kick style, in four steps.
// Each step has its own panel; the kit-format export panel stands above
// them once a kit exists.
import { useState } from 'react';
import { useMidiInput } from '../midi/useMidiInput';
import { sampleRecordOf } from './model';
import { useQuickBuild } from './useQuickBuild';
import { KitFormatExport } from '../kitFormats/KitFormatExport';
import { DuplicatesTool, LoopTransientTool } from '../kitTools/KitToolPlaceholders';
import { PadLayoutStudio } from '../padStudio/PadLayoutStudio';
import { ArtworkStep } from './ArtworkStep';
import { ExportStep } from './ExportStep';
import { PlayStep } from './PlayStep';
import { StyleStep } from './StyleStep';

const STEPS: ReadonlyArray<[string, string]> = [
  ['01', 'Style'],
  ['02', 'Play drums'],
  ['03', 'Artwork'],
  ['04', 'Export'],
];

export function QuickBuildView({ apiBaseUrl }: { apiBaseUrl: string; onKitExported: () => void }) {
  const qb = useQuickBuild(apiBaseUrl);
  const midi = useMidiInput((pad, velocity) => qb.playFromInput(pad, velocity));
  const [studioOpen, setStudioOpen] = useState(false);
  const kit = qb.kit;
  return (
    <div className="space-y-4 p-4" data-testid="quick-build">
      <header className="space-y-1">
        <div className="flex gap-2 text-[10px]">
          <span className="rounded bg-emerald-800 px-2 py-0.5">QUICK BUILD</span>
          <span className="rounded bg-zinc-800 px-2 py-0.5">Genre-based drum kits</span>
          <span className="ml-auto rounded bg-zinc-800 px-2 py-0.5">
            {midi.connectedDevices.length > 0 ? `MIDI: ${midi.connectedDevices[0]}` : 'No MIDI connected'}
            {midi.activePad !== null && ` PAD ${midi.activePad + 1}`}
          </span>
        </div>
        <h2 className="text-xl font-bold text-zinc-100">Pick a feel. Build a kit.</h2>
        <p className="text-xs text-zinc-400">
          Choose a style and kick sound. Build a kit from your collection, audition the drums, then choose artwork and
          an export destination.
        </p>
      </header>

      <nav className="flex gap-2" aria-label="Quick build steps">
        {STEPS.map(([num, label], i) => {
          const n = i + 1;
          return (
            <button
              key={num}
              type="button"
              disabled={!kit && n !== 1}
              aria-current={qb.step === n ? 'step' : undefined}
              onClick={() => qb.setStep(n)}
              className={`rounded border px-2 py-1 text-xs disabled:opacity-40 ${
                qb.step === n ? 'border-emerald-500 text-emerald-300' : kit && n < qb.step ? 'border-zinc-500' : 'border-zinc-700'
              }`}
            >
              {num} {label}
            </button>
          );
        })}
      </nav>

      {kit && (
        <KitFormatExport
          apiBaseUrl={apiBaseUrl}
          kitName={kit.kit_name}
          samplePaths={kit.samples.filter((e) => e.quadrant_index == null || e.quadrant_index === 0).map((e) => e.filepath)}
          allSamplePaths={kit.samples.map((e) => e.filepath)}
        />
      )}

      {qb.step === 1 && <StyleStep qb={qb} />}
      {qb.step === 2 && kit && (
        <PlayStep qb={qb} midi={midi} apiBaseUrl={apiBaseUrl} onOpenStudio={() => setStudioOpen(true)} />
      )}
      {qb.step === 3 && kit && <ArtworkStep qb={qb} apiBaseUrl={apiBaseUrl} />}
      {qb.step === 4 && kit && <ExportStep qb={qb} apiBaseUrl={apiBaseUrl} />}

      <LoopTransientTool
        isOpen={qb.transientOpen}
        onClose={() => qb.setTransientOpen(false)}
        apiBaseUrl={apiBaseUrl}
        currentKey={kit?.quality_report?.tonal_root_note || 'C'}
        initialPadIndex={qb.transientPad}
        onPlaceOnPad={(p) =>
          qb.placeOnPad(p.pad_index, p.filepath, p.name, (p as { dsp_notes?: string }).dsp_notes ?? '', p.category)
        }
      />
      <DuplicatesTool
        isOpen={qb.duplicatesOpen}
        onClose={() => qb.setDuplicatesOpen(false)}
        apiBaseUrl={apiBaseUrl}
        mode="kit"
        kitSamples={(kit?.samples ?? []).map(sampleRecordOf)}
        onKitSampleReplaced={(pad, sound) =>
          qb.placeOnPad(pad, sound.filepath, sound.name ?? '', '', sound.instrument_category ?? sound.category)
        }
      />
      <PadLayoutStudio
        isOpen={studioOpen}
        onClose={() => setStudioOpen(false)}
        apiBaseUrl={apiBaseUrl}
        onPresetActivated={qb.changePreset}
      />
    </div>
  );
}
