import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { VaultSyncPanel } from '../src/features/vault/VaultSyncPanel';
import { kitSummaryLine, syncVault, vaultCounts } from '../src/features/vault/requests';
import { fakeEngine, json } from './fakeEngine';

const BASE = 'http://127.0.0.1:8001';
const SYNC = 'Sync Kit & Preferences to Vault Now';
const info = { status: 'ok', vault_path: '/h/v', is_default: true, kits_tracked: 1234, votes_recorded: 7 };

describe('vault requests', () => {
  it('reads the sync outcomes as the panel shows them', async () => {
    const none = { sheetFiles: [], sheetErrors: [] };
    const cases: [string, () => Response | never, unknown][] = [
      ['ok reply', () => json({ status: 'ok', ledger_file: '/v/L.md' }), { status: 'success', ledgerFile: '/v/L.md', ...none }],
      [
        'sheets that were not written',
        () => json({ status: 'ok', ledger_file: '/v/L.md', sheet_errors: ['/v/Kits is a symbolic link; no sheet is written through it', 7] }),
        { status: 'success', sheetErrors: ['/v/Kits is a symbolic link; no sheet is written through it'] },
      ],
      [
        'named files',
        () => json({ status: 'ok', ledger_file: '/v/L 2.md', sheet_files: ['/v/Kits/K.md', '', 3] }),
        { status: 'success', ledgerFile: '/v/L 2.md', sheetFiles: ['/v/Kits/K.md'] },
      ],
      [
        'a ledger not written beside sheets that were',
        () => json({ status: 'error', detail: 'Permission denied; the sound ledger was not written, 1 kit sheets were', sheet_files: ['/v/Kits/K.md'] }),
        { status: 'error', error: 'Permission denied; the sound ledger was not written, 1 kit sheets were', sheetFiles: ['/v/Kits/K.md'] },
      ],
      ['error with detail', () => json({ status: 'error', detail: 'Not a directory' }), { status: 'error', error: 'Not a directory', ...none }],
      [
        'error without detail',
        () => json({ status: 'error', detail: '' }),
        { status: 'error', error: 'Vault sync failed. Verify vault path exists.' },
      ],
      ['HTTP failure', () => json({}, 422), { status: 'error', error: 'Failed to sync with Obsidian: HTTP 422', ...none }],
      ['not JSON', () => new Response('<html>', { status: 200 }), { status: 'error' }],
      [
        'unreachable',
        () => {
          throw new TypeError('Failed to fetch');
        },
        { status: 'error', error: 'Failed to fetch' },
      ],
    ];
    for (const [what, reply, want] of cases) {
      fakeEngine({ 'POST /api/vault/sync': reply });
      expect(await syncVault(BASE, ' ~/x '), what).toMatchObject(want as object);
    }
  });

  it('counts the strip from the engine keys, else the older names, else 0', () => {
    expect(vaultCounts({ kits_tracked: 3, votes_recorded: 4 })).toEqual({ kits: 3, votes: 4 });
    expect(vaultCounts({ totalKitsTracked: 5, totalVotesRecorded: 6 })).toEqual({ kits: 5, votes: 6 });
    expect(vaultCounts({ vault_path: 'x', kits_tracked: 'many' as unknown as number })).toEqual({ kits: 0, votes: 0 });
  });
});

describe('the open kit line', () => {
  const pads = new Array(16).fill({});
  it.each([
    [{ samples: pads, bpm: 0, root_key: '' }, '16 Pads • Root not known'],
    [{ samples: pads }, '16 Pads • Root not known'],
    [{ samples: pads, bpm: null, root_key: 'D2' }, '16 Pads • Root D2'],
    [{ samples: pads, bpm: Number.NaN, root_key: null }, '16 Pads • Root not known'],
    [{ samples: pads, bpm: 92, root_key: 'F#1' }, '16 Pads • 92 BPM • Root F#1'],
    [{ samples: [], bpm: 140.4, root_key: '' }, '0 Pads • 140 BPM • Root not known'],
  ])('%o', (kit, line) => {
    expect(kitSummaryLine(kit)).toBe(line);
  });
});

describe('VaultSyncPanel', () => {
  it('sends the default location, keeps the state on reopening and asks for the info again', async () => {
    const engine = fakeEngine({
      'GET /api/vault/info': () => json(info),
      'POST /api/vault/sync': () => json({ status: 'ok', ledger_file: '/h/v/L.md' }),
    });
    const kit = { kit_name: 'Dusty', samples: new Array(16).fill({}), bpm: 0, root_key: '' };
    const { rerender } = render(<VaultSyncPanel isOpen onClose={() => undefined} apiBaseUrl={BASE} currentKit={kit} />);
    expect(await screen.findByTestId('vault-strip')).toHaveTextContent('Kits Tracked: 1,234•Recorded Votes: 7');
    expect(screen.getByTestId('vault-kit')).toHaveTextContent('16 Pads • Root not known');
    fireEvent.click(screen.getByRole('button', { name: SYNC }));
    expect((await screen.findByTestId('vault-result')).textContent).toBe(' Sync Complete!');
    expect(engine.bodies('/api/vault/sync')).toEqual([{ vault_path: '~/Documents/Obsidian Vault' }]);
    expect(screen.getByTestId('vault-notes')).toHaveTextContent('Generated Notes:📊 /h/v/L.md');

    fireEvent.change(screen.getByLabelText('Obsidian Vault Location:'), { target: { value: '  /My Vault ' } });
    rerender(<VaultSyncPanel isOpen={false} onClose={() => undefined} apiBaseUrl={BASE} currentKit={kit} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    rerender(<VaultSyncPanel isOpen onClose={() => undefined} apiBaseUrl={BASE} currentKit={kit} />);
    expect(screen.getByLabelText('Obsidian Vault Location:')).toHaveValue('  /My Vault ');
    expect(screen.getByTestId('vault-result')).toHaveTextContent('Sync Complete!');
    await waitFor(() => expect(engine.calls.filter((c) => c.path === '/api/vault/info')).toHaveLength(2));
    fireEvent.click(screen.getByRole('button', { name: SYNC }));
    await waitFor(() => expect(engine.bodies('/api/vault/sync')[1]).toEqual({ vault_path: '  /My Vault ' }));
  });

  it('disables the button for a blank location and shows an engine error inline', async () => {
    fakeEngine({
      'GET /api/vault/info': () => json({}, 500),
      'POST /api/vault/sync': () => json({ status: 'error', detail: 'Permission denied' }),
    });
    render(<VaultSyncPanel isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    const field = screen.getByLabelText('Obsidian Vault Location:');
    fireEvent.change(field, { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: SYNC })).toBeDisabled();
    fireEvent.change(field, { target: { value: '/v' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: SYNC })));
    expect((await screen.findByTestId('vault-result')).textContent).toBe(' Permission denied');
    expect(screen.queryByText(/Sync Complete/)).toBeNull();
    expect(screen.queryByTestId('vault-strip')).toBeNull();
    expect(screen.queryByTestId('vault-kit')).toBeNull();
  });

  it('shows the notes the reply names as written, and sends the open kit', async () => {
    const engine = fakeEngine({
      'GET /api/vault/info': () => json(info),
      'POST /api/vault/sync': () => json({ status: 'ok', ledger_file: '/v/L.md', sheet_files: ['/v/Kits/K.md', '/v/Kits/Old.md'] }),
    });
    const sync = { kit_name: 'K', vibe: 'Dusty', selected_samples: [{ filepath: '/s/a.wav', filename: 'a.wav', pad_index: 0 }] };
    render(<VaultSyncPanel isOpen onClose={() => undefined} apiBaseUrl={BASE} currentKit={{ kit_name: 'K', samples: [{}], sync }} />);
    fireEvent.click(screen.getByRole('button', { name: SYNC }));
    expect(await screen.findByText('Generated Notes:')).toBeInTheDocument();
    expect(screen.getByText('📄 /v/Kits/K.md')).toBeInTheDocument();
    expect(screen.getByText('📄 /v/Kits/Old.md')).toBeInTheDocument();
    expect(screen.getByText('📊 /v/L.md')).toBeInTheDocument();
    expect(screen.queryByTestId('vault-sheet-errors')).toBeNull();
    expect(engine.bodies('/api/vault/sync')).toEqual([{ vault_path: '~/Documents/Obsidian Vault', kit: sync }]);
  });

  it('a failed ledger still names the sheets that were written', async () => {
    fakeEngine({
      'GET /api/vault/info': () => json(info),
      'POST /api/vault/sync': () => json({ status: 'error', detail: 'Permission denied', sheet_files: ['/v/Kits/K.md'] }),
    });
    render(<VaultSyncPanel isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    fireEvent.click(screen.getByRole('button', { name: SYNC }));
    expect((await screen.findByTestId('vault-result')).textContent).toBe(' Permission denied');
    expect(screen.getByTestId('vault-notes')).toHaveTextContent('Generated Notes:📄 /v/Kits/K.md');
  });

  it('names each kit sheet that was not written beside the completed sync', async () => {
    const errors = ['/v/Kits is a symbolic link; no sheet is written through it', '/v/Kits/B.md is read-only; it was left as it is'];
    fakeEngine({
      'GET /api/vault/info': () => json(info),
      'POST /api/vault/sync': () => json({ status: 'ok', ledger_file: '/v/L.md', kits_synced: 0, sheet_errors: errors }),
    });
    render(<VaultSyncPanel isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    fireEvent.click(screen.getByRole('button', { name: SYNC }));
    const list = await screen.findByTestId('vault-sheet-errors');
    expect([...list.querySelectorAll('li')].map((li) => li.textContent)).toEqual(errors.map((e) => ` Kit sheet not written: ${e}`));
  });
});
