import '@testing-library/jest-dom/vitest';
import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// Every findBy* and waitFor waits this long for its element or its condition
// (the default of one second is too short beside a full CPU load). No test
// passes its own limit: the slowest machine sets the one limit for all.
configure({ asyncUtilTimeout: 30_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
});

// jsdom does not scroll; the frame scrolls to the top on every view change.
window.scrollTo = () => undefined;
