// Step 1's reminder that a generated kit is held, with the way back to it.
export function ActiveKitBanner(props: { kitName: string; padCount: number; chip: string; onReturn: () => void }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 rounded-2xl border border-amber-500/40 bg-amber-500/10 p-4">
      <div>
        <p className="font-semibold text-zinc-100">
          {`Active Kit Ready: ${props.kitName}`}{' '}
          <span className="ml-2 rounded-full bg-amber-500/20 px-2 py-0.5 text-xs text-amber-200">
            {`${props.padCount} pads • ${props.chip}`}
          </span>
        </p>
        <p className="text-sm text-zinc-400">
          Your generated kit is preserved and ready in Step 3. Return to audition pads, polish samples, or package into
          an expansion.
        </p>
      </div>
      <button type="button" onClick={props.onReturn} className="rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black">
        {' Return to Kit (Step 3) →'}
      </button>
    </div>
  );
}
