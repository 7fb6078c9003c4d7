// What the layout checks look for on a page, as one function that runs in the
// page itself: Chromium's tests pass it to page.evaluate, and the desktop
// window's test reads this file and runs the same function in its web view,
// so both look for the same faults the same way. Plain JavaScript with no
// imports, as it is sent to the page as its source text.
// Runs in the page: the problems of what is on screen now, inside `scope`
// (a selector; the whole page when empty). A text box is the union of the
// line boxes of an element's own text. Two boxes of different elements that
// intersect overlap; a box whose middle is under an element that is neither
// its own nor one of its ancestors is drawn over. Text scrolled under the
// frame's sticky or fixed bars is not counted: it is only scrolled past.
export function layoutProblems(scope) {
  const root = scope ? document.querySelector(scope) : document.body;
  if (!root) return [`no ${scope} on the page`];
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const shown = (el) => {
    // Also false inside a closed <details> and other skipped content.
    if (!el.checkVisibility({ contentVisibilityAuto: true, opacityProperty: true, visibilityProperty: true })) return false;
    for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.display === 'none' || s.visibility === 'hidden' || Number(s.opacity) === 0) return false;
      if (e.hidden) return false;
    }
    const r = el.getBoundingClientRect();
    return r.width > 1 && r.height > 1;
  };
  const label = (el) => {
    const t = (el.innerText || el.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 60);
    const id = el.getAttribute('data-testid');
    return `<${el.tagName.toLowerCase()}${id ? ` ${id}` : ''}> "${t}"`;
  };
  // The frame's bars that content scrolls under.
  const bars = [];
  for (const el of document.querySelectorAll('body *')) {
    const p = getComputedStyle(el).position;
    if ((p === 'sticky' || p === 'fixed') && shown(el)) bars.push(el);
  }
  const scrolled = window.scrollY > 0;
  const underBar = (el, r) =>
    bars.some((b) => {
      if (b.contains(el)) return false;
      const q = b.getBoundingClientRect();
      return r.left < q.right && r.right > q.left && r.top < q.bottom && r.bottom > q.top;
    });

  const boxes = [];
  const problems = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const byElement = new Map();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.textContent.trim()) continue;
    const el = n.parentElement;
    if (!el || ['SCRIPT', 'STYLE', 'OPTION', 'TEXTAREA'].includes(el.tagName)) continue;
    // A watermark behind a pad's labels is no text anyone reads.
    if (el.closest('[aria-hidden="true"]')) continue;
    if (!byElement.has(el)) byElement.set(el, []);
    byElement.get(el).push(n);
  }
  // The part of a box its scrolling or clipping ancestors let through.
  const visiblePart = (el, r) => {
    let { left, top, right, bottom } = r;
    for (let e = el; e && e !== document.documentElement; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const q = e.getBoundingClientRect();
      left = Math.max(left, q.left);
      top = Math.max(top, q.top);
      right = Math.min(right, q.right);
      bottom = Math.min(bottom, q.bottom);
    }
    return right - left > 0.5 && bottom - top > 0.5 ? new DOMRect(left, top, right - left, bottom - top) : null;
  };
  for (const [el, nodes] of byElement) {
    if (!shown(el)) continue;
    const range = document.createRange();
    const rects = [];
    for (const n of nodes) {
      range.selectNodeContents(n);
      for (const r of range.getClientRects()) {
        const part = r.width > 0.5 && r.height > 0.5 ? visiblePart(el, r) : null;
        if (part) rects.push(part);
      }
    }
    const inView = rects.filter((r) => r.top >= 0 && r.bottom <= vh && r.left >= 0 && r.right <= vw);
    if (inView.length === 0) continue;
    if (scrolled && inView.some((r) => underBar(el, r))) continue;
    boxes.push({ el, rects: inView });
  }

  // Text over text.
  const related = (a, b) => a.contains(b) || b.contains(a);
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i];
      const b = boxes[j];
      if (related(a.el, b.el)) continue;
      const hit = a.rects.some((p) =>
        b.rects.some((q) => Math.min(p.right, q.right) - Math.max(p.left, q.left) > 2 && Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top) > 2),
      );
      if (hit) problems.push(`overlap: ${label(a.el)} and ${label(b.el)}`);
    }
  }
  // Text under something else.
  for (const { el, rects } of boxes) {
    for (const r of rects) {
      const x = (r.left + r.right) / 2;
      const y = (r.top + r.bottom) / 2;
      const top = document.elementFromPoint(x, y);
      if (!top || top === el || el.contains(top) || top.contains(el)) continue;
      problems.push(`covered: ${label(el)} under ${label(top)}`);
      break;
    }
  }
  // Labels cut off: content wider than a box that hides its overflow.
  for (const el of root.querySelectorAll('*')) {
    if (['INPUT', 'SELECT', 'TEXTAREA', 'svg', 'IMG', 'CANVAS'].includes(el.tagName)) continue;
    if (!(el.innerText || '').trim() || !shown(el)) continue;
    const s = getComputedStyle(el);
    if (s.overflowX !== 'hidden' && s.overflowX !== 'clip' && s.textOverflow !== 'ellipsis') continue;
    if (s.position === 'absolute' && s.clip !== 'auto') continue; // read by screen readers only
    if (el.scrollWidth > el.clientWidth + 1) problems.push(`clipped: ${label(el)} (${el.scrollWidth} > ${el.clientWidth})`);
  }
  return [...new Set(problems)];
}
