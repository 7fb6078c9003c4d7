// The sound library as a source: its counts, the library toggle, and the
// offline-drive and low-fresh-pool warnings.
import type { LibraryStats } from './requests';

export interface LibraryCardProps {
  stats: LibraryStats | null;
  statsLoading: boolean;
  useLibrary: boolean;
  scanning: boolean;
  onToggle: () => void;
}

export function LibraryCard({ stats, statsLoading, useLibrary, scanning, onToggle }: LibraryCardProps) {
  const total = stats?.total_sounds ?? 0;
  return (
    <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" aria-label="Sound Library">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <p className="flex items-center gap-2 font-semibold text-zinc-100">
          Sound Library
          {useLibrary && <span className="rounded bg-emerald-500/20 px-1.5 text-[10px] font-bold text-emerald-300">Active</span>}
        </p>
        {total > 0 && (
          <button
            type="button"
            disabled={scanning}
            aria-pressed={useLibrary}
            onClick={onToggle}
            className={`rounded-lg px-3 py-1.5 text-sm ${useLibrary ? 'bg-emerald-500 text-black' : 'border border-zinc-700 text-zinc-200'}`}
          >
            {useLibrary ? 'Library Selected ✓' : 'Use Library'}
          </button>
        )}
      </div>
      <div className="mt-2 text-sm text-zinc-400" data-testid="generate-library-text">
        {statsLoading ? (
          <p>{' Checking library…'}</p>
        ) : total > 0 ? (
          <>
            <p>
              {`${total.toLocaleString()} sounds indexed ·`} <span>{`${(stats?.fresh_count ?? 0).toLocaleString()} fresh`}</span>{' '}
              <span>{`/ ${(stats?.recently_used_count ?? 0).toLocaleString()} recently used`}</span>
            </p>
            <p className="text-xs">Anti-repetition is ON — sounds used in the last 3 kits are excluded from the kit pool.</p>
          </>
        ) : (
          <p>No sounds in library yet. Add folders below or via the Library tab.</p>
        )}
        {(stats?.offline_sound_count ?? 0) > 0 && (
          <p className="mt-1 text-amber-300">
            {`${stats!.offline_sound_count.toLocaleString()} sounds are on an offline drive`}
            {stats!.offline_paths.length > 0 ? ` (${stats!.offline_paths.join(', ')})` : ''}
            {"— they'll be skipped during generation. Plug the drive in to use them."}
          </p>
        )}
        {useLibrary && stats !== null && stats.fresh_count < 50 && (
          <p className="mt-1 text-amber-300">
            Fresh pool is low. Go to the <strong>Library</strong> tab and clear usage history to reset all sounds.
          </p>
        )}
      </div>
    </section>
  );
}
