// The three steps of the generate view; a step is lit once reached. Not clickable.
import { STEPS } from './choices';

export function StepHeader({ step }: { step: number }) {
  return (
    <ol className="flex flex-wrap items-center gap-4" aria-label="Steps">
      {STEPS.map((name, i) => (
        <li
          key={name}
          aria-current={step === i + 1 ? 'step' : undefined}
          className={`flex items-center gap-2 text-sm ${i + 1 <= step ? 'text-amber-300' : 'text-zinc-500'}`}
        >
          <span
            className={`flex h-6 w-6 items-center justify-center rounded-full border text-xs font-bold ${
              i + 1 <= step ? 'border-amber-400 bg-amber-500/20' : 'border-zinc-700'
            }`}
          >
            {i + 1}
          </span>
          {name}
        </li>
      ))}
    </ol>
  );
}
