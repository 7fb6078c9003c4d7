import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { AppFrame } from '../src/AppFrame';
import { NoticeHost } from '../src/ui/NoticeHost';
import { resetNoticeCenterForTests } from '../src/ui/notices';

type Route = (body: Record<string, unknown>) => Response | Promise<Response>;

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

// A stand-in for the engine's two frame routes. `models` maps a probed base
// URL to its reply; a URL without an entry answers an error.
function engine(opts: { bootId?: string; models?: Record<string, Route>; down?: boolean }) {
  const calls: { path: string; body?: Record<string, unknown> }[] = [];
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    const body = init?.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : undefined;
    calls.push({ path: url.pathname, body });
    if (opts.down) throw new TypeError('Failed to fetch');
    if (url.pathname === '/api/session/boot-id') return json({ status: 'success', boot_id: opts.bootId ?? 'boot_1' });
    if (url.pathname === '/api/models') {
      const route = opts.models?.[String(body?.base_url)];
      return route ? route(body!) : json({ status: 'error', message: 'Cannot reach the model server.' });
    }
    return json({ status: 'error', message: 'no route' }, 404);
  }) as unknown as typeof fetch;
  return calls;
}

const sessionKit = {
  kit_name: 'Night Drive',
  output_dir: '/home/me/Kits/Night Drive',
  vibe: 'Dark trap',
  selected_samples: [{ filepath: '/s/kick.wav' }, { filepath: '/s/snare.wav' }],
  quadrant_samples: [],
};

type Page = typeof globalThis & { __TESSALOOP_DESKTOP__?: boolean; __TESSALOOP_SHELL__?: unknown };

beforeEach(() => {
  resetNoticeCenterForTests();
});

afterEach(() => {
  delete (globalThis as Page).__TESSALOOP_DESKTOP__;
  delete (globalThis as Page).__TESSALOOP_SHELL__;
});

const renderStudio = () =>
  render(
    <>
      <AppFrame />
      <NoticeHost />
    </>,
  );

const openSettings = () => fireEvent.click(screen.getByRole('switch', { name: 'Studio settings' }));

describe('boot sequence', () => {
  it('without an engine: renders, says "AI setup", raises no notice and resumes the session kit', async () => {
    sessionStorage.setItem('mpc_active_kit_session', JSON.stringify(sessionKit));
    sessionStorage.setItem('mpc_session_boot_id', 'boot_old');
    localStorage.setItem('mpc_active_kit_session', '{"left":"over"}');
    const calls = engine({ down: true });
    renderStudio();
    // the sidebar's entry; the views show the kit name too
    const nav = screen.getByRole('navigation', { name: 'Studio' });
    expect(await within(nav).findByText('Night Drive')).toBeInTheDocument();
    expect(screen.getByText('Kit: Night Drive (2 pads)')).toBeInTheDocument();
    await waitFor(() => expect(calls.filter((c) => c.path === '/api/models')).toHaveLength(2));
    expect(screen.getByText('AI setup')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(localStorage.getItem('mpc_active_kit_session')).toBeNull();
    expect(sessionStorage.getItem('mpc_session_boot_id')).toBe('boot_old');
  });

  it('same boot id: the session kit is resumed', async () => {
    sessionStorage.setItem('mpc_active_kit_session', JSON.stringify(sessionKit));
    sessionStorage.setItem('mpc_session_boot_id', 'boot_7');
    engine({ bootId: 'boot_7' });
    renderStudio();
    expect(await screen.findByTitle('Return to your generated drum kit in Step 3')).toBeInTheDocument();
  });

  it('changed boot id: the session kit is removed and the new id stored', async () => {
    sessionStorage.setItem('mpc_active_kit_session', JSON.stringify(sessionKit));
    sessionStorage.setItem('mpc_session_boot_id', 'boot_7');
    engine({ bootId: 'boot_8' });
    renderStudio();
    await waitFor(() => expect(sessionStorage.getItem('mpc_session_boot_id')).toBe('boot_8'));
    expect(sessionStorage.getItem('mpc_active_kit_session')).toBeNull();
    // the frame drops the kit (a generate view that restored it at mount keeps its copy in memory),
    // in the render after the boot answer, which may come after the stored id
    await waitFor(() => expect(within(screen.getByRole('navigation', { name: 'Studio' })).queryByText('Night Drive')).toBeNull());
    expect(screen.queryByText('Kit: Night Drive (2 pads)')).toBeNull();
  });

  it('a session kit without samples, or unreadable, is not resumed', async () => {
    sessionStorage.setItem('mpc_active_kit_session', '{broken');
    engine({});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    renderStudio();
    await waitFor(() => expect(warn).toHaveBeenCalledWith('App session restore non-fatal:', expect.anything()));
    expect(screen.queryByText('Active Kit • Step 3')).toBeNull();
  });
});

describe('language-model detection', () => {
  it('Ollama without the default model: the first model is chosen', async () => {
    engine({ models: { 'http://localhost:11434/v1': () => json({ status: 'success', models: ['qwen3:8b', 'phi4'] }) } });
    renderStudio();
    expect(await screen.findByText('AI connected')).toBeInTheDocument();
    openSettings();
    expect(screen.getByText('Connected to Ollama! Found 2 models.')).toBeInTheDocument();
    expect(screen.getByLabelText('Select Model')).toHaveValue('qwen3:8b');
  });

  it('only port 1234 answers: the base URL switches to it', async () => {
    engine({ models: { 'http://localhost:1234/v1': () => json({ status: 'success', models: ['mistral-7b'] }) } });
    renderStudio();
    expect(await screen.findByText('AI connected')).toBeInTheDocument();
    openSettings();
    expect(screen.getByLabelText('Local LLM API Base URL')).toHaveValue('http://localhost:1234/v1');
    expect(screen.getByText('Connected to LM Studio! Found 1 models.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'LM Studio (1234)' })).toHaveAttribute('aria-pressed', 'true');
  });

  it('an empty list is ignored by detection; a manual test reports 0 and keeps a text field', async () => {
    const calls = engine({ models: { 'http://localhost:11434/v1': () => json({ status: 'success', models: [] }) } });
    renderStudio();
    await waitFor(() => expect(calls.filter((c) => c.path === '/api/models')).toHaveLength(2));
    expect(screen.getByText('AI setup')).toBeInTheDocument();
    openSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Test' }));
    expect(await screen.findByText('Connected! Found 0 model(s).')).toBeInTheDocument();
    expect(screen.getByPlaceholderText('e.g. llama3:latest')).toHaveValue('llama3:latest');
  });

  it.each([
    ['an HTTP failure', () => new Response('x', { status: 502 }), 'Backend error (502). Ensure native engine is running.'],
    ['an error reply', () => json({ status: 'error', message: 'Model server refused.' }), 'Model server refused.'],
    ['an error reply without message', () => json({ status: 'error' }), 'Connection failed.'],
  ])('a manual test with %s reports it', async (_name, reply, message) => {
    engine({ models: { 'http://localhost:9/v1': reply } });
    renderStudio();
    openSettings();
    fireEvent.change(screen.getByLabelText('Local LLM API Base URL'), { target: { value: 'http://localhost:9/v1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Test' }));
    expect(await screen.findByText(message)).toBeInTheDocument();
  });

  it('a manual test against an unreachable engine names the engine address', async () => {
    engine({ down: true });
    renderStudio();
    openSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Ollama (11434)' }));
    expect(await screen.findByText('Failed to reach backend engine on http://127.0.0.1:8001.')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('navigation', () => {
  it('mounts all eight views at once and shows one; entries mark the current view', async () => {
    engine({});
    renderStudio();
    const containers = document.querySelectorAll('[data-view]');
    expect([...containers].map((c) => c.getAttribute('data-view'))).toEqual([
      'start', 'generate', 'library', 'auto', 'enhancer', 'scanner', 'formats', 'builder',
    ]);
    expect([...containers].filter((c) => !(c as HTMLElement).hidden)).toHaveLength(1);
    expect(screen.getByTestId('topbar-title')).toHaveTextContent('Make a kit');
    const nav = screen.getByRole('navigation', { name: 'Studio' });
    fireEvent.click(within(nav).getByRole('button', { name: 'Polish samples' }));
    expect(screen.getByTestId('topbar-title')).toHaveTextContent('Polish samples');
    expect(within(nav).getByRole('button', { name: 'Polish samples' })).toHaveAttribute('aria-current', 'page');
    expect(document.querySelector('[data-view="enhancer"]')).not.toHaveAttribute('hidden');
    expect(within(document.querySelector('[data-view="library"]') as HTMLElement).getByText('Sound Library')).toBeInTheDocument();
  });

  it('settings replace the views; closing them mounts the views afresh', async () => {
    engine({});
    renderStudio();
    const before = document.querySelector('[data-view="library"]');
    openSettings();
    expect(screen.getByTestId('topbar-title')).toHaveTextContent('Studio settings');
    expect(document.querySelector('[data-view]')).toBeNull();
    expect(screen.getByText('Engine Settings')).toBeInTheDocument();
    openSettings();
    const after = document.querySelector('[data-view="library"]');
    expect(after).not.toBeNull();
    expect(after).not.toBe(before);
  });
});

describe('files dropped on the window', () => {
  function fakeShell() {
    const handlers: ((e: { event: string; id: number; payload: unknown }) => void)[] = [];
    const page = globalThis as Page;
    page.__TESSALOOP_DESKTOP__ = true;
    page.__TESSALOOP_SHELL__ = {
      event: {
        listen: async (name: string, handler: (e: { event: string; id: number; payload: unknown }) => void) => {
          if (name === 'native-file-drop') handlers.push(handler);
          return () => {
            const i = handlers.indexOf(handler);
            if (i >= 0) handlers.splice(i, 1);
          };
        },
      },
    };
    // A drop reaches the page once the frame listens for it (its listen call is asynchronous).
    return async (payload: unknown) => {
      await waitFor(() => expect(handlers).not.toHaveLength(0));
      act(() => handlers.forEach((h) => h({ event: 'native-file-drop', id: 1, payload })));
    };
  }

  it('a drop while settings are open switches the view behind to the enhancer; twice is like once', async () => {
    const drop = fakeShell();
    engine({});
    renderStudio();
    openSettings();
    await drop(['/home/me/a.wav', '/home/me/b.flac']);
    await drop(['/home/me/a.wav', '/home/me/b.flac']);
    expect(screen.getByText('Engine Settings')).toBeInTheDocument();
    openSettings();
    expect(screen.getByTestId('topbar-title')).toHaveTextContent('Polish samples');
    expect(screen.getAllByTestId('queue-entry').map((li) => li.getAttribute('data-path'))).toEqual([
      '/home/me/a.wav',
      '/home/me/b.flac',
    ]);
  });

  it('an empty drop changes nothing', async () => {
    const drop = fakeShell();
    engine({});
    renderStudio();
    await drop([]);
    expect(screen.getByTestId('topbar-title')).toHaveTextContent('Make a kit');
  });
});
