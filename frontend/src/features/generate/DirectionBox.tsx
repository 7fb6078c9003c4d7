// The free-text kit direction with its suggestion chips (a chip replaces the text).
import { DIRECTION_CHIPS, type KitType } from './choices';

export function DirectionBox(props: { direction: string; kitType: KitType; onChange: (text: string) => void }) {
  return (
    <div className="rounded-xl border border-zinc-800 p-4">
      <label htmlFor="kit-direction" className="block text-sm font-semibold text-zinc-100">
        {' Your kit direction'}
      </label>
      <p className="text-xs text-zinc-400">Describe the feel, texture and space you want your drums to have.</p>
      <textarea
        id="kit-direction"
        rows={4}
        value={props.direction}
        placeholder="e.g. Grimy 90s Boom Bap with dusty vinyl kicks and soulful percussion..."
        onChange={(e) => props.onChange(e.target.value)}
        className="mt-2 w-full rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
      />
      <div className="mt-2 flex flex-wrap gap-2">
        {DIRECTION_CHIPS[props.kitType].map((chip) => (
          <button
            key={chip}
            type="button"
            onClick={() => props.onChange(chip)}
            className="rounded-full border border-zinc-700 px-3 py-1 text-xs text-zinc-300 hover:border-amber-500/60"
          >
            {chip}
          </button>
        ))}
      </div>
    </div>
  );
}
