// One duplicate group: the original, and each duplicate with its resolution
// or its actions and re-vibe box.
import { CheckCircle2, Loader2, Play, Square, Trash2 } from 'lucide-react';
import {
  DEFAULT_VIBE,
  duplicateKey,
  duplicateMatchText,
  duplicateTag,
  groupTitle,
  matchText,
  originalTag,
  type DuplicateGroup,
  type DuplicateSoundItem,
} from './model';
import type { DuplicatesToolState } from './useDuplicatesTool';
import { VibeSymbol } from './VibeSymbol';

function PlayButton({ tool, path, title }: { tool: DuplicatesToolState; path: string; title: string }) {
  const playing = tool.audition.playing === path;
  return (
    <button type="button" title={title} onClick={() => tool.audition.toggle(path)} className="rounded-full bg-zinc-800 p-2">
      {playing ? <Square className="h-3.5 w-3.5" aria-hidden="true" /> : <Play className="h-3.5 w-3.5" aria-hidden="true" />}
    </button>
  );
}

function SoundLine({ sound, tag, children }: { sound: DuplicateSoundItem; tag: string; children: React.ReactNode }) {
  return (
    <div className="flex min-w-0 flex-1 items-center gap-3">
      {children}
      <div className="min-w-0">
        <span className="rounded bg-zinc-800 px-1.5 py-0.5 text-[10px] font-semibold">{tag}</span>
        <p className="truncate text-sm font-medium">{sound.filename}</p>
        <p className="truncate text-[11px] text-zinc-500">{sound.filepath}</p>
      </div>
    </div>
  );
}

function Duplicate({ tool, group, dup }: { tool: DuplicatesToolState; group: DuplicateGroup; dup: DuplicateSoundItem }) {
  const key = duplicateKey(dup);
  const resolved = tool.resolution[key];
  const result = tool.morphResult[key];
  const vibeId = tool.chosenVibe[key] ?? DEFAULT_VIBE;
  const chosen = tool.chosenVibe[key] !== undefined ? tool.vibes.find((v) => v.id === vibeId) : undefined;
  const morphing = tool.morphing[key] === true;
  return (
    <li data-testid="duplicate" className="space-y-3 rounded-xl border border-zinc-800 bg-zinc-900/60 p-3">
      <SoundLine sound={dup} tag={duplicateTag(dup)}>
        <PlayButton tool={tool} path={dup.filepath} title="Audition Duplicate" />
      </SoundLine>
      {duplicateMatchText(dup) !== null && (
        <p data-testid="duplicate-match" className="text-xs text-zinc-300">
          {duplicateMatchText(dup)}
        </p>
      )}
      {resolved !== undefined ? (
        <p className="flex items-center gap-2 rounded-lg border border-emerald-500/40 bg-emerald-500/10 p-2 text-sm text-emerald-200">
          <CheckCircle2 className="h-4 w-4" aria-hidden="true" />
          {resolved}
        </p>
      ) : (
        <>
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              title="Replace with an unused fresh sound from your library"
              onClick={() => void tool.swap(group, dup)}
              className="rounded-lg border border-zinc-700 px-3 py-1.5 text-xs"
            >
              Swap Fresh
            </button>
            <button
              type="button"
              title="Remove duplicate from library"
              aria-label="Remove duplicate from library"
              onClick={() => void tool.remove(dup)}
              className="rounded-lg border border-red-500/40 px-3 py-1.5 text-xs text-red-300"
            >
              <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
            </button>
            <button type="button" onClick={() => tool.keep(dup)} className="rounded-lg border border-zinc-700 px-3 py-1.5 text-xs">
              Keep Both
            </button>
          </div>
          <div className="space-y-2 rounded-lg border border-purple-500/30 bg-purple-500/5 p-3">
            <p className="text-xs font-semibold">Solution: Tweak &amp; Re-Vibe (Make it Sound Different)</p>
            <p className="text-[11px] text-zinc-400">Applies studio DSP to transform into a distinct complementary layer</p>
            <div className="flex flex-wrap items-center gap-2">
              <VibeSymbol icon={chosen?.icon ?? 'Sparkles'} />
              <select
                aria-label="Tweak vibe"
                value={vibeId}
                onChange={(e) => void tool.tweak(dup, e.target.value)}
                className="rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-xs"
              >
                {tool.vibes.map((v) => (
                  <option key={v.id} value={v.id}>
                    {v.name} ({v.badge})
                  </option>
                ))}
              </select>
              <button
                type="button"
                disabled={morphing}
                onClick={() => void tool.tweak(dup)}
                className="flex items-center gap-1 rounded-lg bg-purple-500 px-3 py-1.5 text-xs font-semibold text-white disabled:opacity-50"
              >
                {morphing ? (
                  <>
                    <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden="true" /> Morphing DSP...
                  </>
                ) : (
                  'Tweak & Audition'
                )}
              </button>
            </div>
            {result && (
              <div data-testid="morphed-variation" className="flex flex-wrap items-center gap-3 rounded-lg bg-zinc-950 p-2">
                <PlayButton tool={tool} path={result.output_path} title="Audition Morphed Result" />
                <div className="min-w-0 flex-1">
                  <span className="rounded bg-purple-500/20 px-1.5 py-0.5 text-[10px] text-purple-200">NEW MORPHED VARIATION</span>
                  <p className="truncate text-sm">{result.filename}</p>
                  <p className="text-[11px] text-zinc-400">{result.applied_notes}</p>
                </div>
                <button
                  type="button"
                  onClick={() => tool.apply(dup)}
                  className="rounded-lg bg-emerald-500 px-3 py-1.5 text-xs font-semibold text-black"
                >
                  Apply &amp; Replace Duplicate
                </button>
              </div>
            )}
          </div>
        </>
      )}
    </li>
  );
}

export function GroupCard({ tool, group, number }: { tool: DuplicatesToolState; group: DuplicateGroup; number: number }) {
  const o = group.original;
  return (
    <section data-testid="duplicate-group" aria-label={`Group ${number}`} className="space-y-3 rounded-2xl border border-zinc-800 p-4">
      <div className="flex flex-wrap items-center gap-2">
        <span className="rounded-full bg-zinc-800 px-2 py-0.5 text-xs">{number}</span>
        <h3 className="text-sm font-semibold">{groupTitle(group)}</h3>
        <span className="rounded bg-amber-500/20 px-1.5 py-0.5 text-[10px] text-amber-200">{o.category}</span>
        <span className="ml-auto text-xs text-zinc-300">{matchText(group)}</span>
      </div>
      <div className="flex items-center gap-3 rounded-xl border border-zinc-800 bg-zinc-900 p-3">
        <SoundLine sound={o} tag={originalTag(o)}>
          <PlayButton tool={tool} path={o.filepath} title="Audition Original" />
        </SoundLine>
        <div className="text-right text-[11px] text-zinc-400">
          <p>
            {Math.round(o.duration * 1000)}ms • Note: {o.note || '—'}
          </p>
          <p>{Math.round(o.brightness)} Hz</p>
        </div>
      </div>
      <ul className="space-y-2">
        {group.duplicates.map((d) => (
          <Duplicate key={duplicateKey(d)} tool={tool} group={group} dup={d} />
        ))}
      </ul>
    </section>
  );
}
