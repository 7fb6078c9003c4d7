// The enhancer view against a fake engine: the controls open at the preset,
// a slider move sends one render, only the latest render's reply counts, and
// the analysed mud frequency waits for the next render.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { EnhancerView } from '../src/features/enhancer/EnhancerView';
import { stubVisibility } from './fakeBrowser';

const trap = {
  vibe_name: 'Modern Trap', eq_200hz: -1.5, highpass_freq: 30, lowpass_freq: 19000, drive_db: 1.5,
  comp_threshold: -12, comp_ratio: 3.5, comp_attack_ms: 10, comp_release_ms: 80, clipper_threshold: -0.5,
  transient_attack_boost: 2.5, transient_sustain_db: 0, saturation_drive: 0.2, saturation_mix: 0.3,
  harmonic_odd_even: -0.2, presence_boost_hz: 9500, presence_boost_db: 2, mud_freq: 300, mud_cut_db: 3, mud_q: 1.2,
  harshness_freq: 0, harshness_cut_db: 1.5, wow_flutter: 0, strict_mono_sub: false,
};

type Pending = { body: Record<string, unknown>; preview?: boolean; resolve: (v: unknown) => void };
let processes: Pending[] = [];
let analyses: Pending[] = [];

const json = (v: unknown) => new Response(JSON.stringify(v), { headers: { 'Content-Type': 'application/json' } });

beforeEach(() => {
  processes = [];
  analyses = [];
  HTMLCanvasElement.prototype.getContext = vi.fn(() => null) as never;
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    const body = init?.body ? JSON.parse(String(init.body)) : {};
    const wait = (list: Pending[]) =>
      new Promise<Response>((r) => list.push({ body, preview: url.searchParams.get('preview') === '1', resolve: (v) => r(json(v)) }));
    switch (url.pathname) {
      case '/api/enhancer/vibes': return json(['Modern Trap', 'Club']);
      case '/api/enhancer/preset': return json(url.searchParams.get('vibe') === 'Club' ? { ...trap, vibe_name: 'Club', strict_mono_sub: true } : trap);
      case '/api/enhancer/process': return wait(processes);
      case '/api/enhancer/analyze': return wait(analyses);
      case '/api/enhancer/format-name': return json({ formatted_name: 'MARROWIND_TrapKit_Kick_01' });
      case '/api/default-output-dir': return json({ path: '/home/p/Music/MPC/Expansions', platform: 'linux', home: '/home/p' });
      default: return json({ status: 'error', message: 'no route' });
    }
  }) as unknown as typeof fetch;
});

const props = {
  apiBaseUrl: 'http://e',
  activeKit: null,
  initialDroppedFiles: ['/s/kick.wav'],
  onSendToTessaloop: vi.fn(),
  onReturnToKit: vi.fn(),
  onSendToCratewright: vi.fn(),
};

const result = (rms: number) => ({
  status: 'success',
  result: { output_path: '/s/kick_enhanced.wav', post_metrics: { peak_db: rms + 9, true_peak_db: rms + 9.3, rms_db: rms } },
});

describe('EnhancerView', () => {
  it('opens at the preset, renders once per move and keeps only the latest reply', async () => {
    render(<EnhancerView {...props} />);
    await screen.findByText('30 Hz');
    expect(screen.getByTestId('readout-mono')).toHaveTextContent('○ Bypassed');
    expect(screen.getByText('300 Hz · -3.0 dB')).toBeTruthy();
    expect(screen.getByText('3800 Hz · -1.5 dB')).toBeTruthy(); // a 0 Hz harshness shows as 3800
    expect((screen.getByLabelText('Harshness Freq') as HTMLInputElement).value).toBe('3800');
    expect(screen.getByText('-1.5 dB')).toBeTruthy();
    await waitFor(() => expect(processes.length).toBeGreaterThanOrEqual(1));
    const before = processes.length;

    fireEvent.change(screen.getByLabelText('Sub-Rumble High-Pass Filter'), { target: { value: '42' } });
    fireEvent.change(screen.getByLabelText('Sub-Rumble High-Pass Filter'), { target: { value: '44' } });
    expect(processes.length).toBe(before + 2);
    expect((processes.at(-1)!.body.params as Record<string, unknown>).highpass_freq).toBe(44);

    // The later render answers first; the earlier reply arriving after it is dropped.
    await act(async () => processes.at(-1)!.resolve(result(-10)));
    await screen.findByText('-10.0 dBFS');
    await act(async () => processes.at(-2)!.resolve(result(-20)));
    expect(screen.queryByText('-20.0 dBFS')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'SWEETEN & PUNCH' }));
    expect(screen.getByText('+2.5 dB')).toBeTruthy();
    expect(screen.getByText('20% Drive')).toBeTruthy();
    expect(screen.getByText('+2.0 dB')).toBeTruthy();
    expect(screen.getByText('0%')).toBeTruthy();
  });

  it('the analysed mud frequency starts no render but goes with the next', async () => {
    render(<EnhancerView {...props} />);
    await screen.findByText('30 Hz');
    await waitFor(() => expect(analyses.length).toBeGreaterThanOrEqual(1));
    const renders = processes.length;
    await act(async () => analyses.at(-1)!.resolve({ status: 'success', metrics: { detected_mud_hz: 341.4, instrument: 'Kick', duration_sec: 0.5 } }));
    await screen.findByText('341 Hz · -3.0 dB');
    expect(processes.length).toBe(renders);
    fireEvent.change(screen.getByLabelText('Cut Depth (dB)'), { target: { value: '4' } });
    expect(processes.at(-1)!.body.params).toMatchObject({ mud_freq: 341, mud_cut_db: 4 });
  });

  it('choosing Club switches the mono guard on', async () => {
    render(<EnhancerView {...props} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Club' }));
    await waitFor(() => expect(screen.getByTestId('readout-mono')).toHaveTextContent('● Active'));
  });
  it("an audition render is a preview; only sending the sound back writes it, into the engine's enhanced-samples folder", async () => {
    const sent = vi.fn();
    render(<EnhancerView {...props} onSendToTessaloop={sent} />);
    await waitFor(() => expect(processes.length).toBeGreaterThanOrEqual(1));
    expect(processes.map((p) => p.preview)).toEqual(processes.map(() => true));
    await act(async () => processes.at(-1)!.resolve({ ...result(-10), result: { ...result(-10).result, output_path: '/cache/sounds/1.wav' } }));
    await screen.findByText('-10.0 dBFS');
    const renders = processes.length;
    fireEvent.click(screen.getByRole('button', { name: /Send to Pellucine/ }));
    await waitFor(() => expect(processes.length).toBe(renders + 1));
    // Never beside the producer's source in /s.
    const kept = '/home/p/Music/MPC/Expansions/Enhanced_Samples/kick_enhanced.wav';
    expect(processes.at(-1)!.body).toEqual(expect.objectContaining({ filepath: '/s/kick.wav', output_path: kept }));
    expect(processes.at(-1)!.body).not.toHaveProperty('preview');
    expect(processes.at(-1)!.preview).toBe(false);
    await act(async () => processes.at(-1)!.resolve({ ...result(-10), result: { ...result(-10).result, output_path: kept } }));
    await waitFor(() => expect(sent).toHaveBeenCalledOnce());
    expect(sent.mock.calls[0][0].map((s: { filepath: string }) => s.filepath)).toEqual([kept]);
  });

  it('a hidden view adopts the active kit only once it is shown, and renders previews only', async () => {
    // The frame keeps the view mounted while another is shown.
    const shows = stubVisibility();
    try {
      const activeKit = { kitName: 'Night', kitDir: '/k/Night', vibe: 'Club', samples: [{ filepath: '/lib/kick.wav', pad_index: 0 }], quadrantSamples: [] };
      render(<EnhancerView {...props} initialDroppedFiles={[]} activeKit={activeKit as never} />);
      await shows(false);
      await screen.findByRole('button', { name: 'Club' });
      const dropped = new Event('drop', { cancelable: true });
      window.dispatchEvent(dropped);
      expect(dropped.defaultPrevented).toBe(false);
      expect(processes.length + analyses.length).toBe(0);
      await shows(true);
      await waitFor(() => expect(processes.map((p) => p.body.filepath)).toEqual(['/lib/kick.wav']));
      expect(processes[0].preview).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
