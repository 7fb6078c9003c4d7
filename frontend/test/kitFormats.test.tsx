import { describe, expect, it } from 'vitest';
import { useState } from 'react';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { KIT_FORMAT_CATALOG, KIT_FORMAT_KEY, kitFormatOf, loadKitFormatId } from '../src/features/kitFormats/catalog';
import {
  addSounds,
  exportList,
  footnote,
  moveSound,
  offersIncludeAll,
  TOO_MANY_SOUNDS,
} from '../src/features/kitFormats/exportModel';
import { KitFormatProvider, useKitFormat } from '../src/features/kitFormats/KitFormatContext';
import { KitFormatExport } from '../src/features/kitFormats/KitFormatExport';
import { KitFormatsView } from '../src/features/kitFormats/KitFormatsView';
import { KitDestinationSelector } from '../src/features/kitFormats/KitDestinationSelector';
import { resetNoticeCenterForTests, subscribeNotices, type ConfirmRequest } from '../src/ui/notices';
import { fakeEngine, json } from './fakeEngine';

const ENGINE = 'http://127.0.0.1:8001';
const paths = (n: number, prefix = '/k/s') => Array.from({ length: n }, (_, i) => `${prefix}${i + 1}.wav`);

// Answers every write confirmation with yes and keeps what it asked.
function confirmAll() {
  resetNoticeCenterForTests();
  const asked: ConfirmRequest[] = [];
  subscribeNotices((_n, queue) => {
    for (const q of queue) {
      if (asked.includes(q)) continue;
      asked.push(q);
      queueMicrotask(() => q.answer(true));
    }
  });
  return asked;
}

describe('stored kit destination', () => {
  it.each([
    ['opxy', 'opxy'],
    ['zune', 'mpc'],
    [null, 'mpc'],
    ['', 'mpc'],
  ])('stored %s starts as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(KIT_FORMAT_KEY, stored);
    expect(loadKitFormatId()).toBe(expected);
  });

  it('a storage that cannot be read gives the MPC', () => {
    expect(
      loadKitFormatId(() => {
        throw new Error('denied');
      }),
    ).toBe('mpc');
  });

  it('outside the provider the MPC holds and setting does nothing', () => {
    function Probe() {
      const { formatId, setFormatId } = useKitFormat();
      return (
        <button type="button" onClick={() => setFormatId('op1')}>
          {formatId}
        </button>
      );
    }
    render(<Probe />);
    fireEvent.click(screen.getByRole('button', { name: 'mpc' }));
    expect(screen.getByRole('button', { name: 'mpc' })).toBeInTheDocument();
    expect(localStorage.getItem(KIT_FORMAT_KEY)).toBeNull();
  });

  it('the selector groups the sixteen entries in catalogue order and stores the choice', () => {
    render(
      <KitFormatProvider>
        <KitDestinationSelector />
      </KitFormatProvider>,
    );
    const select = screen.getByRole('combobox', { name: 'Kit destination' });
    const groups = [...select.querySelectorAll('optgroup')].map((g) => [g.label, [...g.querySelectorAll('option')].map((o) => o.value)]);
    expect(groups.map(([label]) => label)).toEqual(['Hardware', 'DAWs', 'Phone and tablet']);
    expect(groups.flatMap(([, ids]) => ids)).toEqual(KIT_FORMAT_CATALOG.map((f) => f.id));
    expect(KIT_FORMAT_CATALOG).toHaveLength(16);
    expect(screen.getByText('Build, audition, and export an MPC drum program.')).toBeInTheDocument();
    fireEvent.change(select, { target: { value: 'op1' } });
    expect(localStorage.getItem(KIT_FORMAT_KEY)).toBe('op1');
    expect(screen.getByTestId('destination-delivery')).toHaveTextContent('AIFF sample-import package');
    expect(screen.getByText(/Import the sounds and save the final kit/)).toBeInTheDocument();
  });
});

describe('what an export sends', () => {
  const pads = paths(16);
  const zones = paths(64, '/k/z');
  it.each([
    // destination, all paths, ticked, offered, sent
    ['mpc', zones, true, false, 16],
    ['live', zones, false, true, 16],
    ['live', zones, true, true, 64],
    ['live', undefined, true, false, 16],
    ['live', pads, true, false, 16], // as many zones as pads: nothing to add
    ['live', [], true, false, 16],
  ] as const)('%s with %s zones, ticked %s', (id, all, ticked, offered, sent) => {
    const allPaths = all === undefined ? undefined : [...all];
    expect(offersIncludeAll(id, pads, allPaths)).toBe(offered);
    expect(exportList(id, pads, allPaths, ticked)).toHaveLength(sent);
  });
});

describe('footnotes', () => {
  it.each([
    [
      'op1',
      'WAV, AIFF or FLAC input · converted to 44.1 kHz / 16-bit · mono AIFF · up to 128 sounds · 12s per sound. Effects, envelopes and quadrant assignments stay in the source kit.',
    ],
    [
      'mpc',
      'WAV, AIFF or FLAC input · converted to 44.1 kHz / 16-bit · WAV · up to 16 sounds · 120s per sound. Use the MPC builder for MPCe programs.',
    ],
    [
      'opxy',
      'WAV, AIFF or FLAC input · converted to 44.1 kHz / 16-bit · WAV · up to 128 sounds · 20s per sound. Effects, envelopes and quadrant assignments stay in the source kit.',
    ],
  ])('%s', (id, text) => {
    expect(footnote(kitFormatOf(id))).toBe(text);
  });
});

describe('the hand-built sound list', () => {
  it.each([
    [120, 20, 128, TOO_MANY_SOUNDS],
    [120, 8, 128, undefined],
    [0, 0, 0, undefined],
    [128, 0, 128, undefined],
    [128, 1, 128, TOO_MANY_SOUNDS],
  ])('%i listed + %i added keeps %i', (had, added, kept, error) => {
    const result = addSounds(paths(had), paths(added, '/new/'));
    expect(result.list).toHaveLength(kept);
    expect(result.error).toBe(error);
    if (had < kept) expect(result.list[had]).toBe('/new/1.wav');
  });

  it('moves swap with the neighbour and never past the ends', () => {
    const list = ['a', 'b', 'c'];
    expect(moveSound(list, 0, 1)).toEqual(['b', 'a', 'c']);
    expect(moveSound(list, 2, -1)).toEqual(['a', 'c', 'b']);
    expect(moveSound(list, 0, -1)).toEqual(list);
    expect(moveSound(list, 2, 1)).toEqual(list);
  });

  it('the first up and the last down are disabled; one sound has both disabled', async () => {
    fakeEngine({ '/api/pick-multiple-files': () => json({ status: 'success', file_paths: ['/a/One.wav'] }) });
    render(
      <KitFormatProvider>
        <KitFormatsView apiBaseUrl={ENGINE} />
      </KitFormatProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: /Add sounds/ }));
    await screen.findByText('One.wav');
    expect(screen.getByRole('button', { name: 'Move sound 1 up' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Move sound 1 down' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: /Add sounds/ }));
    await screen.findByText('02');
    expect(screen.getByRole('button', { name: 'Move sound 1 down' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Move sound 2 down' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Move sound 2 up' })).toBeEnabled();
  });

  it('an import switches the destination only to a catalogue id', async () => {
    let format = 'op1';
    fakeEngine({
      '/api/kit-formats/import': () => json({ status: 'success', kit_name: 'Back Again', format_id: format, sample_paths: ['/x/001_A.wav'] }),
    });
    render(
      <KitFormatProvider>
        <KitDestinationSelector />
        <KitFormatsView apiBaseUrl={ENGINE} />
      </KitFormatProvider>,
    );
    fireEvent.change(screen.getByRole('textbox', { name: 'Kit folder path' }), { target: { value: '  /x  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await screen.findByText('001_A.wav');
    expect(screen.getByRole('combobox', { name: 'Kit destination' })).toHaveValue('op1');
    expect(localStorage.getItem(KIT_FORMAT_KEY)).toBe('op1');
    expect(screen.getByDisplayValue('Back Again')).toBeInTheDocument();
    format = 'zune';
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Open' })).toBeEnabled());
    expect(screen.getByRole('combobox', { name: 'Kit destination' })).toHaveValue('op1');
  });
});

describe('the export panel', () => {
  it('an empty folder is sent empty and named in the question; a name edit hides the result and restoring shows it', async () => {
    const asked = confirmAll();
    const engine = fakeEngine({
      '/api/kit-formats/export': () =>
        json({
          status: 'success',
          output_folder: '/home/u/Music/Night',
          format_id: 'live',
          delivery: 'WAV sample-import package',
          files: ['IMPORT.txt', 'Samples/', 'kit.json', 'pad-map.csv'],
        }),
    });
    localStorage.setItem(KIT_FORMAT_KEY, 'live');
    function Host() {
      const [name, setName] = useState('Night');
      return (
        <>
          <input aria-label="name" value={name} onChange={(e) => setName(e.target.value)} />
          <KitFormatExport apiBaseUrl={ENGINE} samplePaths={['/a.wav', '/b.wav']} kitName={name} />
        </>
      );
    }
    render(
      <KitFormatProvider>
        <Host />
      </KitFormatProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Export for Ableton Live' }));
    await screen.findByText('Saved · IMPORT.txt, Samples/, kit.json, pad-map.csv');
    expect(asked[0].details?.[0].text).toBe('Writing kit data to Music / MPC / Expansions / Format Exports');
    expect(engine.bodies('/api/kit-formats/export')).toEqual([
      { format_id: 'live', kit_name: 'Night', sample_paths: ['/a.wav', '/b.wav'], output_dir: '' },
    ]);
    const name = screen.getByRole('textbox', { name: 'name' });
    fireEvent.change(name, { target: { value: 'Nigh' } });
    expect(screen.queryByText(/^Saved · /)).not.toBeInTheDocument();
    fireEvent.change(name, { target: { value: 'Night' } });
    expect(screen.getByText('Saved · IMPORT.txt, Samples/, kit.json, pad-map.csv')).toBeInTheDocument();
  });

  it('a refusal shows the engine message; a folder under /media gets the strong question; a refused question sends nothing', async () => {
    resetNoticeCenterForTests();
    const asked: ConfirmRequest[] = [];
    let yes = true;
    subscribeNotices((_n, queue) => {
      for (const q of queue)
        if (!asked.includes(q)) {
          asked.push(q);
          const answer = yes;
          queueMicrotask(() => q.answer(answer));
        }
    });
    const engine = fakeEngine({
      '/api/kit-formats/export': () => json({ status: 'error', message: 'Select 1–128 sounds. Split larger collections into kits.' }),
    });
    render(
      <KitFormatProvider>
        <KitFormatExport apiBaseUrl={ENGINE} samplePaths={['/a.wav']} />
      </KitFormatProvider>,
    );
    fireEvent.change(screen.getByPlaceholderText('Default: Music / MPC / Expansions / Format Exports'), {
      target: { value: '/media/me/SD' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Export for MPC Standalone' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Select 1–128 sounds. Split larger collections into kits.');
    expect(asked[0].title).toBe('Warning: confirm writing to an external drive');
    yes = false;
    fireEvent.click(screen.getByRole('button', { name: 'Export for MPC Standalone' }));
    await waitFor(() => expect(asked).toHaveLength(2));
    await act(async () => undefined);
    expect(engine.bodies('/api/kit-formats/export')).toHaveLength(1);
  });

  it('a failed reveal says so; a reply without a message gets the fixed text', async () => {
    confirmAll();
    let status = 500;
    fakeEngine({
      '/api/kit-formats/export': () => (status === 500 ? json({}, 500) : json({ status: 'success', output_folder: '/o/K', delivery: 'd' })),
      '/api/builder/reveal': () => {
        throw new TypeError('Failed to fetch');
      },
    });
    render(
      <KitFormatProvider>
        <KitFormatExport apiBaseUrl={ENGINE} samplePaths={['/a.wav']} />
      </KitFormatProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Export for MPC Standalone' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Export failed. Check that the updated native engine is running.');
    status = 200;
    fireEvent.click(screen.getByRole('button', { name: 'Export for MPC Standalone' }));
    // A reply that lists no files claims none: the description is not shown as what was written.
    await screen.findByText('Saved');
    expect(screen.queryByText(/ · d$/)).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Open exported kit' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not open the folder. The saved path is shown below.');
  });
});
