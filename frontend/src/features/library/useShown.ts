// The frame keeps every view mounted and hides the inactive ones; a view that
// shows library data reads it again whenever it is shown again. Being visible
// at mount is no showing: the view's own first read covers it.
import { useEffect, useRef, useState, type RefObject } from 'react';

export function useShown(ref: RefObject<HTMLElement | null>, onShown: () => void) {
  const callback = useRef(onShown);
  callback.current = onShown;
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    let visible: boolean | null = null;
    const observer = new IntersectionObserver((entries) => {
      const now = entries.some((e) => e.isIntersecting || e.boundingClientRect.height > 0);
      if (now && visible === false) callback.current();
      visible = now;
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
}

// Whether the element is on screen now. Without an observer (as in component
// tests) an element counts as shown.
export function useVisible(ref: RefObject<HTMLElement | null>): boolean {
  const [visible, setVisible] = useState(typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      setVisible(entries.some((e) => e.isIntersecting || e.boundingClientRect.height > 0));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return visible;
}
