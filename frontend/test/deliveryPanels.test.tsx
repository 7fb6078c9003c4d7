import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { DriveSyncPanel } from '../src/features/delivery/DriveSyncPanel';
import { FinishingPanel, UploadResultBox } from '../src/features/delivery/FinishingPanel';
import { NoticeHost } from '../src/ui/NoticeHost';
import { useDelivery, type DeliveryInputs } from '../src/features/delivery/useDelivery';
import type { KitSession } from '../src/kitSession/session';
import { resetNoticeCenterForTests } from '../src/ui/notices';
import { fakeEngine, json, type Handler } from './fakeEngine';

const BASE = 'http://127.0.0.1:8001';
const drive = (letter: string, mpc = false) => ({
  name: `CARD_${letter}`,
  mount_path: `/media/u/CARD_${letter}`,
  total_bytes: 0,
  free_bytes: 0,
  free_formatted: `${letter === 'A' ? 3 : 7}.0 GB`,
  fs_type: 'vfat',
  is_writable: true,
  has_expansions_folder: mpc,
  has_programs_folder: false,
  has_mpc_structure: mpc,
});

beforeEach(() => {
  resetNoticeCenterForTests();
});

const dialog = () => screen.getByRole('alertdialog');

describe('DriveSyncPanel', () => {
  const mount = (routes: Record<string, Handler>, kitFolder = '/out/Night Drive') => {
    const e = fakeEngine(routes);
    const view = render(
      <>
        <DriveSyncPanel apiBaseUrl={BASE} kitFolder={kitFolder} kitName="Night Drive" />
        <NoticeHost />
      </>,
    );
    return { e, ...view };
  };

  it('without a drive the copy is disabled and the panel says so', async () => {
    const { e } = mount({ '/api/mpc-310/detect-removable-drives': () => json({ status: 'success', drives: [] }) });
    await waitFor(() => expect(e.calls.map((c) => c.path)).toEqual(['/api/mpc-310/detect-removable-drives']));
    expect(screen.getByTestId('drive-line')).toHaveTextContent('No removable SD card or USB thumb drive mounted');
    expect(screen.getByRole('button', { name: '1-Click Standalone Sync' })).toBeDisabled();
    expect(screen.queryByText('MPC Ready')).toBeNull();
  });

  it('two drives: the first is chosen, a rescan keeps the choice, a vanished choice gives way to the first', async () => {
    let listed = [drive('A'), drive('B', true)];
    const { e } = mount({
      '/api/mpc-310/detect-removable-drives': () => json({ status: 'success', drives: listed }),
      '/api/mpc-310/sync-to-drive': () => json({ status: 'success', message: 'done', synced_path: '/media/u/CARD_A/Expansions/Night Drive' }),
    });
    const menu = await screen.findByRole('combobox', { name: 'Removable drive' });
    expect(within(menu).getAllByRole('option').map((o) => o.textContent)).toEqual(['CARD_A (3.0 GB)', 'CARD_B (7.0 GB)']);
    expect(menu).toHaveValue('/media/u/CARD_A');
    expect(screen.getByTestId('drive-line')).toHaveTextContent('CARD_A · 3.0 GB');
    expect(screen.queryByText('MPC Ready')).toBeNull();

    fireEvent.change(menu, { target: { value: '/media/u/CARD_B' } });
    expect(screen.getByText('MPC Ready')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Rescan Removable Drives' }));
    await waitFor(() => expect(e.bodies('/api/mpc-310/detect-removable-drives')).toHaveLength(2));
    expect(menu).toHaveValue('/media/u/CARD_B');

    // the chosen card is pulled out; another one stays
    listed = [drive('A'), drive('C')];
    fireEvent.click(screen.getByRole('button', { name: 'Rescan Removable Drives' }));
    await waitFor(() => expect(screen.getByTestId('drive-line')).toHaveTextContent('CARD_A · 3.0 GB'));
    fireEvent.click(screen.getByRole('button', { name: '1-Click Standalone Sync' }));
    expect(within(dialog()).getByText(/external drive: \/media\/u\/CARD_A$/)).toBeInTheDocument();
  });

  it('declining the confirmation sends nothing; confirming copies into the chosen target', async () => {
    const { e } = mount({
      '/api/mpc-310/detect-removable-drives': () => json({ status: 'success', drives: [drive('A', true)] }),
      '/api/mpc-310/sync-to-drive': () =>
        json({ status: 'success', message: "Successfully synced kit 'Night Drive' to CARD_A on Standalone SD/USB Card!", synced_path: '/media/u/CARD_A/Programs/Night Drive' }),
    });
    const sync = await screen.findByRole('button', { name: '1-Click Standalone Sync' });
    await waitFor(() => expect(sync).toBeEnabled());
    expect(screen.getByText('MPC Ready')).toBeInTheDocument();
    fireEvent.click(sync);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(screen.queryByTestId('drive-sync-result')).toBeNull();
    expect(e.bodies('/api/mpc-310/sync-to-drive')).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: 'Programs/' }));
    fireEvent.click(sync);
    const confirm = within(dialog()).getByRole('button', { name: 'Proceed with transfer' });
    expect(confirm).toBeDisabled();
    fireEvent.click(within(dialog()).getByRole('checkbox'));
    fireEvent.click(confirm);
    const result = await screen.findByTestId('drive-sync-result');
    expect(result).toHaveTextContent("Successfully synced kit 'Night Drive' to CARD_A on Standalone SD/USB Card!");
    expect(result).toHaveTextContent('Ready for Standalone!');
    expect(e.bodies('/api/mpc-310/sync-to-drive')).toEqual([
      { kit_folder: '/out/Night Drive', drive_mount: '/media/u/CARD_A', subfolder: 'Programs' },
    ]);
  });

  it('without a kit folder the copy answers at once and asks nothing', async () => {
    const { e } = mount({ '/api/mpc-310/detect-removable-drives': () => json({ status: 'success', drives: [drive('A')] }) }, '');
    const sync = await screen.findByRole('button', { name: '1-Click Standalone Sync' });
    await waitFor(() => expect(sync).toBeEnabled());
    fireEvent.click(sync);
    expect(await screen.findByTestId('drive-sync-result')).toHaveTextContent('No active kit folder selected to sync.');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.queryByText('Ready for Standalone!')).toBeNull();
    expect(e.bodies('/api/mpc-310/sync-to-drive')).toEqual([]);
  });

  it('an engine that refuses the copy, or cannot be reached, shows an error row', async () => {
    let down = false;
    mount({
      '/api/mpc-310/detect-removable-drives': () => json({ status: 'success', drives: [drive('A')] }),
      '/api/mpc-310/sync-to-drive': () => {
        if (down) throw new TypeError('Failed to fetch');
        return json({ status: 'error', message: 'Cannot write to target drive: Read-only file system' });
      },
    });
    const sync = await screen.findByRole('button', { name: '1-Click Standalone Sync' });
    await waitFor(() => expect(sync).toBeEnabled());
    for (const [expected, next] of [
      ['Cannot write to target drive: Read-only file system', true],
      ['Failed to fetch', false],
    ] as const) {
      fireEvent.click(sync);
      fireEvent.click(within(dialog()).getByRole('checkbox'));
      fireEvent.click(within(dialog()).getByRole('button', { name: 'Proceed with transfer' }));
      await waitFor(() => expect(screen.getByTestId('drive-sync-result')).toHaveTextContent(expected));
      expect(screen.queryByText('Ready for Standalone!')).toBeNull();
      down = next;
    }
  });
});

const kit: KitSession = {
  kit_name: 'Night Drive',
  output_dir: '/out/Night Drive',
  selected_samples: [{ filepath: '/lib/kick.wav', filename: 'kick.wav', category_heuristic: 'Kick' }],
  quadrant_samples: [],
};

function Harness(props: Omit<DeliveryInputs, 'apiBaseUrl'>) {
  const delivery = useDelivery({ apiBaseUrl: BASE, ...props });
  return (
    <>
      <UploadResultBox delivery={delivery} />
      <FinishingPanel apiBaseUrl={BASE} kit={props.kit} delivery={delivery} polishCard={null} onReroll={() => undefined} />
      <NoticeHost />
    </>
  );
}

describe('the finishing panel', () => {
  const drives: Handler = () => json({ status: 'success', drives: [] });

  const mount = (routes: Record<string, Handler>, forKit: KitSession = kit) => {
    const e = fakeEngine({ '/api/mpc-310/detect-removable-drives': drives, ...routes });
    const calls = { enhancer: vi.fn(), builder: vi.fn(), another: vi.fn() };
    render(
      <Harness
        kit={forKit}
        direction="late night drive"
        onHandoffToEnhancer={calls.enhancer}
        onHandoffToBuilder={calls.builder}
        onCreateAnother={calls.another}
      />,
    );
    return { e, calls };
  };

  // The enhancer is this studio's own view: a record for a Lustrebox
  // application goes on the bus only while one is installed or running.
  it.each([
    ['installed', { is_available: true, is_running: false }, [['Lustrebox', 'staged_kit'], ['Cratewright', 'expansion']]],
    ['absent', { is_available: false, is_running: false }, [['Cratewright', 'expansion']]],
  ])('both hand-offs switch views whether or not the bus took the record (a sibling enhancer %s)', async (_what, lustrebox, sent) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { e, calls } = mount({
      '/api/handoff/send': () => json({ status: 'error', message: 'disk full' }, 500),
      '/api/handoff/suites': () => json({ status: 'success', suites: [{ id: 'lustrebox', name: 'Lustrebox', ...lustrebox }] }),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Hand Off to Enhancer Suite' }));
    await waitFor(() => expect(calls.enhancer).toHaveBeenCalledTimes(1));
    expect(calls.enhancer).toHaveBeenCalledWith({
      kitName: 'Night Drive',
      kitDir: '/out/Night Drive',
      vibe: 'late night drive',
      samples: kit.selected_samples,
      quadrantSamples: [],
    });
    fireEvent.click(screen.getByRole('button', { name: 'Hand Off to Package Collection' }));
    await waitFor(() => expect(calls.builder).toHaveBeenCalledWith('/out/Night Drive', 'Night Drive'));
    expect(e.bodies('/api/handoff/send').map((b) => [b.target_suite, b.payload_type])).toEqual(sent);
    expect(warn).toHaveBeenCalledWith('Handoff bus notification non-fatal:', expect.anything());
    warn.mockRestore();
  });

  it('a kit without a folder offers no delivery and no card panel', () => {
    const { e } = mount({}, { ...kit, output_dir: '' });
    for (const name of ['Hand Off to Enhancer Suite', 'Hand Off to Package Collection', 'Upload to MPC Live 3 Pads', '1-Click to MPC 3 Desktop', 'Download Kit (to ~/Downloads)']) {
      expect(screen.getByRole('button', { name })).toBeDisabled();
    }
    expect(screen.queryByTestId('drive-sync-panel')).toBeNull();
    // Only the question of which system's words to show; nothing delivered.
    expect(e.calls.filter((c) => c.path !== '/api/default-output-dir')).toEqual([]);
  });

  it('the upload check asks nothing, shows the reply in its own colours and says that it copied nothing', async () => {
    let hasCard = false;
    const { e } = mount({
      '/api/upload-to-mpc': () =>
        json(
          hasCard
            ? { status: 'success', message: 'Ready to upload to detected MPC drive.' }
            : { status: 'error', message: 'No MPC hardware or SD card detected. Please connect your MPC in USB Storage mode.' },
        ),
    });
    const upload = screen.getByRole('button', { name: 'Upload to MPC Live 3 Pads' });
    expect(upload).toHaveAttribute('title', expect.stringContaining('copies nothing'));

    for (const [card, status, text] of [
      [false, 'error', 'No MPC hardware or SD card detected. Please connect your MPC in USB Storage mode.'],
      [true, 'success', 'Ready to upload to detected MPC drive.'],
    ] as const) {
      hasCard = card;
      fireEvent.click(upload);
      expect(screen.queryByRole('alertdialog')).toBeNull();
      await waitFor(() => expect(screen.getByTestId('upload-result')).toHaveAttribute('data-status', status));
      expect(screen.getByTestId('upload-result')).toHaveTextContent(text);
      expect(screen.getByTestId('upload-check-note')).toHaveTextContent(
        'This only checks the kit and the drive: nothing was copied. To copy the kit onto the card, use "1-Click Standalone Sync" in Standalone SD / USB Card Sync below.',
      );
    }
    expect(e.bodies('/api/upload-to-mpc')).toEqual([{ kit_dir: '/out/Night Drive' }, { kit_dir: '/out/Night Drive' }]);
  });

  it('the desktop install is confirmed as a local write and leaves one line', async () => {
    const { e } = mount({
      '/api/handoff/send-to-mpc3': () =>
        json({
          status: 'success',
          destination: '/home/u/Music/MPC Expansions/Night Drive',
          opened: false,
          message: "Installed 'Night Drive' to /home/u/Music/MPC Expansions/Night Drive. Nothing was opened: MPC 3 is not installed on this computer.",
        }),
    });
    fireEvent.click(screen.getByRole('button', { name: '1-Click to MPC 3 Desktop' }));
    expect(within(dialog()).getByText('Write confirmation and hardware notice')).toBeInTheDocument();
    expect(within(dialog()).getByText('Writing kit data to MPC 3 Desktop (Music / MPC Expansions)')).toBeInTheDocument();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'I understand, transfer kit' }));
    expect(await screen.findByTestId('delivery-message')).toHaveTextContent(
      "✅ Installed 'Night Drive' to /home/u/Music/MPC Expansions/Night Drive. Nothing was opened: MPC 3 is not installed on this computer.",
    );
    expect(e.bodies('/api/handoff/send-to-mpc3')).toEqual([{ kit_path: '/out/Night Drive' }]);
  });

  it('the download asks nothing, names the folder in the query and shows "Saving to Downloads..." meanwhile', async () => {
    let release: () => void = () => undefined;
    const { e } = mount({
      '/api/download-kit': () =>
        new Promise((r) => {
          release = () => r(json({ status: 'error', message: 'Folder is not an MPC kit (no Expansion.xml, .xtd or .xpm).' }, 400));
        }),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Download Kit (to ~/Downloads)' }));
    const busy = await screen.findByRole('button', { name: 'Saving to Downloads...' });
    expect(busy).toBeDisabled();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(e.calls.find((c) => c.path === '/api/download-kit')!.url.search).toBe('?kit_dir=%2Fout%2FNight%20Drive');
    await act(async () => release());
    expect(await screen.findByTestId('delivery-message')).toHaveTextContent(
      '❌ Folder is not an MPC kit (no Expansion.xml, .xtd or .xpm).',
    );
    expect(screen.getByRole('button', { name: 'Download Kit (to ~/Downloads)' })).toBeEnabled();
  });

  it('"Create Another Kit" asks first; yes clears the upload result and returns', async () => {
    const { calls } = mount({ '/api/upload-to-mpc': () => json({ status: 'success', message: 'Ready to upload to detected MPC drive.' }) });
    fireEvent.click(screen.getByRole('button', { name: 'Upload to MPC Live 3 Pads' }));
    await screen.findByTestId('upload-result');

    fireEvent.click(screen.getByRole('button', { name: 'Create Another Kit' }));
    expect(within(dialog()).getByText('Start another kit direction? Your current kit stays saved in session history.')).toBeInTheDocument();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(calls.another).not.toHaveBeenCalled();
    expect(screen.getByTestId('upload-result')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: 'Create Another Kit' }));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Start new direction' }));
    await waitFor(() => expect(calls.another).toHaveBeenCalledTimes(1));
    // the result goes in the render after the answer, which may come later
    await waitFor(() => expect(screen.queryByTestId('upload-result')).toBeNull());
  });
});
