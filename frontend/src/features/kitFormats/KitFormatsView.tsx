// The "Kit formats" view: a kit of up to 128 sounds assembled by hand or read
// back from a kit folder, ordered, auditioned and exported for the chosen
// destination.
import { FolderOpen, Plus } from 'lucide-react';
import { useKitFormat } from './KitFormatContext';
import { MAX_KIT_SOUNDS } from './exportModel';
import { useKitSounds } from './useKitSounds';
import { KitFormatExport } from './KitFormatExport';
import { SoundList } from './SoundList';

export function KitFormatsView({ apiBaseUrl }: { apiBaseUrl: string }) {
  const { setFormatId } = useKitFormat();
  const kit = useKitSounds(apiBaseUrl, setFormatId);
  return (
    <div className="space-y-5" data-testid="kit-formats-view">
      <div>
        <p className="text-[11px] font-bold tracking-[0.25em] text-amber-400">YOUR SOUNDS. YOUR GEAR.</p>
        <h2 className="text-2xl font-bold text-zinc-50">One kit. More places to play.</h2>
        <p className="mt-1 text-sm text-zinc-400">
          Build a kit from your sounds, or open an existing kit folder and choose another destination. Numbered files and a pad
          map keep everything in order.
        </p>
      </div>
      <div className="grid gap-5 lg:grid-cols-2">
        <section className="space-y-3 rounded-2xl border border-zinc-800 bg-zinc-900/40 p-5">
          <label className="block space-y-1 text-xs font-semibold text-zinc-300">
            <span>Kit name</span>
            <input
              value={kit.kitName}
              maxLength={80}
              onChange={(e) => kit.setKitName(e.target.value)}
              className="block w-full rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-1.5 text-sm font-normal text-zinc-100"
            />
          </label>
          <div className="flex items-center justify-between">
            <p className="text-sm font-semibold text-zinc-200">
              Arrange your sounds <span className="text-zinc-500" data-testid="sound-count">{`${kit.sounds.length} / ${MAX_KIT_SOUNDS}`}</span>
            </p>
            <div className="flex gap-2">
              <button
                type="button"
                disabled={kit.busy}
                onClick={() => void kit.add()}
                className="flex items-center gap-1 rounded-lg border border-zinc-700 px-3 py-1 text-xs disabled:opacity-50"
              >
                <Plus className="h-3.5 w-3.5" aria-hidden="true" /> Add sounds
              </button>
              <button
                type="button"
                disabled={kit.busy}
                onClick={() => void kit.chooseFolder()}
                className="flex items-center gap-1 rounded-lg border border-zinc-700 px-3 py-1 text-xs disabled:opacity-50"
              >
                <FolderOpen className="h-3.5 w-3.5" aria-hidden="true" /> Open kit folder
              </button>
            </div>
          </div>
          <details className="text-xs text-zinc-400">
            <summary className="cursor-pointer">Open a folder by path</summary>
            <div className="mt-2 flex gap-2">
              <input
                aria-label="Kit folder path"
                placeholder="Kit folder or sample folder"
                value={kit.folderPath}
                onChange={(e) => kit.setFolderPath(e.target.value)}
                className="min-w-0 flex-1 rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-1.5 text-sm text-zinc-100"
              />
              <button
                type="button"
                disabled={kit.busy}
                onClick={() => void kit.openFolder(kit.folderPath)}
                className="rounded-lg border border-zinc-700 px-3 disabled:opacity-50"
              >
                Open
              </button>
            </div>
          </details>
          {kit.sounds.length === 0 ? (
            <div className="rounded-xl border border-dashed border-zinc-700 p-6 text-center">
              <p className="font-semibold text-zinc-200">Start with a few good sounds.</p>
              <p className="mt-1 text-xs text-zinc-500">
                Add WAV / PCM AIFF sounds or open a generated kit. Use Make a kit or Quick build for automatic sound selection.
              </p>
            </div>
          ) : (
            <SoundList sounds={kit.sounds} onAudition={kit.audition} onMove={kit.move} onRemove={kit.remove} />
          )}
          {kit.error && (
            <p role="alert" className="text-sm text-red-300">
              {kit.error}
            </p>
          )}
        </section>
        <KitFormatExport apiBaseUrl={apiBaseUrl} samplePaths={kit.sounds} kitName={kit.kitName} />
      </div>
    </div>
  );
}
