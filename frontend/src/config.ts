// Where the engine answers. Fixed for the app; a test build may point it at
// another loopback port through VITE_ENGINE_BASE_URL.
const override = (import.meta.env?.VITE_ENGINE_BASE_URL as string | undefined) ?? '';

export const ENGINE_BASE_URL: string = override !== '' ? override.replace(/\/+$/, '') : 'http://127.0.0.1:8001';
