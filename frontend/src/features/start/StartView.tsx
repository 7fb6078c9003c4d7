// The first view: three quick choices (where the user starts, a drum style and
// an idea in their own words) become one direction for the kit builder. It
// also shows the pad layout the samples will be matched to, the library and
// the active kit.
import { useState } from 'react';
import { ArrowRight } from 'lucide-react';
import type { StartViewProps } from '../../frame/viewProps';
import { DriveSyncPanel } from '../delivery/DriveSyncPanel';
import { composeDirection, count, libraryLine, STYLE_PRESETS, type Intent } from './model';
import { ActiveKitBanner, BriefChoices, DirectionAside, LayoutChoice, LayoutDialogs, StartFooter, StartHeader } from './StartParts';
import { useLibraryStats, usePadLayouts } from './useStartData';

export { composeDirection, DIRECTION_GUIDANCE, STYLE_PRESETS, surpriseStyle } from './model';

export function StartView(props: StartViewProps) {
  const { apiBaseUrl, activeKitData } = props;
  const [intent, setIntent] = useState<Intent>('inspire');
  const [styleName, setStyleName] = useState('Boom bap');
  const [idea, setIdea] = useState('');
  const { stats, loadState, root } = useLibraryStats(apiBaseUrl);
  const layouts = usePadLayouts(apiBaseUrl);

  const style = STYLE_PRESETS.find((s) => s.name === styleName) ?? STYLE_PRESETS[0];
  const startDisabled = intent === 'idea' && idea.trim() === '';
  const total = count(stats?.total_sounds);
  const openStudio = () => layouts.setStudioOpen(true);

  return (
    <div ref={root} className="space-y-8" data-testid="start-view">
      {activeKitData && (
        <ActiveKitBanner
          activeKitData={activeKitData}
          onClearActiveKit={props.onClearActiveKit}
          onResumeActiveKit={props.onResumeActiveKit}
        />
      )}

      <StartHeader />

      <DriveSyncPanel apiBaseUrl={apiBaseUrl} kitFolder={activeKitData?.kitDir ?? ''} kitName={activeKitData?.kitName || undefined} />

      <div className="grid gap-6 xl:grid-cols-[1fr_22rem]">
        <section className="space-y-6 rounded-2xl border border-zinc-800 bg-zinc-900/50 p-6" aria-label="Your brief">
          <BriefChoices intent={intent} setIntent={setIntent} styleName={styleName} setStyleName={setStyleName} idea={idea} setIdea={setIdea} />
          <LayoutChoice layout={layouts.layout} userLayouts={layouts.userLayouts} openStudio={openStudio} setSetupOpen={layouts.setSetupOpen} />

          <div>
            <button
              type="button"
              disabled={startDisabled}
              onClick={() => props.onStart(composeDirection(styleName, idea, intent))}
              className="flex items-center gap-2 rounded-xl bg-amber-500 px-6 py-3 font-bold text-black disabled:opacity-40"
            >
              Find my drums (Match My Pads)
              <ArrowRight className="h-4 w-4" aria-hidden="true" />
            </button>
            <p className="mt-2 text-xs text-zinc-500">Next: choose your samples, audition your kit on hardware pads, then export.</p>
          </div>
        </section>

        <DirectionAside style={style} libraryText={libraryLine(loadState, stats)} total={total} onLibrary={props.onLibrary} />
      </div>

      <StartFooter onAuto={props.onAuto} />

      <LayoutDialogs apiBaseUrl={apiBaseUrl} layouts={layouts} onLibrary={props.onLibrary} />
    </div>
  );
}
