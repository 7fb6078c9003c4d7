// Step 1: where the sounds come from and how the kit is shaped.
import type { KitSettingsControls } from './useKitSettings';
import type { SoundSource } from './useSoundSource';
import { FolderCard } from './FolderCard';
import { KitOptions } from './KitOptions';
import { LibraryCard } from './LibraryCard';

export function SourceStep(props: {
  source: SoundSource;
  controls: KitSettingsControls;
  direction: string;
  onDirection: (text: string) => void;
  onContinue: (run: () => Promise<boolean>) => void;
}) {
  const { source } = props;
  const total = source.stats?.total_sounds ?? 0;
  return (
    <>
      <LibraryCard
        stats={source.stats}
        statsLoading={source.statsLoading}
        useLibrary={source.useLibrary}
        scanning={source.scanning}
        onToggle={source.toggleLibrary}
      />
      <p className="text-center text-xs uppercase tracking-widest text-zinc-500">or scan a folder</p>
      <FolderCard source={source} />
      <KitOptions controls={props.controls} direction={props.direction} onDirection={props.onDirection} />
      <div className="flex justify-end">
        {source.useLibrary ? (
          <button
            type="button"
            disabled={source.scanning || total === 0}
            onClick={() => props.onContinue(source.continueWithLibrary)}
            className="rounded-xl bg-amber-500 px-6 py-3 font-bold text-black disabled:opacity-40"
          >
            {source.scanning ? 'Loading Library...' : 'Continue with Library'}
          </button>
        ) : (
          <button
            type="button"
            disabled={source.scanning || source.folders.length === 0}
            onClick={() => props.onContinue(source.scanFolders)}
            className="rounded-xl bg-amber-500 px-6 py-3 font-bold text-black disabled:opacity-40"
          >
            {source.scanning ? 'Analyzing Audio...' : 'Scan Folder & Continue'}
          </button>
        )}
      </div>
    </>
  );
}
