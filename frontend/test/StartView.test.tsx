import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { composeDirection, DIRECTION_GUIDANCE, StartView, STYLE_PRESETS, surpriseStyle } from '../src/features/start/StartView';
import { builtinPadPresets, ONBOARDED_KEY, storeUserPreset } from '../src/padPresets/presets';
import { fakeEngine, json, type Handler } from './fakeEngine';

const props = {
  apiBaseUrl: 'http://127.0.0.1:8001',
  activeKitData: null,
  onStart: vi.fn(),
  onLibrary: vi.fn(),
  onAuto: vi.fn(),
  onResumeActiveKit: vi.fn(),
  onClearActiveKit: vi.fn(),
};

function engine(stats: Handler = () => json({ total_sounds: 0, fresh_count: 0 }), presets?: Handler) {
  return fakeEngine({
    '/api/library/stats': stats,
    '/api/pad-presets': presets ?? (() => json({ status: 'error', message: 'x' })),
    '/api/pad-presets/active': () => json({ status: 'success' }),
  });
}

beforeEach(() => {
  props.onStart.mockReset();
  // most cases are not about the first-start dialog
  localStorage.setItem(ONBOARDED_KEY, 'true');
});

describe('composing the direction', () => {
  it('guide + Lo-fi + a padded idea', () => {
    expect(composeDirection('Lo-fi', '  warm keys  ', 'guide')).toBe(
      `Help me choose drums that work together: Lo-fi. Muted kicks, textured snares, soft hats and dusty percussion. My direction: warm keys\n${DIRECTION_GUIDANCE}`,
    );
    expect(composeDirection('Unknown', '', 'idea')).toBe(
      `Match this beat idea: Boom bap. Dusty kicks, dry snares, loose hats and warm percussion.\n${DIRECTION_GUIDANCE}`,
    );
  });

  it('"Surprise me" never picks the current style and reaches all five others', () => {
    const seen = new Set<string>();
    for (let i = 0; i < 200; i++) {
      const next = surpriseStyle('Trap');
      expect(next).not.toBe('Trap');
      seen.add(next);
    }
    expect(seen.size).toBe(5);
    expect(surpriseStyle('Trap', () => 0.999999)).toBe(STYLE_PRESETS[5].name);
  });

  it('the start button needs an idea only for "Match my idea"; an empty idea adds no direction part', async () => {
    engine();
    render(<StartView {...props} />);
    const start = screen.getByRole('button', { name: /Find my drums/ });
    fireEvent.click(screen.getByRole('button', { name: /Match my idea/ }));
    const idea = screen.getByPlaceholderText(/A dark piano loop/);
    fireEvent.change(idea, { target: { value: '    ' } });
    expect(start).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: /Inspire me/ }));
    expect(start).toBeEnabled();
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Trap' }));
    fireEvent.click(start);
    expect(props.onStart).toHaveBeenCalledWith(
      `Find a fresh starting point: Trap. Hard kicks, crisp claps, tight hats and space for an 808.\n${DIRECTION_GUIDANCE}`,
    );
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'x'.repeat(1600) } });
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toHaveLength(1500);
    expect(screen.getByRole('textbox')).toHaveAttribute('maxlength', '1500');
  });
});

describe('library card', () => {
  it.each([
    [{ total_sounds: 0, fresh_count: 0 }, 'Add your sample folders once. Start your next kit faster.', 'Add sample folders'],
    [{ total_sounds: 12345 }, '12,345 sounds indexed · 0 fresh', 'Manage library'],
    [{ total_sounds: 1204, fresh_count: 37 }, '1,204 sounds indexed · 37 fresh', 'Manage library'],
  ])('stats %j read %j', async (stats, text, button) => {
    engine(() => json(stats));
    render(<StartView {...props} />);
    await waitFor(() => expect(screen.getByTestId('start-library-text')).toHaveTextContent(text));
    expect(screen.getByRole('button', { name: button })).toBeInTheDocument();
  });

  it('a failed reply shows the offline text', async () => {
    engine(() => json({ detail: 'down' }, 500));
    render(<StartView {...props} />);
    expect(screen.getByTestId('start-library-text')).toHaveTextContent('Checking your library…');
    await waitFor(() =>
      expect(screen.getByTestId('start-library-text')).toHaveTextContent('Open the desktop app to connect your sound library.'),
    );
  });

  it('an engine that answers late is picked up without leaving the view', async () => {
    let calls = 0;
    engine(() => {
      if (++calls === 1) throw new TypeError('Failed to fetch');
      return json({ total_sounds: 1204, fresh_count: 37 });
    });
    render(<StartView {...props} />);
    await waitFor(() =>
      expect(screen.getByTestId('start-library-text')).toHaveTextContent('Open the desktop app to connect your sound library.'),
    );
    await waitFor(() => expect(screen.getByTestId('start-library-text')).toHaveTextContent('1,204 sounds indexed · 37 fresh'), {
      timeout: 30000,
    });
    expect(calls).toBe(2);
  });

  it('a failure the engine answered is not asked again', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { calls } = engine(() => json({ detail: 'down' }, 500));
      render(<StartView {...props} />);
      await waitFor(() =>
        expect(screen.getByTestId('start-library-text')).toHaveTextContent('Open the desktop app to connect your sound library.'),
      );
      // well past every retry an unanswered read would get
      await act(async () => {
        await vi.advanceTimersByTimeAsync(20000);
      });
      expect(calls.filter((c) => c.path === '/api/library/stats')).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('pad layouts', () => {
  it('the preview shows derived and stored choke badges', async () => {
    const slots = builtinPadPresets[0].slots.map((s) => ({ ...s, mute_group: null as number | null }));
    slots[0] = { ...slots[0], category: 'Hihat' };
    slots[1] = { ...slots[1], mute_group: 4 };
    slots[2] = { ...slots[2], category: 'Vocal' };
    const preset = { ...builtinPadPresets[0], name: 'Engine Layout', slots };
    engine(undefined, () => json({ status: 'success', presets: [preset], active_id: 'mpc-standard' }));
    render(<StartView {...props} />);
    const grid = screen.getByTestId('layout-preview');
    await waitFor(() => expect(within(grid).getByTitle('Pad 1: Main Foundation Kick (Hihat)')).toHaveTextContent('M1'));
    expect(within(grid).getByTitle(/^Pad 2:/)).toHaveTextContent('M4');
    expect(within(grid).getByTitle(/^Pad 3:/)).toHaveTextContent('M3');
    expect(within(grid).getByTitle(/^Pad 16:/)).not.toHaveTextContent(/M\d/);
    expect(screen.getByText('“Engine Layout”')).toBeInTheDocument();
  });

  it('first start without layouts opens the setup dialog; Escape with "Remember" unticked asks again next time', async () => {
    localStorage.clear();
    engine();
    const { unmount } = render(<StartView {...props} />);
    const dialog = await screen.findByRole('dialog', { name: 'How do you like your drum pads laid out?' });
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(localStorage.getItem(ONBOARDED_KEY)).toBeNull();
    unmount();
    render(<StartView {...props} />);
    expect(await screen.findByRole('dialog')).toBeInTheDocument();
    // with "Remember" ticked the choice sticks
    fireEvent.click(screen.getByRole('button', { name: 'Next: Continue to Pellucine' }));
    expect(localStorage.getItem(ONBOARDED_KEY)).toBe('true');
  });

  it('one stored user layout keeps the dialog closed and shows the compact card', async () => {
    localStorage.clear();
    storeUserPreset({ ...builtinPadPresets[0], id: 'user-preset-1', name: 'Mine' });
    engine();
    render(<StartView {...props} />);
    expect(await screen.findByRole('button', { name: 'Edit Layout' })).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a factory layout from the dialog is activated and becomes the active layout', async () => {
    localStorage.clear();
    const e = engine();
    render(<StartView {...props} />);
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: /FL Studio \(FPC Standard\)/ }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(e.bodies('/api/pad-presets/active')).toEqual([{ id: 'fl-fpc-standard' }]);
    expect(screen.getByText('“FL Studio (FPC Standard)”')).toBeInTheDocument();
    // this path does not touch the onboarding flag
    expect(localStorage.getItem(ONBOARDED_KEY)).toBeNull();
  });
});

describe('active kit banner', () => {
  it('shows the kit and its two actions', async () => {
    engine();
    const onClear = vi.fn();
    const onResume = vi.fn();
    render(
      <StartView
        {...props}
        onClearActiveKit={onClear}
        onResumeActiveKit={onResume}
        activeKitData={{ kitName: 'Night Drive', kitDir: '/k', vibe: 'Dark', samples: [{}, {}], quadrantSamples: [] }}
      />,
    );
    expect(screen.getByTestId('start-active-kit-name')).toHaveTextContent('Night Drive');
    expect(screen.getByText('2 pads • Dark')).toBeInTheDocument();
    fireEvent.click(screen.getByTitle('Discard active kit and start fresh'));
    fireEvent.click(screen.getByRole('button', { name: 'Return to Active Kit →' }));
    expect(onClear).toHaveBeenCalledOnce();
    expect(onResume).toHaveBeenCalledOnce();
  });
});
