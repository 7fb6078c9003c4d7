// "Polish samples": load sounds, pick a vibe, turn the controls, hear A
// against B at matched loudness, enhance the queue and polish the active kit.
// A thin view over useEnhancer; the parts below only draw.
import { useRef } from 'react';
import type { EnhancerViewProps } from '../../frame/viewProps';
import {
  FILE_INPUT_ACCEPT,
  FIX_GROUPS,
  SWEETEN_GROUPS,
  barHeight,
  formatDb,
  lastComponent,
  spectrumBars,
  type ControlGroup,
} from './model';
import { useEnhancer, type Enhancer } from './useEnhancer';
import { useVisible } from '../library/useShown';
import { WaveformView } from './WaveformView';
import { usePlatformWords } from '../../platformWords/usePlatformWords';
import { fileManager, fromFileManager, type PlatformInfo } from '../../platformWords/words';

const button =
  'rounded-lg border border-zinc-700 bg-zinc-800 px-3 py-1.5 text-xs font-semibold text-zinc-100 hover:bg-zinc-700 disabled:opacity-50';
const panel = 'rounded-2xl border border-zinc-800 bg-zinc-900/60 p-4';

function Controls({ e }: { e: Enhancer }) {
  const p = e.params;
  if (!p) return <p className="text-xs text-zinc-400">Loading parameters...</p>;
  const group = (g: ControlGroup) => (
    <div key={g.id} className="rounded-xl border border-zinc-800 p-3" data-testid={`control-${g.id}`}>
      <div className="flex items-center justify-between gap-2 text-xs">
        <span className="font-semibold text-zinc-200">
          {g.title} {g.badge && <span className="ml-1 whitespace-nowrap rounded bg-zinc-800 px-1 text-[10px] text-zinc-400">{g.badge}</span>}
        </span>
        {g.toggle ? (
          <button type="button" className={button} onClick={() => e.setParam('strict_mono_sub')} data-testid="readout-mono">
            {g.readout(p)}
          </button>
        ) : (
          <span className="font-mono text-amber-300" data-testid={`readout-${g.id}`}>
            {g.readout(p)}
          </span>
        )}
      </div>
      {g.sliders.map((s) => (
        <label key={s.key} className="mt-2 block text-[11px] text-zinc-400">
          {g.sliders.length > 1 && s.label}
          <input
            type="range"
            aria-label={s.label}
            min={s.min}
            max={s.max}
            step={s.step}
            value={s.value(p)}
            onChange={(ev) => e.setParam(s.key, ev.target.value)}
            className="w-full"
          />
        </label>
      ))}
      {g.note && <p className="mt-1 text-[11px] text-zinc-500">{g.note}</p>}
    </div>
  );
  return (
    <div className="space-y-2">
      {e.tab === 'all' && <h4 className="text-xs font-semibold text-zinc-300"> Problematic Frequency Filters (FIX)</h4>}
      {e.tab !== 'sweeten' && FIX_GROUPS.map(group)}
      {e.tab === 'all' && <h4 className="text-xs font-semibold text-zinc-300"> Punch & Color Sweeteners (SWEETEN)</h4>}
      {e.tab !== 'fix' && SWEETEN_GROUPS.map(group)}
    </div>
  );
}

function KitBanner({ e, props }: { e: Enhancer; props: EnhancerViewProps }) {
  const kit = props.activeKit;
  if (!kit) return null;
  return (
    <section className={`${panel} border-amber-700/40`} data-testid="kit-banner">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold text-amber-200">Active Kit Staged: {kit.kitName}</h3>
        <span className="rounded bg-amber-500/10 px-2 text-[11px] text-amber-300">
          {kit.samples.length} pads • {kit.vibe}
        </span>
      </div>
      <p className="mt-1 text-xs text-zinc-400">
        Polish individual sounds or polish all 16 pads in 1 click, then return to the kit or send directly to be built with artwork and to MPC.
      </p>
      <div className="mt-2 flex flex-wrap gap-2">
        <button type="button" className={button} title="Return to your kit without losing changes" onClick={props.onReturnToKit}>
           Back to Kit
        </button>
        <button
          type="button"
          className={button}
          title="Polish all 16 pads with selected DSP mastering in-place and re-generate MPC programs"
          disabled={e.polishing}
          onClick={() => void e.polishKit()}
        >
          Polish All 16 Pads
        </button>
        <button type="button" className={button} title="Send polished samples back to the kit in Step 3" onClick={() => void e.sendBack()}>
           Send Polished Kit Back
        </button>
        <button
          type="button"
          className={button}
          title="Send this kit directly to Cratewright with artwork"
          onClick={() => props.onSendToCratewright(kit.kitDir)}
        >
           Build with Artwork
        </button>
        <button type="button" className={button} title="Send directly to MPC 3 Expansions folder" onClick={() => void e.directToMpc()}>
           Direct to MPC
        </button>
      </div>
    </section>
  );
}

function Source({ e, words }: { e: Enhancer; words: PlatformInfo }) {
  const input = useRef<HTMLInputElement>(null);
  const position = e.queue.indexOf(e.currentFile) + 1;
  const b = e.before;
  return (
    <section className={panel} data-testid="sample-source">
      <div className="flex items-center gap-2">
        <h3 className="text-sm font-semibold text-zinc-100">Sample Source</h3>
        {b?.instrument && typeof b.duration_sec === 'number' && (
          <span className="rounded bg-zinc-800 px-2 text-[11px] text-zinc-300" data-testid="source-badge">
            {b.instrument} ({b.duration_sec.toFixed(2)}s)
          </span>
        )}
      </div>
      <div
        role="button"
        tabIndex={0}
        className={`mt-3 cursor-pointer rounded-xl border border-dashed p-4 text-center text-xs ${e.hover ? 'border-amber-400 bg-amber-500/5' : 'border-zinc-700'}`}
        onClick={() => input.current?.click()}
        onKeyDown={(ev) => ev.key === 'Enter' && input.current?.click()}
        onDragOver={(ev) => {
          ev.preventDefault();
          e.setHover(true);
        }}
        onDragLeave={() => e.setHover(false)}
        onDrop={(ev) => {
          ev.preventDefault();
          ev.stopPropagation();
          e.setHover(false);
          void e.loadFiles(Array.from(ev.dataTransfer.files));
        }}
      >
        <p className="font-semibold text-zinc-200">{e.hover ? 'Drop Drum Audio Files Now' : 'Drag & Drop Audio Files Directly Here'}</p>
        <p className="text-zinc-400">Select 1 or Multiple Files at once</p>
        <p className="text-zinc-500">WAV, AIFF, MP3, FLAC, OGG • Click to browse</p>
      </div>
      <input
        ref={input}
        type="file"
        multiple
        accept={FILE_INPUT_ACCEPT}
        className="hidden"
        data-testid="enhancer-file-input"
        onChange={(ev) => {
          const files = Array.from(ev.target.files ?? []);
          ev.target.value = '';
          void e.loadFiles(files);
        }}
      />
      <button type="button" className={`${button} mt-3`} onClick={() => void e.choose(false)}>
        {` Choose Audio File(s)${fromFileManager(words.platform)}`}
      </button>
      {e.currentFile && (
        <div className="mt-3 text-xs" data-testid="current-file">
          <p className="font-semibold text-zinc-100">{lastComponent(e.currentFile)}</p>
          {e.queue.length > 1 && (
            <p className="text-zinc-400">
              {position} of {e.queue.length}
            </p>
          )}
          <p className="text-zinc-400">
            {e.analyzing
              ? 'Analyzing acoustics...'
              : b
                ? `${b.sample_rate} Hz · ${b.bit_depth}-bit · ${b.channels === 1 ? 'Mono' : 'Stereo'}`
                : 'Ready'}
          </p>
        </div>
      )}
      {e.queue.length > 1 && (
        <div className="mt-3 rounded-xl border border-zinc-800 p-2" data-testid="batch-queue">
          <div className="flex items-center gap-2 text-xs">
            <span className="font-semibold text-zinc-200">Batch Queue ({e.queue.length} Files)</span>
            <button type="button" className={`${button} ml-auto`} title="Add more files to the queue" onClick={() => void e.choose(true)}>
               Add More
            </button>
            <button type="button" className={button} title="Clear batch list" onClick={e.clear}>
               Clear
            </button>
          </div>
          <ul className="mt-2 space-y-1 text-xs">
            {e.queue.map((path, i) => (
              <li key={path} className="flex items-center gap-2" data-testid="queue-entry" data-path={path}>
                <button type="button" className="flex-1 truncate text-left text-zinc-300" onClick={() => e.select(path)}>
                  #{i + 1} {lastComponent(path)} {path === e.currentFile && <span className="text-amber-300">Auditioning</span>}
                </button>
                <button type="button" title="Remove from batch" className="text-zinc-500" onClick={() => e.remove(path)}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

function Audition({ e, apiBaseUrl }: { e: Enhancer; apiBaseUrl: string }) {
  const showB = e.side === 'B' && e.enhancedFile !== '';
  return (
    <section className={panel} data-testid="audition">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold text-zinc-100">Audition Compare</h3>
        <label className="ml-auto flex items-center gap-1 text-xs text-zinc-300">
          <input type="checkbox" checked={e.matched} onChange={(ev) => e.setMatched(ev.target.checked)} /> Matched RMS
        </label>
      </div>
      <div className="mt-2 flex gap-2">
        <button type="button" className={button} aria-pressed={e.side === 'A'} onClick={() => e.chooseSide('A')}>
           A: Original
        </button>
        <button type="button" className={button} aria-pressed={e.side === 'B'} onClick={() => e.chooseSide('B')}>
           B: Enhanced
        </button>
        <button type="button" className={button} onClick={() => (e.playing ? e.pause() : e.audition(e.side))}>
          {e.playing ? 'Pause Audition' : e.side === 'A' ? 'Play (Original)' : 'Play (Enhanced)'}
        </button>
      </div>
      <div className="mt-3">
        <WaveformView
          apiBaseUrl={apiBaseUrl}
          filepath={showB ? e.enhancedFile : e.currentFile}
          reloadKey={showB ? e.renderKey : 0}
          isPlaying={e.playing}
          accentColor={showB ? '#e6a176' : '#b99268'}
          label={showB ? 'B: Enhanced DSP Waveform (Mud Cut + Limiter)' : 'A: Original Raw Waveform (Transients & Peaks)'}
        />
      </div>
    </section>
  );
}

function Readout({ e }: { e: Enhancer }) {
  const m = e.after ?? e.before;
  const bars = spectrumBars(e.before, e.after);
  return (
    <section className={panel} data-testid="readout">
      <h3 className="text-sm font-semibold text-zinc-100"> Delivery Readout</h3>
      <dl className="mt-2 grid grid-cols-2 gap-2 text-xs">
        <div><dt className="text-zinc-400">Peak Level</dt><dd data-testid="peak">{m ? `${formatDb(m.peak_db)} dBFS` : '—'}</dd></div>
        <div><dt className="text-zinc-400">True Peak</dt><dd data-testid="true-peak">{m ? `${formatDb(m.true_peak_db)} dBTP` : '—'}</dd></div>
        <div><dt className="text-zinc-400">RMS Loudness</dt><dd>{m ? `${formatDb(m.rms_db)} dBFS` : '—'}</dd></div>
        <div>
          <dt className="text-zinc-400">Resonance Mud</dt>
          <dd data-testid="mud">{typeof e.before?.detected_mud_hz === 'number' ? `${Math.round(e.before.detected_mud_hz)} Hz` : '—'}</dd>
        </div>
      </dl>
      <h3 className="mt-4 text-sm font-semibold text-zinc-100"> Spectrum Energy (Pre vs Post)</h3>
      <p className="text-[11px] text-zinc-400"><span className="text-zinc-500">■</span> Pre <span className="text-amber-400">■</span> Post</p>
      <div className="mt-2 flex h-24 items-end gap-2">
        {bars.map((bar) => (
          <div key={bar.label} className="flex flex-1 flex-col items-center">
            <div className="flex h-20 w-full items-end gap-0.5">
              <div className="flex-1 bg-zinc-600" style={{ height: `${barHeight(bar.pre)}%` }} title={`Pre: ${(bar.pre * 100).toFixed(0)}%`} />
              <div className="flex-1 bg-amber-500" style={{ height: `${barHeight(bar.post)}%` }} title={`Post: ${(bar.post * 100).toFixed(0)}%`} />
            </div>
            <span className="text-[10px] text-zinc-500">{bar.label}</span>
          </div>
        ))}
      </div>
    </section>
  );
}

export function EnhancerView(props: EnhancerViewProps) {
  const root = useRef<HTMLDivElement>(null);
  const e = useEnhancer({ ...props, shown: useVisible(root) });
  const words = usePlatformWords(props.apiBaseUrl);
  const builderFolder = props.activeKit?.kitDir || (e.enhancedFile && e.enhancedFile.replace(/[/\\][^/\\]*$/, '')) || e.batchResult?.folder || '';
  return (
    <div ref={root} className="space-y-4" data-testid="enhancer-view">
      <KitBanner e={e} props={props} />
      <header className={panel}>
        <div className="flex flex-wrap items-center gap-2">
          <h2 className="text-lg font-bold text-zinc-100">Lustrebox</h2>
          <span className="rounded bg-zinc-800 px-2 text-[11px] text-zinc-300">Suite Module</span>
          <div className="ml-auto flex flex-wrap gap-2">
            {props.activeKit && (
              <button type="button" className={button} onClick={props.onReturnToKit}>
                 Back to Kit
              </button>
            )}
            <button
              type="button"
              className={button}
              title="Send the polished sounds to this app's kit builder (Pellucine)"
              onClick={() => void e.sendBack()}
            >
               Send to Pellucine
            </button>
            <button
              type="button"
              className={button}
              title="Open this app's pack builder (Cratewright) with these sounds"
              onClick={() => props.onSendToCratewright(builderFolder)}
            >
               Send to Cratewright
            </button>
            <button type="button" className={button} onClick={() => void e.directToMpc()}>
               1-Click to MPC 3
            </button>
          </div>
        </div>
        <p className="mt-1 text-xs text-zinc-400" data-testid="suite-names">
          Lustrebox is this app&apos;s sample polisher. Pellucine is its kit builder and Cratewright its pack builder: the
          buttons send the polished sounds there.
        </p>
        <p className="mt-1 text-xs text-zinc-400">
          {`Drag & Drop drum samples from ${fileManager(words.platform)}`} • Multi-file selection • Resonance mud notching, transient punch, harmonic saturation & loudness-matched mastering.
        </p>
        {e.status && (
          <p className="mt-2 text-xs text-amber-200" data-testid="enhancer-status">
            {e.status}
          </p>
        )}
        {e.failures.length > 0 && (
          <ul className="mt-1 list-disc pl-5 text-xs text-red-200" data-testid="enhancer-failures">
            {e.failures.map((line, i) => (
              <li key={i}>{line}</li>
            ))}
          </ul>
        )}
      </header>

      <section className={panel}>
        <h3 className="text-sm font-semibold text-zinc-100"> Target Vibe Preset</h3>
        <div className="mt-2 flex flex-wrap gap-2">
          {e.vibes.map((v) => (
            <button
              key={v}
              type="button"
              aria-pressed={v === e.vibe}
              className={`${button} ${v === e.vibe ? 'border-amber-400 text-amber-200' : ''}`}
              onClick={() => void e.chooseVibe(v)}
            >
              {v}
            </button>
          ))}
        </div>
      </section>

      <div className="grid gap-4 lg:grid-cols-2">
        <div className="space-y-4">
          <Source e={e} words={words} />
          {e.queue.length > 1 && (
            <button type="button" className={button} disabled={e.batchRunning} onClick={() => void e.enhanceAll()}>
              {e.batchRunning
                ? `Polishing ${e.queue.length} Drums with ${e.vibe}...`
                : `✨ Enhance All (${e.queue.length}) Audio Files with ${e.vibe}`}
            </button>
          )}
          {e.batchResult && (
            <section className={panel} data-testid="batch-result">
              <p className="text-sm font-semibold text-emerald-300">Enhanced {e.batchResult.count} files into MPC library!</p>
              <p className="text-xs text-zinc-400">Output: {e.batchResult.folder}</p>
              <div className="mt-2 flex gap-2">
                <button type="button" className={button} onClick={() => void e.sendBack()}>
                  Send Batch to Pellucine
                </button>
                <button type="button" className={button} onClick={() => props.onSendToCratewright(e.batchResult?.folder)}>
                  Send to Cratewright
                </button>
              </div>
            </section>
          )}
          <Audition e={e} apiBaseUrl={props.apiBaseUrl} />
          <Readout e={e} />
        </div>
        <div className="space-y-4">
          <section className={panel}>
            <h3 className="text-sm font-semibold text-zinc-100">Smart File Naming</h3>
            <div className="mt-2 grid grid-cols-3 gap-2 text-xs">
              <label className="text-zinc-400">
                Author
                <input className="mt-1 w-full rounded bg-zinc-800 px-2 py-1 text-zinc-100" value={e.author} onChange={(ev) => e.setAuthor(ev.target.value)} />
              </label>
              <label className="text-zinc-400">
                Kit Name
                <input className="mt-1 w-full rounded bg-zinc-800 px-2 py-1 text-zinc-100" value={e.kitName} onChange={(ev) => e.setKitName(ev.target.value)} />
              </label>
              <label className="text-zinc-400">
                Template
                <input className="mt-1 w-full rounded bg-zinc-800 px-2 py-1 text-zinc-100" value={e.template} onChange={(ev) => e.setTemplate(ev.target.value)} />
              </label>
            </div>
            {e.namePreview && <p className="mt-2 text-xs text-zinc-300">Preview: {e.namePreview}</p>}
          </section>
          <section className={panel}>
            <div className="flex items-center gap-2">
              <h3 className="text-sm font-semibold text-zinc-100"> Applied DSP Parameters</h3>
              {e.rendering && <span className="text-[11px] text-amber-300"> Rendering...</span>}
            </div>
            <p className="text-[11px] text-zinc-400">Surgical corrective fixes (bad frequencies) & analog color sweeteners</p>
            <div className="my-2 flex gap-2">
              {(
                [
                  ['fix', 'FIX & CLEAN'],
                  ['sweeten', 'SWEETEN & PUNCH'],
                  ['all', 'ALL'],
                ] as const
              ).map(([id, text]) => (
                <button key={id} type="button" className={button} aria-pressed={e.tab === id} onClick={() => e.setTab(id)}>
                  {text}
                </button>
              ))}
            </div>
            <Controls e={e} />
          </section>
        </div>
      </div>
    </div>
  );
}
