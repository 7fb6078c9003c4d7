// How the curator filters and trims sounds before the kit is built.
import { ChoiceCard } from './ChoiceCard';
import { CURATION_CHOICES, type CurationChoice, type CurationMode } from './choices';

export function CurationCard(props: { mode: CurationMode; onChoose: (choice: CurationChoice) => void }) {
  return (
    <div className="rounded-xl border border-zinc-800 p-4">
      <p className="flex flex-wrap items-center gap-2 text-sm font-semibold text-zinc-100">
        Sample Curation &amp; Length Mode
        <span className="rounded bg-emerald-500/15 px-1.5 text-[10px] font-bold text-emerald-300">
          Pre-Pad Anti-Clash &amp; Tail Trim Active
        </span>
      </p>
      <p className="text-xs text-zinc-400">
        Choose how the curation filters and trims samples before building the kit so pads never load unwanted long
        samples or clashing instruments.
      </p>
      <div className="mt-3 grid gap-2 md:grid-cols-3">
        {CURATION_CHOICES.map((c) => (
          <ChoiceCard key={c.mode} pressed={props.mode === c.mode} title={c.label} text={c.text} onChoose={() => props.onChoose(c)} />
        ))}
      </div>
    </div>
  );
}
