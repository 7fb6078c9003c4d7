// The sound library: statistics, the folders and their checkpoints, the
// maintenance actions and the library tools. A thin view over the library and
// re-catalog hooks; the folder inspector opens over it.
import { useRef, useState, type DragEvent } from 'react';
import { FolderOpen, Loader2 } from 'lucide-react';
import { freshHintShown, freshPercent, formatCount, formatEngineDate, sortedCategories, categoryColour, count, recatalogBar, recatalogLabel } from './model';
import { useEngineDown } from '../../engine/engineStatus';
import { useLibrary } from './useLibrary';
import { useRecatalog } from './useRecatalog';
import { useShown } from './useShown';
import { DuplicatesTool, LoopTransientTool } from '../kitTools/KitToolPlaceholders';
import { FolderInspector } from './FolderInspector';
import { BannerLine, BUTTON, BusyPanel, FolderRow, Tile } from './LibraryParts';
import { usePlatformWords } from '../../platformWords/usePlatformWords';
import { underHome } from '../../platformWords/words';
import { keptInLibraryLine } from '../loopTool/model';

export function LibraryView({ apiBaseUrl }: { apiBaseUrl: string }) {
  const lib = useLibrary(apiBaseUrl);
  const words = usePlatformWords(apiBaseUrl);
  const recatalog = useRecatalog(apiBaseUrl, lib.show, () => void lib.reload());
  const [inspected, setInspected] = useState<string | null>(null);
  const [transientOpen, setTransientOpen] = useState(false);
  const [duplicatesOpen, setDuplicatesOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useShown(root, () => void lib.reload());

  const { stats } = lib;
  const engineDown = useEngineDown();
  const total = count(stats?.total_sounds);
  const fresh = freshPercent(stats);
  const categories = sortedCategories(stats?.categories);
  const busyTitle = lib.adding
    ? `IMPORTING & SCANNING SOUNDS: ${lib.folderText.trim() || 'Selected Folder'}`
    : lib.rescanning
      ? 'RE-SCANNING ALL REGISTERED PATHS...'
      : lib.picking
        ? 'OPENING SYSTEM FOLDER PICKER...'
        : null;
  const rc = recatalog.status;

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const file = e.dataTransfer.files?.[0] as (File & { path?: string }) | undefined;
    const path = file?.path || file?.webkitRelativePath || '';
    if (typeof path === 'string' && path !== '') {
      lib.setFolderText(path);
      void lib.addFolder(path, true);
    }
  };

  // One root element whatever shows, so the shown-watch keeps its target.
  if (lib.loading)
    return (
      <div ref={root} className="flex justify-center py-16" data-testid="library-view">
        <Loader2 className="h-6 w-6 animate-spin text-zinc-400" aria-label="Loading library" />
      </div>
    );
  return (
    <div ref={root} className="space-y-5" data-testid="library-view">
      <BannerLine banner={lib.banner} />
      {busyTitle && <BusyPanel title={busyTitle} scanning={lib.adding || lib.rescanning} />}

      {/* Without the engine there are no figures to show: zeros would read
          as an empty library. The frame says why. */}
      {engineDown && stats === null ? (
        <p className="rounded-xl border border-zinc-800 p-4 text-sm text-zinc-400" data-testid="library-engine-down">
          The library cannot be read while the engine is not running.
        </p>
      ) : (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
          <Tile label="Total Sounds" value={stats?.total_sounds} tone="text-zinc-100" />
          <Tile label="Fresh (unused)" value={stats?.fresh_count} tone="text-emerald-300" />
          <Tile label="Recently Used" value={stats?.recently_used_count} tone="text-amber-300" />
          <Tile label="Kits Generated" value={stats?.kits_generated} tone="text-purple-300" />
        </div>
      )}
      {count(stats?.unreadable_count) > 0 && (
        <p className="text-xs text-amber-300" data-testid="unreadable-count">
          {formatCount(stats?.unreadable_count)} {count(stats?.unreadable_count) === 1 ? 'file' : 'files'} could not be
          read and {count(stats?.unreadable_count) === 1 ? 'is' : 'are'} not offered as sounds.
        </p>
      )}

      {total > 0 && (
        <section className="rounded-xl border border-zinc-800 bg-zinc-900/60 p-4" data-testid="fresh-pool">
          <div className="flex justify-between text-sm">
            <span>Fresh pool available to LLM</span>
            <span className="text-emerald-300">{fresh}% fresh</span>
          </div>
          <div className="mt-2 h-2 rounded bg-zinc-800">
            <div className="h-2 rounded bg-emerald-500" style={{ width: `${fresh}%` }} />
          </div>
          <p className="mt-2 text-xs text-zinc-400">
            Sounds used in the last 3 kits are excluded from the LLM pool — keeping every generation fresh.
            {freshHintShown(fresh) && <span className="ml-1 text-amber-300">Clear history to reset the pool.</span>}
          </p>
        </section>
      )}

      {categories.length > 0 && (
        <section>
          <h3 className="mb-2 text-sm font-semibold">Category Breakdown</h3>
          <div className="flex flex-wrap gap-2">
            {categories.map(([name, n]) => (
              <span key={name} className={`rounded-full border px-2.5 py-0.5 text-xs ${categoryColour(name)}`}>
                {name} {formatCount(n)}
              </span>
            ))}
          </div>
        </section>
      )}

      {total > 0 && (
        <section className="rounded-xl border border-violet-500/30 bg-violet-500/5 p-4">
          <div className="flex items-center gap-2">
            <h3 className="font-semibold">Acoustic Re-Catalog</h3>
            <span className="rounded bg-violet-500/20 px-2 py-0.5 text-[10px]">BY RULE</span>
          </div>
          <p className="mt-2 text-xs text-zinc-400">
            Sounds whose names state no role (
            <span className="font-mono text-violet-300">01.wav, take3.wav, slice_04.wav</span>) are filed by a guess from
            their names. The re-catalog measures each one of 4 s or less (its share of energy below 250 Hz and above 2 kHz,
            its brightness, its noisiness, its length and whether it holds a pitch) and stores the role it measures: Kick,
            Bass, Snare, Hihat, Synth, FX or Percussion. A name that states a role keeps it. No model takes part: it works
            by rule.
          </p>
          <button
            type="button"
            className={`${BUTTON} mt-3 text-sm`}
            onClick={() => (rc?.running ? recatalog.stop() : void recatalog.start())}
          >
            {rc?.running ? 'Stop' : 'Start Re-Catalog'}
          </button>
          {rc && (rc.running || rc.processed > 0) && (
            <div className="mt-3 text-xs" data-testid="recatalog-progress">
              <p className="flex items-center gap-1">
                {rc.running && <Loader2 className="h-3 w-3 animate-spin" />}
                {recatalogLabel(rc)}
              </p>
              <p className="text-zinc-400">
                {formatCount(rc.processed)} / {formatCount(rc.total)} looked at · {formatCount(rc.reclassified)}{' '}
                reclassified
                {rc.unreadableCount > 0 && ` · ${formatCount(rc.unreadableCount)} could not be read`}
              </p>
              <div className="mt-1 h-1.5 rounded bg-zinc-800">
                <div className="h-1.5 rounded bg-violet-500" style={{ width: `${recatalogBar(rc.processed, rc.total)}%` }} />
              </div>
            </div>
          )}
        </section>
      )}

      <ToolCard
        title="Transient Surgical Slicer & Zero-Phase Pitch Lock"
        tag="SURGICAL TRANSIENTS"
        text="Dissect drum loops, vintage vinyl breaks, and raw one-shots with sub-millisecond onset detection. Surgically single-out the hardest-hitting transient kick, whip-cracking snare, or sizzle hat with zero phase pre-ringing. Our harmonic engine instantly extracts fundamental pitch (f₀ autocorrelation), locks it to your project root key with zero artifacts, and flash-maps the tuned hit straight to any MPC pad (1-16) ready for finger-drumming dominance."
        button="Launch Transient Slicer & Auto-Tuner"
        onOpen={() => setTransientOpen(true)}
      />
      <ToolCard
        title="Acoustic Twin Neutralizer & Sonic Re-Viber"
        tag="7D FINGERPRINT"
        text="Hunt down byte-for-byte clones and acoustic twin samples hiding across your drives using 7-dimensional perceptual spectral fingerprinting. Instead of wasting drive space with redundant hits, morph identical twins into fresh sonic flavors: bake them through Vintage 12-Bit grit, saturate with cassette tape warmth, pitch-drop for heavy sub rumble, or sculpt resonant punch so no two samples in your vault ever sound alike."
        button="Scan Duplicates & Re-Vibe"
        onOpen={() => setDuplicatesOpen(true)}
      />

      <section
        className="rounded-xl border border-dashed border-zinc-700 p-4"
        data-testid="add-folder-card"
        onDragOver={(e) => e.preventDefault()}
        onDrop={onDrop}
      >
        <h3 className="font-semibold">Add Sound Folder</h3>
        <p className="mt-1 text-xs text-zinc-400">
          Point to or drag & drop any folder of .wav/.aif/.mp3 files. The library recursively scans, analyzes acoustic
          fingerprints, and indexes every sound into SQLite.
        </p>
        <div className="mt-3 flex gap-2">
          <input
            aria-label="Sound folder"
            className="flex-1 rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-1.5 text-sm"
            placeholder={`${underHome(words, 'Samples', 'Drums')} (or drop folder here)`}
            value={lib.folderText}
            onChange={(e) => lib.setFolderText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !lib.adding) void lib.addFolder(lib.folderText, true);
            }}
          />
          <button type="button" className={BUTTON} disabled={lib.picking || lib.adding} onClick={() => void lib.browse()}>
            <FolderOpen className="mr-1 inline h-4 w-4" />
            {lib.picking ? 'Opening…' : 'Browse'}
          </button>
          <button
            type="button"
            className={BUTTON}
            disabled={lib.adding || lib.folderText.trim() === ''}
            onClick={() => void lib.addFolder(lib.folderText, true)}
          >
            {lib.adding ? (
              <>
                <Loader2 className="mr-1 inline h-4 w-4 animate-spin" />
                Scanning…
              </>
            ) : (
              'Add & Scan'
            )}
          </button>
        </div>
      </section>

      {(stats?.scan_paths?.length ?? 0) > 0 && (
        <section>
          <div className="mb-2 flex items-center justify-between">
            <h3 className="text-sm font-semibold">Registered Paths</h3>
            <button type="button" className={`${BUTTON} text-xs`} disabled={lib.rescanning} onClick={() => void lib.rescan()}>
              {lib.rescanning ? (
                <>
                  <Loader2 className="mr-1 inline h-3.5 w-3.5 animate-spin" />
                  Re-scanning…
                </>
              ) : (
                'Rescan All'
              )}
            </button>
          </div>
          <ul className="space-y-2">
            {stats!.scan_paths!.map((item) => (
              <FolderRow
                key={item.path}
                item={item}
                resuming={lib.resumingFolder === item.path}
                onResume={() => void lib.resumeFolder(item.path)}
                onInspect={() => setInspected(item.path)}
                onRemove={() => void lib.removeFolder(item.path)}
              />
            ))}
          </ul>
        </section>
      )}

      {(stats?.recent_kits?.length ?? 0) > 0 && (
        <section data-testid="recent-kits">
          <h3 className="mb-2 text-sm font-semibold">Recent Kits</h3>
          <ol className="space-y-1 text-sm">
            {stats!.recent_kits!.map((kit, i) => (
              <li key={`${i}-${kit.kit_name}`} className="flex gap-2">
                <span className="text-zinc-500">{i + 1}</span>
                <span>{kit.kit_name}</span>
                {kit.vibe && <span className="text-zinc-400">&quot;{kit.vibe}&quot;</span>}
                <span className="ml-auto text-xs text-zinc-500">{formatEngineDate(kit.created_at)}</span>
              </li>
            ))}
          </ol>
        </section>
      )}

      <section className="rounded-xl border border-red-500/20 p-4">
        <h3 className="font-semibold">Reset & Clear</h3>
        <p className="mt-1 text-xs text-zinc-400">
          <b>Clear Usage History:</b> Makes every sound &quot;fresh&quot; again for the LLM.
        </p>
        <p className="mt-1 text-xs text-zinc-400">
          <b>Wipe Entire Library:</b> Completely deletes the database and classifications. Use this if you want to rescan
          everything from scratch.
        </p>
        <div className="mt-3 flex gap-2">
          <button type="button" className={`${BUTTON} text-sm`} onClick={() => void lib.clearUsage()}>
            Clear Usage History
          </button>
          <button type="button" className={`${BUTTON} text-sm text-red-300`} onClick={() => void lib.wipe()}>
            Wipe Entire Library
          </button>
        </div>
      </section>

      {inspected !== null && (
        <FolderInspector
          isOpen
          folderPath={inspected}
          apiBaseUrl={apiBaseUrl}
          onClose={() => setInspected(null)}
          onResumed={() => void lib.reload()}
        />
      )}
      <LoopTransientTool
        isOpen={transientOpen}
        apiBaseUrl={apiBaseUrl}
        onClose={() => {
          setTransientOpen(false);
          void lib.reload();
        }}
        keepInLibrary
        onPlaceOnPad={(placement) => {
          lib.show('ok', keptInLibraryLine(placement));
          void lib.reload();
        }}
      />
      <DuplicatesTool
        mode="library"
        isOpen={duplicatesOpen}
        apiBaseUrl={apiBaseUrl}
        onClose={() => setDuplicatesOpen(false)}
        onLibraryRefreshed={() => void lib.reload()}
      />
    </div>
  );
}

function ToolCard(props: { title: string; tag: string; text: string; button: string; onOpen: () => void }) {
  return (
    <section className="rounded-xl border border-zinc-800 bg-zinc-900/60 p-4">
      <div className="flex items-center gap-2">
        <h3 className="font-semibold">{props.title}</h3>
        <span className="rounded bg-zinc-700/60 px-2 py-0.5 text-[10px]">{props.tag}</span>
      </div>
      <p className="mt-2 text-xs text-zinc-400">{props.text}</p>
      <button type="button" className={`${BUTTON} mt-3 text-sm`} onClick={props.onOpen}>
        {props.button}
      </button>
    </section>
  );
}
