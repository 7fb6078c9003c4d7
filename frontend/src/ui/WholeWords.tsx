// A short label (a tag, a chip) that may wrap only between its words: a
// hyphenated word such as "Mid-Range" stays on one line, where the browser
// would otherwise break it after the hyphen. Copying copies the text unchanged.
import { Fragment } from 'react';

export function WholeWords({ text }: { text: string }) {
  return (
    <>
      {text.split(/(\s+)/).map((part, i) =>
        /^\s*$/.test(part) ? (
          <Fragment key={i}>{part}</Fragment>
        ) : (
          <span key={i} className="whitespace-nowrap">
            {part}
          </span>
        ),
      )}
    </>
  );
}
