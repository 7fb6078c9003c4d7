// Step 1's options: strict matching, the direction, the pad features, the
// curation mode, the kit's shape and the melodic and loop switches.
import type { KitSettingsControls } from './useKitSettings';
import { CurationCard } from './CurationCard';
import { DirectionBox } from './DirectionBox';
import { KitShapeSection } from './KitShapeSection';
import { OptionBox } from './OptionBox';

export function KitOptions(props: { controls: KitSettingsControls; direction: string; onDirection: (text: string) => void }) {
  const { settings: s, set, chooseCuration, chooseKitMode, setArticulations } = props.controls;
  return (
    <section className="space-y-3">
      <OptionBox
        label="Strict Kit Matching"
        text="Rejects generations with weak tonal compatibility or missing core drum roles."
        checked={s.strictMode}
        onChange={(on) => set('strictMode', on)}
      />
      <DirectionBox direction={props.direction} kitType={s.kitType} onChange={props.onDirection} />
      <OptionBox
        label="Optimize for MPC Live III MPCe Pads"
        text="Enables 3D-sensing pad features: X/Y one-shot layer control, seamless sample blending across 3 velocity zones, and pressure-to-filter."
        checked={s.mpcLive3}
        onChange={(on) => set('mpcLive3', on)}
      />
      <OptionBox
        label="Enable Pad & Quadrant Articulations"
        text="Applies dynamic velocity, filter, and pitch articulations across pad quadrants. Turn OFF to audition and export pure raw samples without artificial pitch shifts or filtering."
        checked={s.articulations}
        onChange={setArticulations}
      />
      <CurationCard mode={s.curationMode} onChoose={chooseCuration} />
      <KitShapeSection
        kitMode={s.kitMode}
        kitType={s.kitType}
        onKitMode={chooseKitMode}
        onKitType={(type) => set('kitType', type)}
      />
      {s.kitType === 'percussion' ? (
        <p className="rounded-xl border border-zinc-800 p-4 text-sm text-zinc-400">
          <strong className="text-zinc-200">Percussion Kit mode</strong> — the pool is limited to percussion-family
          one-shots (congas, bongos, shakers, tambourines, cowbells, toms, rims, claps…). Melodic and loop options don't
          apply.
        </p>
      ) : (
        <>
          <OptionBox
            label="Include Melodic Elements (Bass/Synth/Vocal)"
            text="Default is drum one-shots only (Kick, Snare, Hihat, Percussion). Enable this when you want tonal sounds and non-drum textures."
            checked={s.includeMelodic}
            onChange={(on) => set('includeMelodic', on)}
          />
          <OptionBox
            label="Include Long Samples / Loops"
            text="Only applies when melodic mode is enabled. When off, loops and long-form samples are excluded."
            checked={s.includeLoops}
            onChange={(on) => set('includeLoops', on)}
            disabled={!s.includeMelodic}
          />
        </>
      )}
    </section>
  );
}
