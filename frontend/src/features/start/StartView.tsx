// The first view: three quick choices (where the user starts, a drum style and
// an idea in their own words) become one direction for the kit builder. It
// also shows the pad layout the samples will be matched to, the library and
// the active kit.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ArrowRight, Check, Dices, Layers, Library } from 'lucide-react';
import type { StartViewProps } from '../../frame/viewProps';
import {
  builtinPadPresets,
  fetchPadPresets,
  hasUserPresets,
  isPadLayoutOnboarded,
  type PadTopographyPreset,
} from '../../padPresets/presets';
import { PadLayoutStudio } from '../padStudio/PadLayoutStudio';
import { PadSetupDialog } from './PadSetupDialog';
import { DriveSyncPanel } from '../delivery/DriveSyncPanel';
import { useShown } from '../library/useShown';
import { engineFetch } from '../../engine/engineClient';

export interface StylePreset {
  name: string;
  feel: string;
  colour: 'ochre' | 'violet' | 'rose' | 'green' | 'blue' | 'orange';
  tag: string;
}

export const STYLE_PRESETS: readonly StylePreset[] = [
  { name: 'Boom bap', feel: 'Dusty kicks, dry snares, loose hats and warm percussion.', colour: 'ochre', tag: 'DUSTY / SOULFUL' },
  { name: 'Trap', feel: 'Hard kicks, crisp claps, tight hats and space for an 808.', colour: 'violet', tag: 'HARD / HEAVY' },
  {
    name: 'R&B',
    feel: 'Soft kicks, intimate rimshots, silky hats and understated percussion.',
    colour: 'rose',
    tag: 'SMOOTH / LATE NIGHT',
  },
  {
    name: 'Afrobeats',
    feel: 'Round kicks, bright shakers, woody percussion and a light touch.',
    colour: 'green',
    tag: 'WARM / BOUNCY',
  },
  { name: 'Lo-fi', feel: 'Muted kicks, textured snares, soft hats and dusty percussion.', colour: 'blue', tag: 'SOFT / TEXTURED' },
  { name: 'House', feel: 'Solid kicks, snappy claps, open hats and crisp percussion.', colour: 'orange', tag: 'CLEAN / DRIVING' },
];

export const DIRECTION_GUIDANCE =
  'Choose a cohesive drum kit: a clear kick foundation, a contrasting snare or clap, complementary closed and open hats, and percussion that leaves space. Prefer compatible tonal drums and avoid overlapping long low-end tails.';

export type Intent = 'inspire' | 'idea' | 'guide';

export const INTENTS: ReadonlyArray<{
  id: Intent;
  title: string;
  line: string;
  label: string;
  placeholder: string;
  marked: string;
}> = [
  {
    id: 'inspire',
    title: 'Inspire me',
    line: 'A fresh kit. A new idea.',
    label: 'Add your own flavor',
    placeholder: 'Dusty, punchy, a little weird… make it yours.',
    marked: 'optional',
  },
  {
    id: 'idea',
    title: 'Match my idea',
    line: 'I know the feeling I want.',
    label: 'Tell us what you hear in your head',
    placeholder: 'A dark piano loop. Heavy drums, but leave room for the melody…',
    marked: 'required',
  },
  {
    id: 'guide',
    title: 'Help me choose',
    line: 'Drums that work together.',
    label: 'Anything the drums should fit around?',
    placeholder: 'A warm bassline, soft keys, something with a little bounce…',
    marked: 'optional',
  },
];

export function composeDirection(styleName: string, idea: string, intent: string): string {
  const style = STYLE_PRESETS.find((s) => s.name === styleName) ?? STYLE_PRESETS[0];
  const prefix =
    intent === 'inspire'
      ? 'Find a fresh starting point'
      : intent === 'guide'
        ? 'Help me choose drums that work together'
        : 'Match this beat idea';
  const trimmed = idea.trim();
  return `${prefix}: ${style.name}. ${style.feel}${trimmed ? ` My direction: ${trimmed}` : ''}\n${DIRECTION_GUIDANCE}`;
}

export function surpriseStyle(current: string, random = Math.random): string {
  const others = STYLE_PRESETS.filter((s) => s.name !== current);
  return others[Math.min(others.length - 1, Math.floor(random() * others.length))].name;
}

export function slotMuteBadge(slot: { category?: string; mute_group?: number | null }): number | undefined {
  if (typeof slot.mute_group === 'number' && slot.mute_group > 0) return slot.mute_group;
  if (typeof slot.mute_group === 'number') return undefined;
  const byCategory: Record<string, number> = { Hihat: 1, Bass: 2, Vocal: 3 };
  return byCategory[slot.category ?? ''];
}

const FAMILY_CLASSES: ReadonlyArray<readonly [string[], string]> = [
  [['kick'], 'bg-red-500/15 border-red-500/40'],
  [['snare'], 'bg-orange-500/15 border-orange-500/40'],
  [['clap'], 'bg-amber-500/15 border-amber-500/40'],
  [['bass', '808'], 'bg-violet-500/15 border-violet-500/40'],
  [['hat'], 'bg-sky-500/15 border-sky-500/40'],
  [['perc'], 'bg-emerald-500/15 border-emerald-500/40'],
  [['cymbal'], 'bg-cyan-500/15 border-cyan-500/40'],
  [['vocal'], 'bg-pink-500/15 border-pink-500/40'],
  [['synth'], 'bg-indigo-500/15 border-indigo-500/40'],
  [['melodic'], 'bg-teal-500/15 border-teal-500/40'],
  [['fx'], 'bg-fuchsia-500/15 border-fuchsia-500/40'],
];

export function cellFamilyClass(category: string): string {
  const c = (category ?? '').toLowerCase();
  return FAMILY_CLASSES.find(([words]) => words.some((w) => c.includes(w)))?.[1] ?? 'bg-zinc-800/60 border-zinc-700';
}

const STYLE_ACCENT: Record<StylePreset['colour'], string> = {
  ochre: 'border-yellow-600 text-yellow-400',
  violet: 'border-violet-500 text-violet-300',
  rose: 'border-rose-500 text-rose-300',
  green: 'border-emerald-500 text-emerald-300',
  blue: 'border-sky-500 text-sky-300',
  orange: 'border-orange-500 text-orange-300',
};

interface Stats {
  total_sounds?: number;
  fresh_count?: number;
}

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function StartView(props: StartViewProps) {
  const { apiBaseUrl, activeKitData } = props;
  const [intent, setIntent] = useState<Intent>('inspire');
  const [styleName, setStyleName] = useState('Boom bap');
  const [idea, setIdea] = useState('');
  const [stats, setStats] = useState<Stats | null>(null);
  const [loadState, setLoadState] = useState<'loading' | 'ready' | 'offline'>('loading');
  const [layout, setLayout] = useState<PadTopographyPreset>(builtinPadPresets[0]);
  const [userLayouts, setUserLayouts] = useState(false);
  const [studioOpen, setStudioOpen] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);
  // The library card reads the statistics again whenever the frame shows the view.
  const [shown, setShown] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  useShown(root, () => setShown((n) => n + 1));

  useEffect(() => {
    let cancelled = false;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 6000);
    setLoadState((state) => (state === 'ready' ? state : 'loading'));
    engineFetch(`${apiBaseUrl}/api/library/stats`, { signal: controller.signal })
      .then(async (response) => {
        if (!response.ok) throw new Error('Library unavailable');
        const body = (await response.json()) as Stats;
        if (cancelled) return;
        setStats(body);
        setLoadState('ready');
      })
      .catch(() => {
        if (!cancelled) setLoadState('offline');
      })
      .finally(() => clearTimeout(timer));
    return () => {
      cancelled = true;
      clearTimeout(timer);
      controller.abort();
    };
  }, [apiBaseUrl, shown]);

  const reloadLayouts = useCallback(async () => {
    const list = await fetchPadPresets(apiBaseUrl);
    setLayout(list.activePreset);
    return list;
  }, [apiBaseUrl]);

  useEffect(() => {
    let alive = true;
    void reloadLayouts().then(() => {
      if (!alive) return;
      const has = hasUserPresets();
      setUserLayouts(has);
      if (!has && !isPadLayoutOnboarded()) setSetupOpen(true);
    });
    return () => {
      alive = false;
    };
  }, [reloadLayouts]);

  const current = INTENTS.find((i) => i.id === intent) ?? INTENTS[0];
  const style = STYLE_PRESETS.find((s) => s.name === styleName) ?? STYLE_PRESETS[0];
  const startDisabled = intent === 'idea' && idea.trim() === '';
  const total = count(stats?.total_sounds);

  const libraryText =
    loadState === 'loading'
      ? 'Checking your library…'
      : loadState === 'offline'
        ? 'Open the desktop app to connect your sound library.'
        : total > 0
          ? `${total.toLocaleString()} sounds indexed · ${count(stats?.fresh_count).toLocaleString()} fresh`
          : 'Add your sample folders once. Start your next kit faster.';

  const openStudio = () => setStudioOpen(true);

  return (
    <div ref={root} className="space-y-8" data-testid="start-view">
      {activeKitData && (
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
              onClick={props.onClearActiveKit}
              className="rounded-lg border border-zinc-600 px-3 py-2 text-sm text-zinc-300"
            >
              Clear Kit
            </button>
            <button
              type="button"
              onClick={props.onResumeActiveKit}
              className="rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black"
            >
              Return to Active Kit →
            </button>
          </div>
        </div>
      )}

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

      <DriveSyncPanel apiBaseUrl={apiBaseUrl} kitFolder={activeKitData?.kitDir ?? ''} kitName={activeKitData?.kitName || undefined} />

      <div className="grid gap-6 xl:grid-cols-[1fr_22rem]">
        <section className="space-y-6 rounded-2xl border border-zinc-800 bg-zinc-900/50 p-6" aria-label="Your brief">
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
              onClick={props.onLibrary}
              className="mt-3 rounded-lg border border-zinc-700 px-3 py-1.5 text-sm text-zinc-200"
            >
              {total > 0 ? 'Manage library' : 'Add sample folders'}
            </button>
          </div>
        </aside>
      </div>

      <footer className="flex flex-wrap items-center justify-between gap-4 rounded-2xl border border-zinc-800 p-5 text-sm">
        <p className="font-bold tracking-[0.2em] text-zinc-400">LESS SETUP. MORE FLOW.</p>
        <p className="text-zinc-500">01 Choose a feel</p>
        <p className="text-zinc-500">02 Play your drums</p>
        <p className="text-zinc-500">03 Take it to your gear</p>
        <button type="button" onClick={props.onAuto} className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-1.5">
          <Layers className="h-4 w-4" aria-hidden="true" />
          <span className="text-zinc-400">Prefer genre presets?</span>
          <span className="font-semibold text-zinc-100">Quick build</span>
          <ArrowRight className="h-4 w-4" aria-hidden="true" />
        </button>
      </footer>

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
          props.onLibrary();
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
          props.onLibrary();
        }}
      />
    </div>
  );
}
