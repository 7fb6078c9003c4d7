// Step 2 of the quick build: the kit banner, its cohesion report, the pad
// layout, MIDI and groove controls, the pad cards and, for an 808 pad, the
// tuned keygroup export.
import { BeatAuditionBar } from '../grooves/BeatAuditionBar';
import { MidiPanel } from '../midi/MidiPanel';
import { PadLayoutBadge } from '../padStudio/PadLayoutBadge';
import { grooveHint, kitShortfalls, sampleRecordOf, showsTuned808 } from './model';
import type { QuickBuild } from './useQuickBuild';
import type { MidiInput } from '../midi/useMidiInput';
import { PadCard } from './PadCard';
import { Tuned808Panel } from './Tuned808Panel';
import { WaveformView } from '../enhancer/WaveformView';

export function PlayStep({
  qb,
  midi,
  apiBaseUrl,
  onOpenStudio,
}: {
  qb: QuickBuild;
  midi: MidiInput;
  apiBaseUrl: string;
  onOpenStudio: () => void;
}) {
  const kit = qb.kit;
  if (!kit) return null;
  const q = kit.quality_report;
  const selected = qb.pads[qb.selectedPad];
  return (
    <div className="space-y-4">
      <section className="rounded-lg border border-emerald-700 p-3">
        <h3 className="text-sm font-semibold text-zinc-100">
          Kit Created &amp; Polished: {kit.kit_name} ({kit.genre_name})
        </h3>
        <p className="text-xs text-zinc-400">
          {kit.samples.length} samples chosen by rule on a {kit.kick_style_name} foundation. Tap any pad to audition.
        </p>
        <div className="mt-2 flex gap-2">
          <button type="button" onClick={() => qb.setStep(1)} className="rounded border border-zinc-600 px-2 py-1 text-xs">
            Re-roll Kit
          </button>
          <button type="button" onClick={() => qb.setStep(3)} className="rounded bg-emerald-700 px-2 py-1 text-xs">
            Expansion &amp; Artwork ➔
          </button>
        </div>
      </section>

      {q && (
        <section className="rounded-lg border border-zinc-700 p-3 text-xs" aria-label="Cohesion">
          <div className="flex items-center justify-between">
            <h4 className="font-semibold text-zinc-200">Acoustic &amp; Harmonic Cohesion</h4>
            <span>{q.kick_808_decoupled ? '🛡️ Sub Collision Guard: Decoupled' : '⚠️ Sub Frequency Overlap'}</span>
          </div>
          <div className="mt-2 grid grid-cols-4 gap-2">
            <div>
              Kit Root Key <b>{q.tonal_root_note || 'Natural'}</b>
            </div>
            <div>
              Harmonic Match <b>{Math.round((q.tonal_compatibility_ratio ?? 0) * 100)}%</b>
            </div>
            <div>
              Tonal Elements <b>{q.tonal_total ?? 0}</b>
            </div>
            <div>
              Tonal Clashes <b>{q.tonal_clashes?.length ?? 0}</b>
            </div>
          </div>
          {q.collision_guard_notes && <p className="mt-1 text-zinc-500">{q.collision_guard_notes}</p>}
          <KitShortfalls lines={kitShortfalls(q)} strict={q.passes_strict_mode} />
        </section>
      )}

      <section className="space-y-2">
        <div className="flex items-center justify-between text-xs">
          <h4 className="font-semibold text-zinc-200">MPC Pad Audition Rack (Pristine Mastered WAVs)</h4>
          <button
            type="button"
            title="Detect duplicate samples in this kit and offer solutions to tweak them into new vibes"
            onClick={() => qb.setDuplicatesOpen(true)}
            className="rounded border border-zinc-600 px-2 py-1"
          >
            Audit Kit Duplicates &amp; Re-Vibe
          </button>
          <span className="text-zinc-500">
            Mode: {kit.kit_mode === 'mpce_64' ? '64-Zone 4-Quadrant Mode' : '16-Pad Standard'}
          </span>
        </div>
        <PadLayoutBadge
          apiBaseUrl={apiBaseUrl}
          activePreset={qb.preset}
          onPresetChanged={qb.changePreset}
          onOpenStudioModal={onOpenStudio}
        />
        <MidiPanel midi={midi} compact />
        <BeatAuditionBar
          samples={qb.pads.map(sampleRecordOf)}
          styleHint={grooveHint(kit)}
          onPadTriggered={(p) => {
            qb.setPlayingPad(p);
            window.setTimeout(() => qb.setPlayingPad(null), 140);
          }}
          compact
        />
        {qb.padMessage && (
          <p className="text-xs text-amber-300" role="status" data-testid="pad-message">
            {qb.padMessage}
          </p>
        )}
        <div className="grid grid-cols-4 gap-2" data-testid="quick-pads">
          {qb.pads.map((entry, i) => (
            <PadCard
              key={`${i}-${entry.filepath}`}
              entry={entry}
              position={i}
              playing={qb.playingPad === i}
              selected={qb.selectedPad === i}
              dragOver={qb.dragPad === i}
              replacing={qb.replacingPad === i}
              replaceBusy={qb.replacingPad !== null}
              onPlay={() => qb.play(entry.filepath, i)}
              onReplace={() => void qb.replacePad(i)}
              onExtract={() => {
                qb.setTransientPad(i);
                qb.setTransientOpen(true);
              }}
              onDragOver={() => qb.setDragPad(i)}
              onDragLeave={() => qb.setDragPad(null)}
              onDrop={(files) => void qb.dropOnPad(i, files)}
            />
          ))}
        </div>
        {selected && (
          <WaveformView
            apiBaseUrl={apiBaseUrl}
            filepath={selected.filepath}
            isPlaying={qb.playingPad === qb.selectedPad}
            label={`Pad ${qb.selectedPad + 1}: ${selected.name} (${selected.instrument_category})`}
          />
        )}
        {showsTuned808(selected) && <Tuned808Panel qb={qb} />}
      </section>

      <div className="flex justify-between">
        <button type="button" onClick={() => qb.setStep(1)} className="rounded border border-zinc-600 px-2 py-1 text-xs">
          ← Back to Style Options
        </button>
        <button
          type="button"
          title="Cratewright is this app's pack builder: the next step names the pack and makes its artwork"
          onClick={() => qb.setStep(3)}
          className="rounded bg-emerald-700 px-2 py-1 text-xs"
        >
          Proceed to Cratewright &amp; AI Artwork ➔
        </button>
      </div>
    </div>
  );
}

// Repeated sounds and roles the library could not fill: the kit is not as
// varied as its sixteen pads suggest.
function KitShortfalls({ lines, strict }: { lines: string[]; strict: boolean | undefined }) {
  if (lines.length === 0) return null;
  return (
    <div className="mt-2 rounded bg-amber-900/40 p-2 text-amber-200" role="note" aria-label="Kit shortfalls">
      <p className="font-semibold">
        {strict === false ? 'Does not pass strict kit matching' : 'Not every pad has a sound of its own'}
      </p>
      <ul className="list-disc pl-4">
        {lines.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
    </div>
  );
}
