/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
    // the shell's configuration lives beside the engine's sources
    fs: { allow: ['..'] },
  },
  preview: { host: '127.0.0.1', port: 5173, strictPort: true },
  build: {
    outDir: process.env.TESSALOOP_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    // every image is a file of its own: the shell's page policy admits data: images,
    // but files keep the asset table readable
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
  },
  test: {
    environment: 'jsdom',
    include: ['test/**/*.test.{ts,tsx}'],
    setupFiles: ['test/setup.ts'],
    restoreMocks: true,
    // A test waits on rendering and fake replies, never on the clock: a
    // machine busy with builds can take many seconds for one, which is no
    // fault of the view. test/setup.ts gives every findBy and waitFor the
    // same generous limit; a test that reaches either has hung.
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
