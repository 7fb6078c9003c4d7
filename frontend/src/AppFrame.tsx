// The studio's frame: masthead, sidebar, top bar and main area. It holds the
// eight views (all mounted at once, the inactive ones hidden, so each keeps
// its state and running work), owns the engine address, runs the boot
// sequence, finds the local language model and carries kits and files
// between views.
import { useCallback, useEffect, useLayoutEffect, useState, type ReactNode } from 'react';
import { ChevronDown, ChevronRight, Plus, Settings } from 'lucide-react';
import { ENGINE_BASE_URL } from './engine/config';
import { runBootSequence, SESSION_KIT_KEY } from './frame/boot';
import { DEFAULT_MODEL_NAME, detectModelServer, OLLAMA_BASE_URL, testModelServer } from './frame/models';
import type { ActiveKit, LlmStatus, PolishedKit, ViewId } from './frame/types';
import type { SoundRecord } from './engine/sound';
import { useEngineDown } from './engine/engineStatus';
import { subscribeShellEvent } from './shell/subscribe';
import { HandoffInbox } from './features/handoff/HandoffInbox';
import { batchAsPolishedKit, type IncomingHandoff } from './features/handoff/model';
import {
  AutoProducerView,
  BuilderView,
  DetailScannerView,
  EnhancerView,
  GenerationWizard,
  KitFormatsView,
  LibraryView,
  StartView,
} from './views';
import { StudioHeader } from './features/hub/StudioHeader';
import { StudioSettings } from './features/hub/StudioSettings';
import { MidiPanel } from './features/midi/MidiPanel';
import { useMidiInput } from './features/midi/useMidiInput';
import { KitFormatProvider } from './features/kitFormats/KitFormatContext';
import { KitDestinationSelector } from './features/kitFormats/KitDestinationSelector';
import { engineFetch } from './engine/engineClient';

// The maker's website; the owner sets the real address.
export const MAKER_WEBSITE = 'https://quillfen.example';

type Accent = 'yellow' | 'green' | 'red' | 'blue';

interface ViewEntry {
  id: ViewId;
  entry?: string;
  group?: 'WORKSPACE' | 'SOUND & FINISHING';
  accent?: Accent;
  title: string;
}

export const VIEWS: readonly ViewEntry[] = [
  { id: 'start', entry: 'Make a kit', group: 'WORKSPACE', accent: 'yellow', title: 'Make a kit' },
  { id: 'generate', title: 'Build your kit' },
  { id: 'library', entry: 'Sound library', group: 'WORKSPACE', accent: 'green', title: 'Sound library' },
  { id: 'auto', entry: 'Quick build', group: 'WORKSPACE', accent: 'red', title: 'Quick build' },
  { id: 'enhancer', entry: 'Polish samples', group: 'SOUND & FINISHING', accent: 'blue', title: 'Polish samples' },
  { id: 'scanner', entry: 'Inspect a sound', group: 'SOUND & FINISHING', accent: 'blue', title: 'Inspect a sound' },
  { id: 'formats', entry: 'Kit formats', group: 'SOUND & FINISHING', accent: 'yellow', title: 'Kit formats' },
  { id: 'builder', entry: 'Package a collection', group: 'SOUND & FINISHING', accent: 'green', title: 'Package a collection' },
];

const ACCENT_CLASS: Record<Accent, string> = {
  yellow: 'accent-yellow',
  green: 'accent-green',
  red: 'accent-red',
  blue: 'accent-blue',
};

function scrollToTop() {
  try {
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' as ScrollBehavior });
  } catch {
    // not every environment scrolls
  }
}

function removeSessionKit() {
  for (const store of [() => sessionStorage, () => localStorage]) {
    try {
      store().removeItem(SESSION_KIT_KEY);
    } catch {
      // storage refused
    }
  }
}

// The one notice of an engine that does not answer, for the whole page: the
// views keep their places and fill in once it answers again (the page is
// loaded afresh, since every view read its data while it was away).
function EngineDownPanel({ apiBaseUrl }: { apiBaseUrl: string }) {
  const [trying, setTrying] = useState(false);
  const retry = async () => {
    setTrying(true);
    try {
      const r = await engineFetch(`${apiBaseUrl}/api/session/boot-id`);
      if (r.ok) window.location.reload();
    } catch {
      // still not running
    } finally {
      setTrying(false);
    }
  };
  return (
    <section role="status" data-testid="engine-down" className="rounded-2xl border border-red-500/40 bg-red-500/10 p-4 text-sm">
      <p className="font-semibold text-red-200">The Tessaloop engine is not running</p>
      <p className="mt-1 text-zinc-300">
        Nothing can be loaded or saved until it runs. Quit and reopen the app; this page fills in once the engine answers.
      </p>
      <button
        type="button"
        disabled={trying}
        onClick={() => void retry()}
        className="mt-3 rounded-lg border border-zinc-700 px-3 py-1 text-xs disabled:opacity-50"
      >
        {trying ? 'Checking…' : 'Check again'}
      </button>
    </section>
  );
}

// The kit destination is one choice for the frame and every view.
export function AppFrame() {
  return (
    <KitFormatProvider>
      <Frame />
    </KitFormatProvider>
  );
}

function Frame() {
  const apiBaseUrl = ENGINE_BASE_URL;
  const [view, setView] = useState<ViewId>('start');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [mastheadVisible, setMastheadVisible] = useState(true);
  const [initialVibe, setInitialVibe] = useState('');
  const [generateKey, setGenerateKey] = useState(0);
  const [resumeRequest, setResumeRequest] = useState(0);
  const [llmUrl, setLlmUrl] = useState(OLLAMA_BASE_URL);
  const [modelName, setModelName] = useState(DEFAULT_MODEL_NAME);
  const [models, setModels] = useState<string[]>([]);
  const [testing, setTesting] = useState(false);
  const [llmStatus, setLlmStatus] = useState<LlmStatus>({ status: 'idle', message: '' });
  const [droppedFiles, setDroppedFiles] = useState<string[]>([]);
  const [activeKit, setActiveKit] = useState<ActiveKit | null>(null);
  const [builderSource, setBuilderSource] = useState('');
  const [polishedKit, setPolishedKit] = useState<PolishedKit | null>(null);
  const [connectionsOpen, setConnectionsOpen] = useState(false);
  // The frame's own input: it shows the panel and plays nothing.
  const midi = useMidiInput();
  const engineDown = useEngineDown();

  // Boot sequence and model detection: once, at mount, side by side.
  useEffect(() => {
    let alive = true;
    void runBootSequence(apiBaseUrl).then((result) => {
      if (!alive) return;
      if (result.forgetKit) setActiveKit(null);
      if (result.activeKit) setActiveKit(result.activeKit);
      if (result.builderSource) setBuilderSource(result.builderSource);
    });
    void detectModelServer(apiBaseUrl, { baseUrl: OLLAMA_BASE_URL, modelName: DEFAULT_MODEL_NAME }).then((found) => {
      if (!alive || !found) return;
      setLlmUrl(found.baseUrl);
      setModelName(found.modelName);
      setModels(found.models);
      setLlmStatus(found.status);
    });
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);

  // Files dropped on the window go to the enhancer. The shell sends every
  // event twice; storing the same list twice changes nothing.
  useEffect(
    () =>
      subscribeShellEvent<unknown>('native-file-drop', (event) => {
        const payload = event?.payload;
        if (!Array.isArray(payload) || payload.length === 0) return;
        const paths = payload.filter((p): p is string => typeof p === 'string');
        if (paths.length === 0) return;
        setDroppedFiles((previous) =>
          previous.length === paths.length && previous.every((p, i) => p === paths[i]) ? previous : paths,
        );
        setView('enhancer');
      }),
    [],
  );

  useLayoutEffect(() => {
    scrollToTop();
  }, [view, settingsOpen]);

  const runTest = useCallback(
    async (url?: string) => {
      const target = url ?? llmUrl;
      setTesting(true);
      setLlmStatus({ status: 'idle', message: '' });
      const outcome = await testModelServer(apiBaseUrl, target, modelName);
      setLlmStatus(outcome.status);
      if (outcome.models) setModels(outcome.models);
      if (outcome.modelName) setModelName(outcome.modelName);
      setTesting(false);
    },
    [apiBaseUrl, llmUrl, modelName],
  );

  const show = (next: ViewId) => {
    setView(next);
    setSettingsOpen(false);
  };

  // The generate view on its held kit, whichever step it was left on.
  const returnToKit = () => {
    setResumeRequest((n) => n + 1);
    show('generate');
  };

  // An accepted sample batch is laid over the kit in the generate view.
  const acceptHandoff = (handoff: IncomingHandoff) => {
    if (handoff.payload_type !== 'sample_batch') return;
    setPolishedKit(batchAsPolishedKit(handoff, Date.now()));
    show('generate');
  };

  const connected = llmStatus.status === 'success';
  const current = VIEWS.find((v) => v.id === view)!;
  const title = settingsOpen ? 'Studio settings' : current.title;

  const viewProps = {
    start: {
      apiBaseUrl,
      activeKitData: activeKit,
      onStart: (direction: string) => {
        setInitialVibe(direction);
        setGenerateKey((k) => k + 1);
        setView('generate');
      },
      onLibrary: () => setView('library'),
      onAuto: () => setView('auto'),
      onResumeActiveKit: returnToKit,
      onClearActiveKit: () => {
        setActiveKit(null);
        removeSessionKit();
      },
    },
    generate: {
      initialVibe,
      llmUrl,
      modelName,
      modelConnected: connected,
      apiBaseUrl,
      externalPolishedKit: polishedKit,
      activeKitData: activeKit,
      newDirection: generateKey > 0,
      resumeRequest,
      onKitChanged: (kit: ActiveKit | null) => setActiveKit(kit),
      onHandoffToEnhancer: (kit: ActiveKit) => {
        setActiveKit(kit);
        setView('enhancer');
      },
      onHandoffToBuilder: (folder: string, name: string) => {
        setBuilderSource(folder);
        setActiveKit((kit) => (kit ? { ...kit, kitDir: folder, kitName: name } : kit));
        setView('builder');
      },
    },
    enhancer: {
      apiBaseUrl,
      activeKit,
      initialDroppedFiles: droppedFiles,
      onSendToTessaloop: (samples: SoundRecord[], kitName: string) => {
        setPolishedKit({ samples, kitName, timestamp: Date.now() });
        setView('generate');
      },
      onReturnToKit: () => setView('generate'),
      onSendToCratewright: (path?: string) => {
        setBuilderSource(path || activeKit?.kitDir || '');
        setView('builder');
      },
    },
    builder: {
      apiBaseUrl,
      initialSourcePath: builderSource || activeKit?.kitDir || '',
      hasActiveKit: activeKit !== null,
      onReturnToKit: () => setView('generate'),
    },
    auto: { apiBaseUrl, onKitExported: () => undefined },
    library: { apiBaseUrl },
    scanner: { apiBaseUrl },
    formats: { apiBaseUrl },
  };

  const renderView = (id: ViewId): ReactNode => {
    switch (id) {
      case 'start':
        return <StartView {...viewProps.start} />;
      case 'generate':
        return (
          <div>
            <button
              type="button"
              onClick={() => setView('start')}
              className="mb-4 text-sm text-zinc-400 hover:text-zinc-100"
            >
              Back to your direction
            </button>
            <GenerationWizard key={generateKey} {...viewProps.generate} />
          </div>
        );
      case 'library':
        return (
          <div>
            <ViewHeading
              title="Sound Library"
              text="Scan your entire sample collection once. The app remembers everything and avoids repeating the same sounds across kits."
            />
            <LibraryView {...viewProps.library} />
          </div>
        );
      case 'auto':
        return <AutoProducerView {...viewProps.auto} />;
      case 'enhancer':
        return <EnhancerView {...viewProps.enhancer} />;
      case 'scanner':
        return (
          <div>
            <ViewHeading
              title="Detail Scanner"
              text="Deep-analyze any single sample: waveform, transient envelope, frequency balance, pitch, loudness, and format info."
            />
            <DetailScannerView {...viewProps.scanner} />
          </div>
        );
      case 'formats':
        return <KitFormatsView {...viewProps.formats} />;
      case 'builder':
        return <BuilderView {...viewProps.builder} />;
    }
  };

  const sidebarEntry = (entry: ViewEntry) => {
    const isCurrent = !settingsOpen && (view === entry.id || (entry.id === 'start' && view === 'generate'));
    return (
      <li key={entry.id}>
        <button
          type="button"
          onClick={() => show(entry.id)}
          aria-current={isCurrent ? 'page' : undefined}
          className={`sidebar-entry ${isCurrent ? `is-current ${ACCENT_CLASS[entry.accent!]}` : ''}`}
        >
          {/* Wraps in a narrow sidebar rather than being cut. */}
          <span className="min-w-0 break-words">{entry.entry}</span>
          {entry.id === 'start' && <Plus className="h-3.5 w-3.5 shrink-0" aria-label="+" />}
        </button>
      </li>
    );
  };

  return (
    <div className={`studio-root min-h-screen bg-[#0b0c10] text-zinc-100 ${mastheadVisible ? '' : 'masthead-hidden'}`}>
      <StudioHeader
        connected={connected}
        apiBaseUrl={apiBaseUrl}
        onHome={() => show('start')}
        onSettings={() => setSettingsOpen(true)}
        onVisibilityChange={setMastheadVisible}
      />
      <div className="studio-body flex">
        <nav className="studio-sidebar" aria-label="Studio">
          <div className="mb-6 flex items-center gap-2 px-3 text-[10px] font-bold tracking-[0.2em] text-zinc-400">
            <span>THE BEATMAKER’S STUDIO</span>
            <span className="flex gap-1" aria-hidden="true">
              <i className="dot bg-yellow-400" />
              <i className="dot bg-sky-400" />
              <i className="dot bg-emerald-400" />
              <i className="dot bg-red-400" />
            </span>
          </div>
          <p className="sidebar-group">WORKSPACE</p>
          {activeKit && (
            <button
              type="button"
              title="Return to your generated drum kit in Step 3"
              onClick={returnToKit}
              className="mx-2 mb-3 flex w-[calc(100%-1rem)] items-center justify-between rounded-xl border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-left"
            >
              <span className="min-w-0">
                <span className="block break-words text-sm font-semibold">{activeKit.kitName}</span>
                <span className="block text-[11px] text-zinc-400">Active Kit • Step 3</span>
              </span>
              <span className="rounded bg-amber-500 px-1.5 py-0.5 text-[10px] font-bold text-black">Open</span>
            </button>
          )}
          <ul>{VIEWS.filter((v) => v.group === 'WORKSPACE').map(sidebarEntry)}</ul>
          <p className="sidebar-group mt-5">SOUND &amp; FINISHING</p>
          <ul>{VIEWS.filter((v) => v.group === 'SOUND & FINISHING').map(sidebarEntry)}</ul>
          <div className="mt-auto space-y-2 px-3 pt-6">
            <a
              href={MAKER_WEBSITE}
              target="_blank"
              rel="noopener noreferrer"
              title="Visit Quillfen"
              className="block text-[11px] font-bold tracking-[0.3em] text-zinc-500 hover:text-zinc-200"
            >
              QUILLFEN
            </a>
            <button
              type="button"
              role="switch"
              aria-checked={settingsOpen}
              onClick={() => setSettingsOpen((open) => !open)}
              className={`sidebar-entry sidebar-switch ${settingsOpen ? 'is-current accent-yellow' : ''}`}
            >
              <Settings className="h-4 w-4" aria-hidden="true" />
              <span>Studio settings</span>
            </button>
            <p className="text-[11px] font-black tracking-[0.3em] text-zinc-600">TESSALOOP</p>
          </div>
        </nav>
        <div className="studio-workspace min-w-0 flex-1">
          <div className="studio-topbar flex items-center gap-3 border-b border-zinc-800 px-6 py-3 text-sm">
            <span className="text-zinc-500">Workspace</span>
            <span className="text-zinc-600">/</span>
            <h1 className="font-semibold text-zinc-100" data-testid="topbar-title">
              {title}
            </h1>
            {activeKit && (
              <button
                type="button"
                onClick={returnToKit}
                className="ml-3 flex items-center gap-2 rounded-full border border-zinc-700 px-3 py-1 text-xs text-zinc-300"
              >
                {`Kit: ${activeKit.kitName} (${activeKit.samples.length} pads)`}
                {view !== 'generate' && <span className="text-amber-400">Return →</span>}
              </button>
            )}
            <div className="flex-1" />
            <button
              type="button"
              onClick={() => setSettingsOpen(true)}
              className="flex items-center gap-2 rounded-full border border-zinc-700 px-3 py-1 text-xs"
            >
              <span
                className={`h-2 w-2 rounded-full ${connected ? 'animate-pulse bg-emerald-400' : 'bg-zinc-500'}`}
                aria-hidden="true"
              />
              {connected ? 'AI connected' : 'AI setup'}
            </button>
          </div>
          <main className="studio-main space-y-6 p-6">
            {engineDown && <EngineDownPanel apiBaseUrl={apiBaseUrl} />}
            {!settingsOpen && (
              <>
                <KitDestinationSelector />
                <MidiPanel midi={midi} compact />
              </>
            )}
            <section className="rounded-2xl border border-zinc-800 bg-zinc-900/40">
              <button
                type="button"
                aria-expanded={connectionsOpen}
                onClick={() => setConnectionsOpen((open) => !open)}
                className="flex w-full items-center gap-2 px-5 py-3 text-left text-sm font-semibold text-zinc-300"
              >
                {connectionsOpen ? (
                  <ChevronDown className="h-4 w-4" aria-hidden="true" />
                ) : (
                  <ChevronRight className="h-4 w-4" aria-hidden="true" />
                )}
                Studio connections &amp; incoming samples
              </button>
              {/* Mounted while closed too: the inbox keeps polling the bus. */}
              <div className="border-t border-zinc-800 p-5" hidden={!connectionsOpen}>
                <HandoffInbox
                  apiBaseUrl={apiBaseUrl}
                  onHandoffAccepted={acceptHandoff}
                  empty={
                    <p className="text-sm text-zinc-400" data-testid="handoff-inbox-empty">
                      Nothing is waiting. Sounds sent here from another suite, or sent back from Polish samples, show up
                      in this box to accept into your kit.
                    </p>
                  }
                />
              </div>
            </section>
            {settingsOpen ? (
              <StudioSettings
                llmUrl={llmUrl}
                modelName={modelName}
                models={models}
                testing={testing}
                llmStatus={llmStatus}
                onLlmUrlChange={setLlmUrl}
                onModelNameChange={setModelName}
                onTest={(url) => void runTest(url)}
                connected={connected}
              />
            ) : (
              VIEWS.map((v) => (
                <div key={v.id} hidden={v.id !== view} data-view={v.id}>
                  {renderView(v.id)}
                </div>
              ))
            )}
          </main>
        </div>
      </div>
    </div>
  );
}

function ViewHeading({ title, text }: { title: string; text: string }) {
  return (
    <div className="mb-5">
      <h2 className="text-2xl font-bold text-zinc-50">{title}</h2>
      <p className="mt-1 text-sm text-zinc-400">{text}</p>
    </div>
  );
}
