// One labelled checkbox with its explanation.
export function OptionBox(props: {
  label: string;
  text: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
}) {
  const disabled = props.disabled ?? false;
  return (
    <label className={`flex items-start gap-3 rounded-xl border border-zinc-800 p-4 ${disabled ? 'opacity-50' : ''}`}>
      <input
        type="checkbox"
        className="mt-1"
        checked={props.checked}
        disabled={disabled}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span>
        <span className="block text-sm font-semibold text-zinc-100">{props.label}</span>
        <span className="block text-xs text-zinc-400">{props.text}</span>
      </span>
    </label>
  );
}
