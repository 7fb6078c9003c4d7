// Steps 3 and 4 of the quick build on a stubbed engine: the cover engines,
// the user's picture through the crop picker, drops, and the three install
// targets with their confirmations.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { CoverCropPickerHost } from '../src/features/coverCrop/CoverCropPickerHost';
import { NoticeHost } from '../src/ui/NoticeHost';
import { QuickBuildView } from '../src/features/quickBuild/QuickBuildView';
import { expansionIdentifier, firstDroppedImage } from '../src/features/quickBuild/model';
import { resetNoticeCenterForTests } from '../src/ui/notices';
import { fakeEngine, json } from './fakeEngine';
import { sizedPictures, stubShellEvents, stubVisibility } from './fakeBrowser';
import { GENRES } from './quickBuildGenres';

const { sizes, FakeImage } = sizedPictures();

beforeEach(() => {
  resetNoticeCenterForTests();
  vi.stubGlobal('Image', FakeImage);
});
afterEach(() => vi.unstubAllGlobals());


const KIT = {
  kit_name: 'Afro Gold #1',
  genre_id: 'trap',
  genre_name: 'Modern Trap / Drill',
  kick_style_name: 'Short Punchy Puncher',
  kit_mode: 'standard',
  output_folder: '/x/Expansions/Afro Gold 1',
  xtd_path: '/x/Expansions/Afro Gold 1/Afro Gold 1.xtd',
  artwork_path: '/x/Expansions/Afro Gold 1/com.tessaloop.ai.afrogold1.jpg',
  samples: Array.from({ length: 16 }, (_, i) => ({ filepath: `/s/${i}.wav`, pad_index: i, name: `s${i}` })),
  local_engines: { sd_webui_available: false, disk_checkpoints: ['a.safetensors'], recommended_engine: 'procedural' },
};

async function atStep(step: 3 | 4, routes: Parameters<typeof fakeEngine>[0]) {
  const engine = fakeEngine({
    '/api/auto/genres': () => json({ status: 'success', genres: GENRES }),
    '/api/auto/generate-kit': () => json({ status: 'success', kit: KIT }),
    ...routes,
  });
  render(
    <>
      <QuickBuildView apiBaseUrl="http://e" onKitExported={() => undefined} />
      <CoverCropPickerHost />
      <NoticeHost />
    </>,
  );
  await screen.findByText('Modern Trap / Drill');
  fireEvent.click(screen.getByText('Build my kit ➔'));
  await screen.findByText(/Kit Created & Polished/);
  fireEvent.click(screen.getByText(step === 3 ? '03 Artwork' : '04 Export'));
  return engine;
}

describe('cover step', () => {
  it('offers the local server only when it is online, and draws the built-in cover', async () => {
    const engine = await atStep(3, { '/api/auto/generate-image': () => json({ status: 'success', image_path: 'x' }) });
    expect(screen.getByText('OFFLINE')).toBeTruthy();
    expect(screen.getByText('1 found')).toBeTruthy();
    expect(screen.getByText('Generate Local AI')).toBeDisabled();
    expect(screen.getByTestId('manifest')).toHaveTextContent('Identifier: com.tessaloop.ai.afrogold1');
    fireEvent.click(screen.getByText('Procedural Cover'));
    await screen.findByText('Artwork updated successfully using Procedural Graphic Engine!');
    expect(engine.bodies('/api/auto/generate-image')[0]).toMatchObject({
      engine: 'procedural',
      kit_dir: KIT.output_folder,
      genre_id: 'trap',
      // the style selected in step 1, not the kit's own
      kick_style_name: 'Hard Corvane 808 Kick',
      kit_name: 'Afro Gold #1',
      negative_prompt: 'blurry, low quality, distorted, signature, text, watermark',
    });
  });

  it('cuts a chosen picture to the square picked, and leaves the cover on a cancel', async () => {
    sizes['/p/wide.png'] = [1000, 600];
    sizes['/p/square.png'] = [1000, 1001];
    let picked = '/p/wide.png';
    const engine = await atStep(3, {
      '/api/pick-file': () => json({ status: 'success', file_path: picked }),
      '/api/auto/apply-custom-image': () => json({ status: 'success', image_path: '/x/cover.jpg' }),
    });
    fireEvent.click(screen.getByText('Choose Image...'));
    await screen.findByRole('dialog', { name: 'Choose the square for your cover' });
    fireEvent.click(screen.getByText('Cancel'));
    await screen.findByText('Cover unchanged.');
    expect(engine.bodies('/api/auto/apply-custom-image')).toHaveLength(0);

    fireEvent.click(screen.getByText('Choose Image...'));
    await screen.findByRole('dialog', { name: 'Choose the square for your cover' });
    fireEvent.click(screen.getByText('Use this crop'));
    await screen.findByText("Cover set from 'wide.png'");
    expect(engine.bodies('/api/auto/apply-custom-image')[0]).toEqual({
      image_path: '/p/wide.png',
      kit_dir: KIT.output_folder,
      kit_name: 'Afro Gold #1',
      crop: { x: 200, y: 0, size: 600 },
    });

    picked = '/p/square.png';
    fireEvent.click(screen.getByText('Choose Image...'));
    await screen.findByText("Cover set from 'square.png'");
    expect(screen.queryByRole('dialog', { name: 'Choose the square for your cover' })).toBeNull();
    expect('crop' in engine.bodies('/api/auto/apply-custom-image')[1]).toBe(false);
  });

  it('refuses a dropped file that is no picture and passes on any image type', async () => {
    const engine = await atStep(3, {
      '/api/builder/upload-artwork': () => json({ status: 'error', message: 'Failed to decode dropped image: x' }),
    });
    const drop = (file: File) =>
      act(async () => {
        fireEvent.drop(screen.getByTestId('cover-drop-zone'), { dataTransfer: { files: [file] } });
      });
    await drop(new File(['x'], 'photo.txt', { type: 'text/plain' }));
    expect(screen.getByText('That file is not an image. Drop a PNG, JPG, WEBP, TIFF, BMP or GIF.')).toBeTruthy();
    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();
    await drop(new File(['x'], 'photo.heic', { type: 'image/heic' }));
    await screen.findByText('Failed to decode dropped image: x');
    expect(engine.calls.filter((c) => c.path === '/api/builder/upload-artwork')).toHaveLength(1);
  });
});

describe('the cover the kit has', () => {
  const NOTE =
    'Your picture /p/broken.png was not used as the cover: Not a PNG file. The kit keeps the plain 800 × 800 placeholder cover com.tessaloop.ai.afrogold1.jpg.';

  it('the caption gives the size the preview decoded, with the reason the picture was refused until a cover is set', async () => {
    sizes['/p/sq.png'] = [500, 500];
    await atStep(3, {
      '/api/auto/generate-kit': () => json({ status: 'success', kit: { ...KIT, artwork_note: NOTE } }),
      '/api/pick-file': () => json({ status: 'success', file_path: '/p/sq.png' }),
      '/api/auto/apply-custom-image': () => json({ status: 'success', image_path: KIT.artwork_path }),
    });
    const caption = screen.getByTestId('cover-size');
    // nothing is claimed before the picture is read
    expect(caption).toHaveTextContent(/^JPEG Cover$/);
    const img = screen.getByTestId('cover-preview').querySelector('img')!;
    Object.defineProperty(img, 'naturalWidth', { value: 800, configurable: true });
    Object.defineProperty(img, 'naturalHeight', { value: 800, configurable: true });
    fireEvent.load(img);
    expect(caption).toHaveTextContent('800 × 800 Pixel JPEG Cover');
    expect(screen.getByRole('note')).toHaveTextContent(NOTE);

    fireEvent.click(screen.getByText('Choose Image...'));
    await screen.findByText("Cover set from 'sq.png'");
    expect(screen.queryByRole('note')).toBeNull();
  });

  it('a kit without a cover shows none and loads no picture, here and at the export step', async () => {
    const note = 'No cover was asked for. The kit has no cover: com.tessaloop.ai.afrogold1.jpg cannot be read (the file is not there).';
    await atStep(3, {
      '/api/auto/generate-kit': () => json({ status: 'success', kit: { ...KIT, artwork_path: '', artwork_note: note } }),
    });
    expect(screen.getByTestId('cover-size')).toHaveTextContent(/^No cover$/);
    expect(screen.getByTestId('cover-preview').querySelector('img')).toBeNull();
    fireEvent.click(screen.getByText('Proceed to Load onto MPC (Full Round Trip) ➔'));
    expect(await screen.findByText('Artwork: none')).toBeInTheDocument();
    expect(screen.getByText(note)).toBeInTheDocument();
  });
});

describe('files dropped on the window at the cover step', () => {
  type Page = typeof globalThis & { __TESSALOOP_DESKTOP__?: boolean; __TESSALOOP_SHELL__?: unknown };
  let shell: ReturnType<typeof stubShellEvents>;
  beforeEach(() => {
    shell = stubShellEvents();
  });
  afterEach(() => delete (globalThis as Page).__TESSALOOP_SHELL__);
  const emit = (name: string, payload: unknown) => act(async () => shell.fire(name, payload));
  const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));

  it('takes the first picture of a drop while the step is on screen', async () => {
    sizes['/p/cover.png'] = [800, 800];
    const engine = await atStep(3, {
      '/api/auto/apply-custom-image': () => json({ status: 'success', image_path: '/x/cover.jpg' }),
    });
    await settle();
    await emit('shell://drag-enter', null);
    expect(screen.getByText('Drop to use as your cover')).toBeTruthy();
    await emit('shell://drag-drop', { paths: ['/p/loop.wav', '/p/cover.png', '/p/other.jpg'] });
    await screen.findByText("Cover set from 'cover.png'");
    expect(screen.getByText('Drop your own cover image here')).toBeTruthy();
    expect(engine.bodies('/api/auto/apply-custom-image').map((b) => b.image_path)).toEqual(['/p/cover.png']);

    // the list itself is a payload too; a drop of sounds only leaves the cover alone
    await emit('shell://drag-drop', ['/p/cover.png']);
    await emit('shell://drag-drop', { paths: ['/p/loop.wav'] });
    await waitFor(() => expect(engine.bodies('/api/auto/apply-custom-image')).toHaveLength(2));

    // leaving the step stops listening
    fireEvent.click(screen.getByText('← Back to Sonic Rack'));
    await emit('shell://drag-drop', { paths: ['/p/cover.png'] });
    await settle();
    expect(engine.bodies('/api/auto/apply-custom-image')).toHaveLength(2);
  });

  it('leaves the cover alone while the view is hidden', async () => {
    sizes['/p/cover.png'] = [800, 800];
    const shows = stubVisibility();
    const engine = await atStep(3, {
      '/api/auto/apply-custom-image': () => json({ status: 'success', image_path: '/x/cover.jpg' }),
    });
    await shows(false);
    await settle();
    await emit('shell://drag-drop', { paths: ['/p/cover.png'] });
    await settle();
    expect(engine.bodies('/api/auto/apply-custom-image')).toHaveLength(0);

    await shows(true);
    await settle();
    await emit('shell://drag-drop', { paths: ['/p/cover.png'] });
    await screen.findByText("Cover set from 'cover.png'");
  });
});

describe('first dropped picture', () => {
  it.each([
    [{ paths: ['/a/x.wav', '/a/B.JPEG'] }, '/a/B.JPEG'],
    [['/a/c.tif', '/a/d.png'], '/a/c.tif'],
    [{ paths: ['/a/x.wav'] }, undefined],
    [{ paths: 'x.png' }, undefined],
    [null, undefined],
    ['x.png', undefined],
    [[7, '/a/e.gif'], '/a/e.gif'],
  ])('%j gives %s', (payload, path) => expect(firstDroppedImage(payload)).toBe(path));
});

describe('export step', () => {
  it('sends nothing when the folder dialog is cancelled and asks before writing to a drive', async () => {
    const engine = await atStep(4, {
      '/api/pick-folder': () => json({ status: 'cancelled' }),
      '/api/auto/export-to-mpc': () =>
        json({ status: 'error', message: 'No external MPC hardware USB drive or SD card detected.' }),
    });
    fireEvent.click(screen.getByText('Choose Custom Folder'));
    await waitFor(() => expect(screen.getByText('Choose Custom Folder')).not.toBeDisabled());
    expect(engine.bodies('/api/auto/export-to-mpc')).toHaveLength(0);

    fireEvent.click(screen.getByText('Export to MPC Hardware'));
    await screen.findByText('Warning: confirm writing to an external drive');
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(screen.getByText('Proceed with transfer'));
    await screen.findByText('No external MPC hardware USB drive or SD card detected.');
    expect(engine.bodies('/api/auto/export-to-mpc')[0]).toEqual({ kit_path: KIT.output_folder, target_type: 'hardware' });
  });
});

describe('expansion identifier', () => {
  it.each([
    ['Afro Gold #1', 'com.tessaloop.ai.afrogold1'],
    ['TRAP_Short-Punchy', 'com.tessaloop.ai.trapshortpunchy'],
    ['Ünïcode 9', 'com.tessaloop.ai.ncode9'],
  ])('%s gives %s', (name, id) => expect(expansionIdentifier(name)).toBe(id));
});
