// Only the reply to the latest request applies: a late older reply could show
// counts from before a wipe, or another file's analysis.
import { useCallback, useRef } from 'react';

export function useLatest() {
  const last = useRef(0);
  // A ticket for a new request, and the test whether it is still the latest.
  return useCallback(() => {
    const ticket = ++last.current;
    return () => ticket === last.current;
  }, []);
}
