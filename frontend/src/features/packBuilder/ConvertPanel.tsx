// Convert mode: the source and destination folders with the conversion
// options on the left, the kits found and the build's progress on the right.
import { FolderOpen, Layers, ListChecks, Loader2 } from 'lucide-react';
import { useId, type ReactNode } from 'react';
import { kitRowLine, kitsDetected } from './model';
import type { PackBuilder } from './usePackBuilder';
import { ProgressPanel } from './ProgressPanel';
import { WholeWords } from '../../ui/WholeWords';

const button =
  'flex items-center gap-1 whitespace-nowrap rounded-lg border border-zinc-700 bg-zinc-800 px-3 py-1.5 text-xs font-semibold text-zinc-100 hover:bg-zinc-700 disabled:opacity-50';
const field = 'w-full rounded-lg border border-zinc-700 bg-zinc-900 px-3 py-1.5 text-sm text-zinc-100';
const panel = 'rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5';

// A switch named by its title alone; the note under it describes it.
function Switch({ label, checked, onChange, children }: { label: string; checked: boolean; onChange: (v: boolean) => void; children?: ReactNode }) {
  const id = useId();
  return (
    <label className="flex items-start gap-3 rounded-xl border border-zinc-800 p-3 text-xs text-zinc-300">
      <input
        type="checkbox"
        role="switch"
        className="mt-0.5"
        aria-labelledby={`${id}-title`}
        aria-describedby={children ? `${id}-note` : undefined}
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className="space-y-1">
        <span id={`${id}-title`} className="block font-semibold text-zinc-100">
          <WholeWords text={label} />
        </span>
        {children && <span id={`${id}-note`}>{children}</span>}
      </span>
    </label>
  );
}

interface FolderFieldProps {
  id: string;
  label: string;
  aside: ReactNode;
  placeholder: string;
  value: string;
  onChange: (text: string) => void;
  onBrowse: () => void;
}

function FolderField({ id, label, aside, placeholder, value, onChange, onBrowse }: FolderFieldProps) {
  return (
    <div>
      <div className="mb-1 flex items-center justify-between text-xs text-zinc-400">
        <label htmlFor={id}>{label}</label>
        {aside}
      </div>
      <div className="flex gap-2">
        <input id={id} className={field} placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
        <button type="button" className={button} data-testid={`browse-${id.replace('builder-', '')}`} onClick={onBrowse}>
          <FolderOpen className="h-3.5 w-3.5" aria-hidden="true" /> Browse
        </button>
      </div>
    </div>
  );
}

function Folders({ b }: { b: PackBuilder }) {
  return (
    <section className={`${panel} space-y-4`}>
      <h3 className="text-sm font-semibold text-zinc-100">Source &amp; Destination</h3>
      <FolderField
        id="builder-source"
        label="Source Kits Folder (Contains 1 or more kits)"
        aside={b.scanResult && <span className="font-semibold text-emerald-300">{kitsDetected(b.scanResult.total)}</span>}
        placeholder="/Path/To/Kits_Folder"
        value={b.source}
        onChange={b.typeSource}
        onBrowse={() => void b.pickSource()}
      />
      <FolderField
        id="builder-target"
        label="Destination Expansions Folder"
        aside={<span className="rounded bg-zinc-800 px-1.5 text-[10px]">MPC Expansion Library</span>}
        placeholder={b.words.outputRoot || '~/Music/MPC/Expansions'}
        value={b.target}
        onChange={b.setTarget}
        onBrowse={() => void b.pickTarget()}
      />
      <label className="block text-xs text-zinc-400">
        Expansion Manufacturer / Vendor (Sets reverse-DNS identifier)
        <input
          className={`${field} mt-1`}
          placeholder="Quillfen, Custom, BeatMaker, etc."
          value={b.manufacturer}
          onChange={(e) => b.setManufacturer(e.target.value)}
        />
      </label>
    </section>
  );
}

function Options({ b }: { b: PackBuilder }) {
  return (
    <section className={`${panel} space-y-3`}>
      <h3 className="text-sm font-semibold text-zinc-100">Conversion &amp; Classification Options</h3>
      <Switch label="MPC Browser Naming (Category-Type-Name)" checked={b.browserNaming} onChange={b.setBrowserNaming}>
        <span className="ml-1 inline-block rounded bg-emerald-500/15 px-1.5 text-[10px] font-bold text-emerald-300">Recommended</span>
        <span className="block text-zinc-400">
          Names presets in the MPC browser hierarchy (<code>Kit-Drums-Boom.xtd</code>, <code>Inst-Keys-Rhodes.xty</code>) and
          re-links their paired <code>_[TrackData]</code> folders.
        </span>
      </Switch>
      <Switch label="Themed Expansion Names by Meaning" checked={b.themedNaming} onChange={b.setThemedNaming}>
        <span className="block text-zinc-400">
          Name kits using curated, meaningful name themes (Gift of God, Strength, Light, Wisdom, Nature, Royalty, Peace)
          instead of raw folder names.
        </span>
      </Switch>
      {b.themedNaming && (
        <div className="space-y-2 pl-6 text-xs text-zinc-400">
          <label htmlFor="builder-theme">Theme keyword or select from presets:</label>
          <div className="flex gap-2">
            <input
              id="builder-theme"
              className={field}
              placeholder="e.g. Blessing, Strength, Light, Nature, Royalty"
              value={b.theme}
              onChange={(e) => b.setTheme(e.target.value)}
            />
            <select
              aria-label="Choose Theme..."
              className={field}
              value=""
              onChange={(e) => {
                if (e.target.value) b.setTheme(e.target.value);
              }}
            >
              <option value="">Choose Theme...</option>
              {b.themes.map((t) => (
                <option key={t.id} value={t.label}>
                  {t.label}
                </option>
              ))}
            </select>
          </div>
        </div>
      )}
      <div className="rounded-xl border border-sky-800/40 bg-sky-500/5 p-3 text-xs text-zinc-300">
        <p className="font-semibold text-sky-200">Clean MPC Live 3 Standalone Output (Only Necessary Files)</p>
        <p>
          Writes: <code>Expansion.xml</code>, a single cover image, <code>.xtd</code> and <code>_[TrackData]</code>.
        </p>
        <p className="text-zinc-400">
          Not produced: <code>README.txt</code>, <code>Pack Info.html</code>, <code>Artwork Prompt.txt</code>,{' '}
          <code>Instructions.md</code>, <code>[Previews]</code> and duplicate images.
        </p>
      </div>
      <Switch label="Overwrite existing expansion folders in destination" checked={b.overwrite} onChange={b.setOverwrite} />
      <button
        type="button"
        disabled={!b.canConvert}
        onClick={() => void b.convert()}
        className="flex w-full items-center justify-center gap-2 rounded-xl bg-emerald-600 px-4 py-2.5 text-sm font-bold text-white hover:bg-emerald-500 disabled:opacity-50"
      >
        {b.running && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
        {b.running ? 'Converting Expansions...' : 'Convert All Kits to Official MPC Expansions'}
      </button>
    </section>
  );
}

function DetectedKits({ b }: { b: PackBuilder }) {
  const r = b.scanResult;
  return (
    <section className={panel} data-testid="detected-kits">
      <div className="mb-2 flex items-center gap-2">
        <ListChecks className="h-4 w-4 text-emerald-400" aria-hidden="true" />
        <h3 className="text-sm font-semibold text-zinc-100"> Detected Kits ({r?.total ?? 0})</h3>
        {b.scanning && (
          <span className="flex items-center gap-1 text-xs text-zinc-400">
            <Loader2 className="h-3 w-3 animate-spin" aria-hidden="true" /> Scanning...
          </span>
        )}
      </div>
      {r ? (
        <>
          {r.bundle_artwork && (
            <p className="mb-2 text-xs text-emerald-300">
              Bundle Artwork Found: {r.bundle_artwork} (will be inherited by packs lacking covers)
            </p>
          )}
          <ul className="max-h-72 space-y-1.5 overflow-y-auto">
            {r.kits.map((k, i) => (
              <li key={`${k.name}-${i}`} data-testid="kit-row" className="flex items-center justify-between rounded-lg border border-zinc-800 px-3 py-2 text-xs">
                <span>
                  <span className="block font-semibold text-zinc-100">{k.name}</span>
                  <span className="text-zinc-400">{kitRowLine(k)}</span>
                </span>
                <span className="text-zinc-500">Kit #{i + 1}</span>
              </li>
            ))}
          </ul>
        </>
      ) : (
        <div className="py-6 text-center text-xs text-zinc-400">
          <Layers className="mx-auto mb-2 h-5 w-5" aria-hidden="true" />
          <p className="font-semibold text-zinc-300">No source folder scanned yet.</p>
          <p>Select a folder containing drum kits or sample packs to inspect contents.</p>
        </div>
      )}
    </section>
  );
}

export function ConvertPanel({ b }: { b: PackBuilder }) {
  return (
    <div className="grid gap-5 lg:grid-cols-2">
      <div className="space-y-5">
        <Folders b={b} />
        <Options b={b} />
      </div>
      <div className="space-y-5">
        <DetectedKits b={b} />
        <ProgressPanel b={b} />
      </div>
    </div>
  );
}
