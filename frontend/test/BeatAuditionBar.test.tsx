import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import {
  BeatAuditionBar,
  LOAD_FAILED_MESSAGE,
  NO_KIT_MESSAGE,
  REPLACEMENT_FAILED_MESSAGE,
} from '../src/features/grooves/BeatAuditionBar';
import { CustomGroovePanel } from '../src/features/grooves/CustomGroovePanel';
import { CUSTOM_GROOVES_KEY, loadCustomGrooves } from '../src/grooveEngine';
import { AudioPreviewEngine } from '../src/padEngine';
import { resetNoticeCenterForTests, subscribeNotices, type Notice } from '../src/ui/notices';
import { asContext, RecordingAudioContext } from './recordingAudio';

let ctx: RecordingAudioContext;
let engine: AudioPreviewEngine;
let gate: Promise<void> | null;
let open: () => void;

// /api/play answers after `gate` opens (when set); "/missing" files answer 404.
beforeEach(() => {
  ctx = new RecordingAudioContext();
  engine = new AudioPreviewEngine(() => asContext(ctx));
  gate = null;
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL) => {
    const path = new URL(String(input)).searchParams.get('filepath') ?? '';
    if (gate) await gate;
    return path.startsWith('/missing') ? new Response('', { status: 404 }) : new Response(`audio ${path}`);
  }) as unknown as typeof fetch;
});

afterEach(() => {
  vi.useRealTimers();
});

const holdLoads = () => {
  gate = new Promise((r) => (open = r));
};

const kit = (cats: string[], prefix = '/k') =>
  cats.map((c, i) => ({ filepath: `${prefix}/${i}-${c}.wav`, category_heuristic: c, perc_type: c === 'Hihat' ? 'closed' : '' }));

const STANDARD = ['Kick', 'Snare', 'Clap', 'Bass', 'Kick', 'Percussion', 'Percussion', 'Percussion', 'Percussion', 'Hihat'];

const play = () => fireEvent.click(screen.getByRole('button', { name: 'Play groove' }));
const status = () => screen.getByRole('status');

describe('BeatAuditionBar', () => {
  it('plays step 0 at once, moving the closed-hat line to the kit\'s hi-hat; Stop ends the loop', async () => {
    const triggered: number[] = [];
    render(<BeatAuditionBar samples={kit(STANDARD)} engine={engine} onPadTriggered={(p) => triggered.push(p)} styleHint="boom bap" />);
    play();
    // Stop shows while the sounds load too; the status line says when the loop runs
    await waitFor(() => expect(status()).toHaveTextContent('Looping · regenerate a pad to hear its replacement. Press Stop to finish.'));
    expect(screen.getByRole('button', { name: 'Stop groove' })).toBeInTheDocument();
    // boom bap step 0: kick (pad 0), closed hat (pad 4 holds a kick here: the hat on pad 9 plays), 808;
    // the loop runs on the wall clock, so a loaded machine may have played later steps by now
    expect(triggered.slice(0, 3)).toEqual([0, 9, 3]);
    expect(ctx.started.length).toBeGreaterThanOrEqual(3);
    expect(status()).toHaveTextContent('Looping · regenerate a pad to hear its replacement. Press Stop to finish.');
    fireEvent.click(screen.getByRole('button', { name: 'Stop groove' }));
    expect(screen.getByRole('button', { name: 'Play groove' })).toBeInTheDocument();
    expect(ctx.started.every((v) => v.stoppedAt !== null)).toBe(true);
    expect(screen.getByTestId('groove-position')).toHaveTextContent('BAR 1 . 1');
  });

  it('Stop while the kit is still loading starts nothing and says nothing', async () => {
    holdLoads();
    render(<BeatAuditionBar samples={kit(STANDARD)} engine={engine} />);
    play();
    expect(await screen.findByText('Loading kit sounds… press Stop to cancel.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Stop groove' }));
    await act(async () => open());
    await new Promise((r) => setTimeout(r, 10));
    expect(ctx.started).toHaveLength(0);
    expect(status()).toHaveTextContent('Preview your kit with an embedded groove.');
  });

  it.each([
    [[], NO_KIT_MESSAGE],
    [[{ filepath: '/missing/kick.wav', category_heuristic: 'Kick' }], LOAD_FAILED_MESSAGE],
  ])('a start without playable sounds explains why: %j', async (samples, message) => {
    render(<BeatAuditionBar samples={samples} engine={engine} />);
    play();
    await waitFor(() => expect(status()).toHaveTextContent(message));
    expect(screen.getByRole('button', { name: 'Play groove' })).toBeInTheDocument();
  });

  it('audio that stays suspended reports it', async () => {
    ctx.state = 'suspended';
    ctx.resumeWorks = false;
    render(<BeatAuditionBar samples={kit(STANDARD)} engine={engine} />);
    play();
    await waitFor(() => expect(status()).toHaveTextContent('Audio is suspended. Click Play again to enable sound.'));
  });

  it('a replacement that fails to load keeps the previous kit in the loop', async () => {
    const triggered: number[] = [];
    const { rerender } = render(<BeatAuditionBar samples={kit(STANDARD)} engine={engine} onPadTriggered={(p) => triggered.push(p)} />);
    play();
    await screen.findByRole('button', { name: 'Stop groove' });
    const broken = kit(STANDARD);
    broken[0] = { filepath: '/missing/new-kick.wav', category_heuristic: 'Kick', perc_type: '' };
    rerender(<BeatAuditionBar samples={broken} engine={engine} onPadTriggered={(p) => triggered.push(p)} />);
    await waitFor(() => expect(status()).toHaveTextContent(REPLACEMENT_FAILED_MESSAGE));
    // a good replacement takes over and clears the message
    const better = kit(STANDARD, '/k2');
    rerender(<BeatAuditionBar samples={better} engine={engine} />);
    await waitFor(() => expect(status()).not.toHaveTextContent(REPLACEMENT_FAILED_MESSAGE));
    expect(engine.isLoaded('/k2/0-Kick.wav')).toBe(true);
  });

  it('custom grooves are listed and play their pads as they stand; BPM stays within 40..220', async () => {
    localStorage.setItem(
      CUSTOM_GROOVES_KEY,
      JSON.stringify([
        { id: 'custom_1', name: 'My Bounce', genre: 'Custom', defaultBpm: 219, bars: 4, description: '', isCustom: true,
          events: [{ step: 0, padIndex: 4, velocity: 1 }] },
      ]),
    );
    const triggered: number[] = [];
    render(<BeatAuditionBar samples={kit(STANDARD)} engine={engine} onPadTriggered={(p) => triggered.push(p)} />);
    fireEvent.click(screen.getByRole('button', { name: /Pattern Groove \(4-Bar\)/ }));
    expect(screen.getByText('Uploaded Custom Grooves')).toBeInTheDocument();
    expect(screen.getByText('4-bar MIDI groove')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /My Bounce/ }));
    expect(screen.getByTestId('groove-name')).toHaveTextContent('My BounceCustom');
    fireEvent.click(screen.getByTitle('Increase 1 BPM'));
    fireEvent.click(screen.getByTitle('Increase 1 BPM'));
    expect(screen.getByTestId('groove-bpm')).toHaveTextContent('220');
    play();
    await screen.findByRole('button', { name: 'Stop groove' });
    expect(triggered).toEqual([4]);
  });

  it('switching the pattern while playing keeps the loop running and jumps to the new default BPM', async () => {
    render(<BeatAuditionBar samples={kit(STANDARD)} engine={engine} styleHint="trap" />);
    expect(screen.getByTestId('groove-bpm')).toHaveTextContent('140');
    play();
    await screen.findByRole('button', { name: 'Stop groove' });
    fireEvent.click(screen.getByRole('button', { name: /Pattern Groove/ }));
    fireEvent.click(screen.getByRole('button', { name: /Classic House/ }));
    expect(screen.getByTestId('groove-bpm')).toHaveTextContent('124');
    expect(screen.getByRole('button', { name: 'Stop groove' })).toBeInTheDocument();
  });
});

describe('CustomGroovePanel', () => {
  let notices: readonly Notice[] = [];
  beforeEach(() => {
    resetNoticeCenterForTests();
    subscribeNotices((n) => {
      notices = n;
    });
  });

  const upload = (name: string, content: string) => {
    const input = screen.getByTestId('groove-file-input') as HTMLInputElement;
    const f = new File([content], name);
    fireEvent.change(input, { target: { files: [f] } });
  };

  it('stores an upload, names it in the success line and lists it newest first; twice is two grooves', async () => {
    render(<CustomGroovePanel isLlmConnected={false} />);
    expect(screen.getByText('Tier 1: Advanced DSP Matchmaker (Offline Ready)')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Secret Groove Vault/ }));
    fireEvent.click(screen.getByRole('button', { name: '8 Bars' }));
    fireEvent.change(screen.getByPlaceholderText('e.g. My Signature Bounce'), { target: { value: 'Night Swing' } });
    upload('swing.json', JSON.stringify({ events: [{ step: 100, padIndex: 1, velocity: 0.8 }] }));
    expect(await screen.findByText('Successfully loaded "Night Swing" (8 Bars, 1 drum hits) into Beat Player!')).toBeInTheDocument();
    expect(screen.getByPlaceholderText('e.g. My Signature Bounce')).toHaveValue('');
    expect(screen.getByText('8 Bars • 1 drum hits • 120 BPM')).toBeInTheDocument();
    upload('swing.json', JSON.stringify({ events: [{ step: 1, padIndex: 1, velocity: 0.8 }] }));
    await screen.findByText('Your Saved Custom Grooves (2)');
    expect(loadCustomGrooves().map((g) => g.name)).toEqual(['swing', 'Night Swing']);
    fireEvent.click(screen.getAllByTitle('Delete this custom pattern')[0]);
    expect(screen.getByText('Your Saved Custom Grooves (1)')).toBeInTheDocument();
  });

  it('an unplayable or unreadable pattern is refused with a notice and stores nothing', async () => {
    render(<CustomGroovePanel isLlmConnected />);
    expect(screen.getByText('Tier 2: LLM Curator Mode Active')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Secret Groove Vault/ }));
    upload('bad.json', JSON.stringify({ events: [{ step: 2, padIndex: 19, velocity: 1 }] }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/Event 1 of this pattern cannot be played/);
    expect(notices.map((n) => n.title)).toEqual(['The pattern was not loaded']);
    upload('broken.json', '{not json');
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(/JSON/));
    expect(loadCustomGrooves()).toEqual([]);
  });
});
