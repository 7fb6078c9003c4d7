// A file name shown in a narrow box: it may wrap after "_", "-" or "." as a
// sentence wraps at its spaces, so "FX_Sweep_Down_02" becomes two readable
// lines instead of being cut. Copying the text copies the name unchanged.
import { Fragment } from 'react';

export function BreakableName({ name }: { name: string }) {
  const parts = name.split(/(?<=[_\-.])/);
  return (
    <>
      {parts.map((part, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          {part}
        </Fragment>
      ))}
    </>
  );
}
