// The collapsible "Pad layout & kit type" section: kit mode and kit type.
import { useState } from 'react';
import { ChoiceCard } from './ChoiceCard';
import { KIT_MODE_CHOICES, KIT_TYPE_CHOICES, type KitType } from './choices';

export function KitShapeSection(props: {
  kitMode: string;
  kitType: KitType;
  onKitMode: (mode: string) => void;
  onKitType: (type: KitType) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <div className="rounded-xl border border-zinc-800">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center justify-between p-4 text-left"
      >
        <span className="text-sm font-semibold text-zinc-100">{'Pad layout & kit type '}</span>
        <span className="text-xs text-zinc-500">16 pads by default · more options</span>
      </button>
      {open && (
        <div className="space-y-4 border-t border-zinc-800 p-4">
          <p className="flex items-center gap-2 text-sm font-semibold text-zinc-200">
            MPC OS 3.10 Architecture Target
            <span className="rounded bg-sky-500/20 px-1.5 text-[10px] font-bold text-sky-300">Native 3.10 Format</span>
          </p>
          <div className="grid gap-2 md:grid-cols-3">
            {KIT_MODE_CHOICES.map((m) => (
              <ChoiceCard key={m.mode} pressed={props.kitMode === m.mode} title={m.label} text={m.text} onChoose={() => props.onKitMode(m.mode)} />
            ))}
          </div>
          <div className="grid gap-2 md:grid-cols-2">
            {KIT_TYPE_CHOICES.map(([type, title, text]) => (
              <ChoiceCard key={type} pressed={props.kitType === type} title={title} text={text} onChoose={() => props.onKitType(type)} />
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
