// A short label (a tag, a chip, a title) that may wrap only between its words:
// a hyphenated word such as "Mid-Range" is kept on one line, where the browser
// would otherwise break it after the hyphen. Other words stay plain text.
// Copying copies the text unchanged.
import { Fragment } from 'react';

export function WholeWords({ text }: { text: string }) {
  return (
    <>
      {text.split(/(\S*-\S*)/).map((part, i) =>
        i % 2 === 1 ? (
          <span key={i} className="whitespace-nowrap">
            {part}
          </span>
        ) : (
          part && <Fragment key={i}>{part}</Fragment>
        ),
      )}
    </>
  );
}
