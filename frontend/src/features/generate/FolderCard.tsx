// Folders to scan this session: typed or chosen, listed without duplicates.
import { FolderOpen, Plus, Trash2, X } from 'lucide-react';
import type { SoundSource } from './useSoundSource';

export function FolderCard({ source }: { source: SoundSource }) {
  const { folders, folderInput, folderMessage, picking } = source;
  return (
    <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" aria-label="Source Directories">
      <p className="flex items-center gap-2 font-semibold text-zinc-100">
        <FolderOpen className="h-4 w-4" aria-hidden="true" />
        {' Source Directories'}
      </p>
      <p className="text-xs text-zinc-400">
        Scan specific folders this session (.wav, .mp3, .aif). Sounds are also saved to the library for next time.
      </p>
      <div className="mt-3 flex gap-2">
        <input
          type="text"
          aria-label="Folder path"
          value={folderInput}
          placeholder="/Path/To/Your/Sample/Folder"
          onChange={(e) => source.setFolderInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') source.addFolder();
          }}
          className="flex-1 rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
        />
        <button type="button" onClick={source.addFolder} className="flex items-center gap-1 rounded-lg border border-zinc-700 px-3 text-sm">
          <Plus className="h-4 w-4" aria-hidden="true" />
          Add
        </button>
        <button
          type="button"
          disabled={picking}
          onClick={() => void source.browseFolder()}
          className="rounded-lg border border-zinc-700 px-3 text-sm disabled:opacity-50"
        >
          {picking ? 'Opening...' : 'Browse'}
        </button>
      </div>
      {folderMessage && (
        <p className="mt-2 text-sm text-amber-300" data-testid="folder-message">
          {folderMessage}
        </p>
      )}
      {folders.length > 0 && (
        <div className="mt-3">
          <ul className="space-y-1">
            {folders.map((f) => (
              <li key={f} className="flex items-center justify-between rounded-lg bg-black/30 px-3 py-1.5 text-sm text-zinc-200">
                <span className="truncate">{f}</span>
                <button
                  type="button"
                  aria-label={`Remove ${f}`}
                  onClick={() => source.removeFolder(f)}
                  className="text-zinc-500 hover:text-red-400"
                >
                  <X className="h-4 w-4" aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
          <button type="button" onClick={source.clearFolders} className="mt-2 flex items-center gap-1 text-xs text-zinc-400">
            <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
            Clear All
          </button>
        </div>
      )}
    </section>
  );
}
