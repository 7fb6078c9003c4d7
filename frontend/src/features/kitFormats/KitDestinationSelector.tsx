// The application-wide choice of where kits go, shown above the views.
import { KIT_FORMAT_CATALOG, KIT_FORMAT_GROUPS } from './catalog';
import { destinationHint } from './exportModel';
import { useKitFormat } from './KitFormatContext';

export function KitDestinationSelector() {
  const { formatId, format, setFormatId } = useKitFormat();
  return (
    <section className="flex flex-wrap items-center gap-3 rounded-2xl border border-zinc-800 bg-zinc-900/40 px-5 py-3 text-sm">
      <label htmlFor="kit-destination" className="font-semibold text-zinc-200">
        Kit destination
      </label>
      <select
        id="kit-destination"
        aria-label="Kit destination"
        value={formatId}
        onChange={(e) => setFormatId(e.target.value)}
        className="rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-1.5 text-zinc-100"
      >
        {KIT_FORMAT_GROUPS.map((group) => (
          <optgroup key={group} label={group}>
            {KIT_FORMAT_CATALOG.filter((f) => f.group === group).map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
          </optgroup>
        ))}
      </select>
      <span className="rounded-full border border-amber-500/40 px-2 py-0.5 text-xs text-amber-300" data-testid="destination-delivery">
        {format.delivery}
      </span>
      <span className="text-xs text-zinc-400">{destinationHint(format)}</span>
    </section>
  );
}
