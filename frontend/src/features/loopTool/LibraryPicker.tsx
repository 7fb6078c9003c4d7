// Step 1 of the loop tool: the library list with its search and group tabs,
// and the external file chooser.
import { Loader2, Play, Search, Square } from 'lucide-react';
import { categoryOf, fileNameOf, filterLibrary, GROUPS, lengthText } from './model';
import type { LoopTool } from './useLoopTool';

export function LibraryPicker({ tool }: { tool: LoopTool }) {
  const rows = filterLibrary(tool.library, tool.group, tool.search);
  return (
    <section className="space-y-3">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h3 className="text-sm font-semibold">
          1. Select Sound from Scanned Library ({tool.library.length} Sounds Available)
        </h3>
        <button
          type="button"
          disabled={tool.analysing}
          onClick={() => void tool.pickExternal()}
          className="rounded-lg border border-zinc-700 px-3 py-1.5 text-xs disabled:opacity-50"
        >
          Or Pick External File...
        </button>
      </div>
      <label className="flex items-center gap-2 rounded-lg border border-zinc-800 bg-zinc-900 px-3 py-2">
        <Search className="h-4 w-4 text-zinc-500" aria-hidden="true" />
        <input
          value={tool.search}
          onChange={(e) => tool.setSearch(e.target.value)}
          placeholder="Instant filter by sound name, key, or category..."
          className="w-full bg-transparent text-sm outline-none"
        />
      </label>
      <div role="tablist" className="flex flex-wrap gap-1">
        {GROUPS.map((g) => (
          <button
            key={g.id}
            type="button"
            role="tab"
            aria-selected={tool.group === g.id}
            onClick={() => tool.setGroup(g.id)}
            className={`rounded-full px-3 py-1 text-xs ${tool.group === g.id ? 'bg-amber-500 text-black' : 'bg-zinc-800 text-zinc-300'}`}
          >
            {g.label}
          </button>
        ))}
      </div>
      <div className="max-h-56 overflow-y-auto rounded-lg border border-zinc-800">
        {tool.libraryLoading ? (
          <p className="p-4 text-center text-xs text-zinc-400">Loading scanned library sounds...</p>
        ) : rows.length === 0 ? (
          <p className="p-4 text-center text-xs text-zinc-400">
            No sounds match filter. Try changing category or clearing search.
          </p>
        ) : (
          <ul aria-label="Library sounds">
            {rows.map((s, i) => {
              const path = String(s.filepath ?? '');
              const loaded = path === tool.loadedPath;
              const playing = tool.audition.playing === path;
              return (
                <li
                  key={`${path}-${i}`}
                  data-testid="loop-library-row"
                  onClick={() => void tool.load(path)}
                  className={`flex cursor-pointer items-center gap-2 border-b border-zinc-900 px-3 py-2 text-xs ${loaded ? 'bg-amber-500/10' : 'hover:bg-zinc-900'}`}
                >
                  <button
                    type="button"
                    title={playing ? 'Stop' : 'Play'}
                    onClick={(e) => {
                      e.stopPropagation();
                      tool.audition.toggle(path);
                    }}
                    className="rounded-full bg-zinc-800 p-1.5"
                  >
                    {playing ? <Square className="h-3 w-3" aria-hidden="true" /> : <Play className="h-3 w-3" aria-hidden="true" />}
                  </button>
                  <span className="truncate font-medium">{fileNameOf(s)}</span>
                  <span className="rounded bg-zinc-800 px-1.5 py-0.5 text-[10px]">
                    {categoryOf(s) || (typeof s.perc_type === 'string' && s.perc_type) || 'Sound'}
                  </span>
                  {typeof s.note === 'string' && <span className="text-zinc-400">{s.note}</span>}
                  {typeof s.bpm === 'number' && s.bpm > 0 && <span className="text-zinc-400">{Math.round(s.bpm)} BPM</span>}
                  {typeof s.duration === 'number' && <span className="text-zinc-400">{lengthText(s.duration)}</span>}
                  {loaded && (
                    <span className="ml-auto flex items-center gap-1 text-amber-300">
                      {tool.analysing ? (
                        <>
                          <Loader2 className="h-3 w-3 animate-spin" aria-hidden="true" /> Analyzing...
                        </>
                      ) : (
                        'ACTIVE'
                      )}
                    </span>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </section>
  );
}
