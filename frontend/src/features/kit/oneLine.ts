// A name drawn on one line: cut with an ellipsis where it does not fit, the
// whole name on hover. Spread onto the element that holds the name; its
// parent may be a flex row, hence min-w-0.
export function oneLine(text: string, className = ''): { title: string; className: string } {
  return { title: text, className: `block min-w-0 truncate ${className}`.trim() };
}
