// The parts of the start view: the active-kit banner, the masthead, the
// brief's first two choices, the pad layout, the direction and library cards,
// the footer and the layout dialogs.
import { ArrowRight, Check, Dices, Layers, Library } from 'lucide-react';
import type { ActiveKit } from '../../frame/types';
import { hasUserPresets, type PadTopographyPreset } from '../../padPresets/presets';
import { PadLayoutStudio } from '../padStudio/PadLayoutStudio';
import { PadSetupDialog } from './PadSetupDialog';
import { cellFamilyClass, INTENTS, slotMuteBadge, STYLE_ACCENT, STYLE_PRESETS, surpriseStyle, type Intent, type StylePreset } from './model';
import type { PadLayouts } from './useStartData';

export function ActiveKitBanner({
  activeKitData,
  onClearActiveKit,
  onResumeActiveKit,
}: {
  activeKitData: ActiveKit;
  onClearActiveKit: () => void;
  onResumeActiveKit: () => void;
}) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-4 rounded-2xl border border-amber-500/40 bg-amber-500/10 p-5">
      <div className="min-w-0">
        <p className="flex flex-wrap items-center gap-2 font-semibold text-zinc-100">
          Active Kit: <span data-testid="start-active-kit-name">{activeKitData.kitName}</span>
          <span className="rounded-full bg-amber-500/20 px-2 py-0.5 text-xs text-amber-200">
            {`${activeKitData.samples.length} pads • ${activeKitData.vibe}`}
          </span>
        </p>
        <p className="mt-1 text-sm text-zinc-400">
          You have a generated kit in Step 3. You can return directly to your kit anytime, or start a new direction
          below.
        </p>
      </div>
      <div className="flex gap-2">
        <button
          type="button"
          title="Discard active kit and start fresh"
          onClick={onClearActiveKit}
          className="rounded-lg border border-zinc-600 px-3 py-2 text-sm text-zinc-300"
        >
          Clear Kit
        </button>
        <button
          type="button"
          onClick={onResumeActiveKit}
          className="rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black"
        >
          Return to Active Kit →
        </button>
      </div>
    </div>
  );
}

export function StartHeader() {
  return (
    <header className="grid gap-6 lg:grid-cols-[1fr_auto]">
      <div>
        <p className="flex items-center gap-2 text-xs font-bold tracking-[0.25em] text-amber-400">
          <i className="h-2 w-2 animate-pulse rounded-full bg-amber-400" aria-hidden="true" />
          YOUR NEXT BEAT STARTS HERE
        </p>
        <h2 className="mt-3 text-4xl font-black leading-tight text-zinc-50">
          Less digging.
          <br />
          More beatmaking.
        </h2>
        <p className="mt-3 text-zinc-300">A fresh set of drums. A little direction. That next idea.</p>
        <p className="text-zinc-400">Find sounds that belong together, and get back to making music.</p>
      </div>
      <div className="hidden rounded-2xl border border-zinc-800 bg-zinc-900 p-4 lg:block" aria-hidden="true">
        <p className="text-[10px] font-black tracking-[0.3em] text-zinc-500">TESSALOOP</p>
        <div className="mt-2 grid grid-cols-4 gap-1.5">
          {Array.from({ length: 16 }, (_, i) => (
            <i
              key={i}
              className={`h-7 w-7 rounded ${['bg-red-500/60', 'bg-amber-500/60', 'bg-sky-500/60', 'bg-emerald-500/60'][i % 4]}`}
            />
          ))}
        </div>
        <p className="mt-2 text-[10px] font-bold tracking-[0.2em] text-zinc-500">FIND YOUR POCKET</p>
        <p className="text-[10px] text-zinc-600">● ● ●</p>
      </div>
    </header>
  );
}

export function BriefChoices({
  intent,
  setIntent,
  setStyleName,
  styleName,
  idea,
  setIdea,
}: {
  intent: Intent;
  setIntent: (intent: Intent) => void;
  styleName: string;
  setStyleName: (name: string | ((name: string) => string)) => void;
  idea: string;
  setIdea: (idea: string) => void;
}) {
  const current = INTENTS.find((i) => i.id === intent) ?? INTENTS[0];
  return (
    <>
      <div>
        <p className="text-xs font-bold tracking-[0.2em] text-zinc-400">
          <span className="mr-2 text-amber-400">01</span>WHERE ARE YOU STARTING?
        </p>
        <div className="mt-3 grid gap-3 md:grid-cols-3">
          {INTENTS.map((i) => (
            <button
              key={i.id}
              type="button"
              aria-pressed={intent === i.id}
              onClick={() => setIntent(i.id)}
              className={`rounded-xl border p-4 text-left ${
                intent === i.id ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700 hover:bg-zinc-800'
              }`}
            >
              <span className="block font-semibold text-zinc-100">{i.title}</span>
              <span className="block text-sm text-zinc-400">{i.line}</span>
            </button>
          ))}
        </div>
      </div>

      <div>
        <div className="flex items-center justify-between">
          <p className="text-xs font-bold tracking-[0.2em] text-zinc-400">
            <span className="mr-2 text-amber-400">02</span>PICK A DIRECTION
          </p>
          <button
            type="button"
            onClick={() => setStyleName((s) => surpriseStyle(s))}
            className="flex items-center gap-1 text-xs text-amber-300 hover:underline"
          >
            <Dices className="h-3.5 w-3.5" aria-hidden="true" />
            Surprise me
          </button>
        </div>
        <div className="mt-3 flex flex-wrap gap-2">
          {STYLE_PRESETS.map((s) => (
            <button
              key={s.name}
              type="button"
              aria-pressed={styleName === s.name}
              onClick={() => setStyleName(s.name)}
              className={`flex items-center gap-1 rounded-full border px-4 py-1.5 text-sm ${
                styleName === s.name ? `${STYLE_ACCENT[s.colour]} bg-white/5` : 'border-zinc-700 text-zinc-300'
              }`}
            >
              {styleName === s.name && <Check className="h-3.5 w-3.5" aria-hidden="true" />}
              {s.name}
            </button>
          ))}
        </div>
        <label className="mt-4 block">
          <span className="mb-1 flex items-center gap-2 text-sm font-medium text-zinc-200">
            {current.label}
            <span className="text-xs text-zinc-500">{current.marked}</span>
          </span>
          <textarea
            rows={3}
            maxLength={1500}
            value={idea}
            placeholder={current.placeholder}
            onChange={(e) => setIdea(e.target.value.slice(0, 1500))}
            className="w-full rounded-xl border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
          />
        </label>
      </div>

    </>
  );
}

export function LayoutChoice({
  layout,
  userLayouts,
  openStudio,
  setSetupOpen,
}: {
  layout: PadTopographyPreset;
  userLayouts: boolean;
  openStudio: () => void;
  setSetupOpen: (open: boolean) => void;
}) {
  return (
    <div>
      <div className="flex items-center justify-between">
        <p className="text-xs font-bold tracking-[0.2em] text-zinc-400">
          <span className="mr-2 text-amber-400">03</span>DRUM PAD TOPOGRAPHY (HOW YOU LIKE YOUR PADS LAID OUT)
        </p>
        <button type="button" onClick={openStudio} className="text-xs text-sky-300 hover:underline">
          Customize (64-Cell)
        </button>
      </div>
      {userLayouts ? (
        <div className="mt-3 flex items-center justify-between gap-3 rounded-xl border border-zinc-700 p-4">
          <div className="min-w-0">
            <p className="text-sm text-zinc-200">
              Active Layout: <span className="font-semibold">{layout.name}</span>
            </p>
            <p className="line-clamp-2 text-xs text-zinc-500">{layout.description}</p>
          </div>
          <button type="button" onClick={openStudio} className="rounded-lg border border-zinc-700 px-3 py-1.5 text-sm">
            Edit Layout
          </button>
        </div>
      ) : (
        <div className="mt-3 rounded-xl border border-sky-500/30 bg-sky-500/5 p-4">
          <p className="flex items-center gap-2 font-semibold text-zinc-100">
            Make your own custom pad preset?
            <span className="rounded bg-sky-500/20 px-1.5 text-[10px] font-bold text-sky-300">64-CELL READY</span>
          </p>
          <p className="mt-1 text-sm text-zinc-400">
            Decide where your kicks, snares, 808s, and hi-hats go before generating drums, or continue with
            standard hardware placement.
          </p>
          <div className="mt-3 flex gap-2">
            <button type="button" onClick={openStudio} className="rounded-lg bg-sky-500 px-3 py-1.5 text-sm font-semibold text-black">
              Create My First Preset
            </button>
            <button
              type="button"
              onClick={() => setSetupOpen(true)}
              className="rounded-lg border border-zinc-700 px-3 py-1.5 text-sm"
            >
              Browse Layouts
            </button>
          </div>
        </div>
      )}
      <div className="mt-4 grid grid-cols-4 gap-2" data-testid="layout-preview">
        {layout.slots.slice(0, 16).map((slot, i) => {
          const mute = slotMuteBadge(slot);
          return (
            <div
              key={i}
              title={`Pad ${i + 1}: ${slot.role} (${slot.category})`}
              className={`rounded-lg border p-2 text-xs ${cellFamilyClass(slot.category)}`}
            >
              <div className="flex justify-between">
                <span className="font-bold text-zinc-200">{`P${i + 1}`}</span>
                {mute !== undefined && <span className="rounded bg-black/40 px-1 text-[10px] text-zinc-300">{`M${mute}`}</span>}
              </div>
              <p className="break-words text-zinc-300">{slot.category}</p>
              <p className="break-words text-[10px] text-zinc-500">{slot.role}</p>
            </div>
          );
        })}
      </div>
      <p className="mt-3 text-sm text-zinc-400">
        Samples will be matched to your <span className="text-zinc-200">“{layout.name}”</span> pad placement{' '}
        <button type="button" onClick={openStudio} className="text-sky-300 hover:underline">
          Change pad layout
        </button>
      </p>
    </div>
  );
}

export function DirectionAside({
  style,
  libraryText,
  total,
  onLibrary,
}: {
  style: StylePreset;
  libraryText: string;
  total: number;
  onLibrary: () => void;
}) {
  return (
    <aside className="space-y-6">
      <div className={`rounded-2xl border bg-zinc-900/50 p-5 ${STYLE_ACCENT[style.colour]}`}>
        <p className="text-xs font-bold tracking-[0.2em] text-zinc-400">THE DIRECTION</p>
        <div className="mt-3 flex h-24 w-24 items-center justify-center rounded-full border-4 border-current bg-black/60" aria-hidden="true">
          <span className="px-2 text-center text-[9px] font-bold">{style.tag}</span>
        </div>
        <p className="mt-3 font-semibold text-zinc-100">{`${style.name} / drum palette`}</p>
        <p className="text-sm text-zinc-400">{style.feel}</p>
        <p className="mt-2 text-xs text-zinc-500">
          A starting point for selection.
          <br />
          Audition the actual sounds in your kit.
        </p>
      </div>
      <div className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5">
        <p className="flex items-center gap-2 font-semibold text-zinc-100">
          <Library className="h-4 w-4 text-emerald-400" aria-hidden="true" />
          Your sound collection
        </p>
        <p className="mt-2 text-sm text-zinc-400" data-testid="start-library-text">
          {libraryText}
        </p>
        <button
          type="button"
          onClick={onLibrary}
          className="mt-3 rounded-lg border border-zinc-700 px-3 py-1.5 text-sm text-zinc-200"
        >
          {total > 0 ? 'Manage library' : 'Add sample folders'}
        </button>
      </div>
    </aside>
  );
}

export function StartFooter({ onAuto }: { onAuto: () => void }) {
  return (
    <footer className="flex flex-wrap items-center justify-between gap-4 rounded-2xl border border-zinc-800 p-5 text-sm">
      <p className="font-bold tracking-[0.2em] text-zinc-400">LESS SETUP. MORE FLOW.</p>
      <p className="text-zinc-500">01 Choose a feel</p>
      <p className="text-zinc-500">02 Play your drums</p>
      <p className="text-zinc-500">03 Take it to your gear</p>
      <button type="button" onClick={onAuto} className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-1.5">
        <Layers className="h-4 w-4" aria-hidden="true" />
        <span className="text-zinc-400">Prefer genre presets?</span>
        <span className="font-semibold text-zinc-100">Quick build</span>
        <ArrowRight className="h-4 w-4" aria-hidden="true" />
      </button>
    </footer>
  );
}

export function LayoutDialogs({
  apiBaseUrl,
  layouts,
  onLibrary,
}: {
  apiBaseUrl: string;
  layouts: PadLayouts;
  onLibrary: () => void;
}) {
  const { studioOpen, setStudioOpen, setupOpen, setSetupOpen, setUserLayouts, reloadLayouts, setLayout } = layouts;
  return (
    <>
      <PadLayoutStudio
        isOpen={studioOpen}
        apiBaseUrl={apiBaseUrl}
        onClose={() => {
          setStudioOpen(false);
          setUserLayouts(hasUserPresets());
          void reloadLayouts();
        }}
        onBrowseLibrary={() => {
          setStudioOpen(false);
          onLibrary();
        }}
        onPresetActivated={(p) => {
          setLayout(p);
          setUserLayouts(true);
        }}
      />
      <PadSetupDialog
        isOpen={setupOpen}
        apiBaseUrl={apiBaseUrl}
        onClose={() => setSetupOpen(false)}
        onContinueStandard={() => {
          setSetupOpen(false);
          void reloadLayouts();
        }}
        onCreateCustom={() => {
          setSetupOpen(false);
          setStudioOpen(true);
        }}
        onSelectFactory={(p) => {
          setLayout(p);
          setSetupOpen(false);
        }}
        onBrowseLibrary={() => {
          setSetupOpen(false);
          onLibrary();
        }}
      />
    </>
  );
}
