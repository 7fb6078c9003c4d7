// One pressable card of a row of choices: a title and its explanation.
export function ChoiceCard(props: { pressed: boolean; title: string; text: string; onChoose: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={props.pressed}
      onClick={props.onChoose}
      className={`rounded-lg border p-3 text-left ${props.pressed ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700'}`}
    >
      <span className="block text-sm font-semibold text-zinc-100">{props.title}</span>
      <span className="block text-xs text-zinc-400">{props.text}</span>
    </button>
  );
}
