// Batch mode: a whole pack of new kits under one title, in one style.
import { Loader2 } from 'lucide-react';
import { batchResultLines, KIT_COUNTS, LOW_END_ANCHORS, PACK_PROFILES } from './model';
import type { PackBuilder } from './usePackBuilder';

const field = 'w-full rounded-lg border border-zinc-700 bg-zinc-900 px-3 py-1.5 text-sm text-zinc-100';

export function BatchPanel({ b }: { b: PackBuilder }) {
  const result = b.batchResult;
  return (
    <section className="space-y-4 rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="batch-panel">
      <div className="flex flex-wrap items-start gap-2">
        <div className="flex-1">
          <h3 className="text-base font-semibold text-zinc-100">Multi-Kit Batch Producer</h3>
          <p className="text-xs text-zinc-400">
            Generate 4, 8, or 16 complementary drum kits at once with cohesive sonic styling, 4-layer cycle round-robin,
            and strict sub mono guard.
          </p>
        </div>
        <span className="rounded-full bg-amber-500/15 px-3 py-1 text-xs font-bold text-amber-300">1-Click Full Pack</span>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        <div>
          <label className="block text-xs text-zinc-400">
            Expansion Pack Title
            <input
              className={`${field} mt-1`}
              placeholder="e.g. Tovrim Legends, Trap Odyssey, Midnight Session"
              value={b.packTitle}
              onChange={(e) => b.setPackTitle(e.target.value)}
            />
          </label>
          <p className="mt-1 text-[11px] text-zinc-500">
            &ldquo;Tovrim Legends&rdquo; is only an example title: name the pack for what it holds.
          </p>
        </div>
        <div className="text-xs text-zinc-400">
          <p id="kit-count-label">Kit Count in Pack</p>
          <div className="mt-1 grid grid-cols-3 gap-2" role="radiogroup" aria-labelledby="kit-count-label">
            {KIT_COUNTS.map((k) => (
              <button
                key={k.count}
                type="button"
                role="radio"
                aria-checked={b.kitCount === k.count}
                onClick={() => b.setKitCount(k.count)}
                className={`rounded-lg border px-2 py-1.5 text-center ${
                  b.kitCount === k.count ? 'border-amber-500 bg-amber-500/10 text-amber-200' : 'border-zinc-700 text-zinc-300'
                }`}
              >
                <span className="block text-sm font-semibold">{k.label}</span>
                <span className="block text-[10px]">{k.caption}</span>
              </button>
            ))}
          </div>
        </div>
        <label className="block text-xs text-zinc-400">
          Pack Musical Profile
          <select className={`${field} mt-1`} value={b.packProfile} onChange={(e) => b.setPackProfile(e.target.value)}>
            {PACK_PROFILES.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
        <label className="block text-xs text-zinc-400">
          Kick &amp; Sub Low-End Anchor
          <select className={`${field} mt-1`} value={b.lowEnd} onChange={(e) => b.setLowEnd(e.target.value)}>
            {LOW_END_ANCHORS.map((a) => (
              <option key={a.id} value={a.id}>
                {a.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <button
        type="button"
        disabled={!b.canProduce}
        onClick={() => void b.produce()}
        className="flex w-full items-center justify-center gap-2 rounded-xl bg-amber-600 px-4 py-2.5 text-sm font-bold text-white hover:bg-amber-500 disabled:opacity-50"
      >
        {b.batchRunning && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
        {b.batchRunning
          ? `Batch Producing ${b.kitCount} Complementary Kits...`
          : `⚡ Batch Produce ${b.kitCount}-Kit Expansion Pack`}
      </button>
      {result && (
        <div
          role={result.status === 'error' ? 'alert' : 'status'}
          data-testid="batch-result"
          className={`rounded-xl border p-3 text-xs ${
            result.status === 'success' ? 'border-emerald-700/50 text-emerald-200' : 'border-red-700/50 text-red-200'
          }`}
        >
          {batchResultLines(result).map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
    </section>
  );
}
