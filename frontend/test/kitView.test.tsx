import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { PadGrid } from '../src/features/kit/PadGrid';
import { GenerationWizard } from '../src/features/generate/GenerationWizard';
import type { SoundRecord } from '../src/engine/sound';
import type { KitSession } from '../src/kitSession/session';
import {
  chosenByModel,
  curationModeBadge,
  curatorTitle,
  promptFeedback,
  directionVibe,
  matrixCellTarget,
  missingCoreText,
  POLISH_VIBES,
  repeatBpmFrom,
  
  kitStarsIn,
  storedStars,
  vaultKit,
  zoneArticulationFromRole,
  zoneLabel,
} from '../src/features/kit/model';
import { oneLine } from '../src/features/kit/oneLine';
import { useAudition } from '../src/features/kit/useAudition';
import { useKitEditing } from '../src/features/kit/useKitEditing';
import { AudioPreviewEngine, audioPreviewEngine } from '../src/padEngine';
import { fakeEngine, json } from './fakeEngine';
import { asContext, RecordingAudioContext } from './recordingAudio';

const BASE = 'http://127.0.0.1:8001';
const pad = (i: number, category = 'Kick'): SoundRecord => ({
  filepath: `/lib/${category.toLowerCase()}_${i}.wav`,
  filename: `${category.toLowerCase()}_${i}.wav`,
  category_heuristic: category,
  perc_type: '',
  pad_index: i,
  rating: 0,
});
const kitOf = (extra: Partial<KitSession> = {}): KitSession => ({
  kit_name: 'Dusty Pocket',
  kit_id: 3,
  output_dir: '/music/Dusty Pocket',
  selected_samples: Array.from({ length: 16 }, (_, i) => pad(i, i % 2 ? 'Snare' : 'Kick')),
  quadrant_samples: [],
  kit_mode: 'standard_16',
  ...extra,
});

// The pad grid over the real playing and editing hooks, sounding into a
// recording audio context instead of the speakers.
function Pads({ engine, mpcLive3 = false }: { engine: AudioPreviewEngine; mpcLive3?: boolean }) {
  const [kit, setHeld] = useState<KitSession>(kitOf());
  const setKit = (update: (k: KitSession | null) => KitSession | null) => setHeld((k) => update(k) ?? k);
  const audition = useAudition({ apiBaseUrl: BASE, kit, setKit, articulations: true, setArticulations: () => undefined, mpcLive3 }, engine);
  const editing = useKitEditing(
    {
      apiBaseUrl: BASE,
      kit,
      setKit,
      direction: '',
      editContext: {
        folders: [],
        useLibrary: true,
        scannedSamples: [],
        outputLocation: '',
        generationKitMode: 'standard_16',
        includeLoops: false,
        curationMode: 'short_one_shots',
        maxDurationSec: 2,
      },
      setGenerationKitMode: () => undefined,
      setGridView: () => undefined,
      setActiveLayout: () => undefined,
      syncKit: () => undefined,
    },
    audition,
  );
  const pads = kit.selected_samples ?? [];
  return <PadGrid kit={kit} pads={pads} zones={kit.quadrant_samples ?? []} articulations audition={audition} editing={editing} />;
}

async function playing(mpcLive3 = false) {
  fakeEngine({ '/api/play': ({ url }) => new Response(`audio ${url.searchParams.get('filepath')}`) });
  const ctx = new RecordingAudioContext();
  const engine = new AudioPreviewEngine(() => asContext(ctx));
  render(<Pads engine={engine} mpcLive3={mpcLive3} />);
  // the grid preloads its files; once they are in, a hit starts at once
  await waitFor(() => expect(engine.isLoaded('/lib/kick_0.wav')).toBe(true));
  // What one gesture started, after its hits have run.
  const gesture = async (steps: () => void) => {
    const before = ctx.started.length;
    await act(async () => steps());
    return ctx.started.slice(before);
  };
  return { gesture };
}

describe('one click, one sound', () => {
  it('a press on a zone plays that zone only; a press on the pad itself plays the pad once', async () => {
    const { gesture } = await playing();
    const zone = screen.getByTestId('zone-0-3');
    const zoneHits = await gesture(() => {
      fireEvent.mouseDown(zone, { button: 0, buttons: 1 });
      fireEvent.mouseUp(zone, { button: 0 });
      fireEvent.click(zone);
    });
    expect(zoneHits).toHaveLength(1);
    // UR plays with Accent: four semitones up
    expect(zoneHits[0].playbackRate.value).toBeCloseTo(Math.pow(2, 4 / 12), 6);

    const padName = within(screen.getByTestId('pad-0')).getAllByText('kick_0')[0];
    const padHits = await gesture(() => {
      fireEvent.mouseDown(padName, { button: 0, buttons: 1 });
      fireEvent.mouseUp(padName, { button: 0 });
      fireEvent.click(padName);
    });
    expect(padHits).toHaveLength(1);
    // the articulation badge keeps its press from the pad too
    const badge = within(screen.getByTestId('pad-0')).getByTitle(/^Pad articulation:/);
    expect(await gesture(() => fireEvent.mouseDown(badge, { button: 0, buttons: 1 }))).toHaveLength(0);
  });

  it('with the MPC Live III option a pad follows the pointer only while its own press holds', async () => {
    const { gesture } = await playing(true);
    const zone = screen.getByTestId('zone-1-0');
    const dragged = await gesture(() => {
      fireEvent.mouseDown(zone, { button: 0, buttons: 1 });
      fireEvent.mouseMove(zone, { buttons: 1, clientX: 5, clientY: 5 });
      fireEvent.mouseUp(zone, { button: 0 });
      fireEvent.click(zone);
    });
    expect(dragged).toHaveLength(1);

    const padName = within(screen.getByTestId('pad-1')).getAllByText('snare_1')[0];
    const followed = await gesture(() => {
      fireEvent.mouseDown(padName, { button: 0, buttons: 1 });
      fireEvent.mouseMove(padName, { buttons: 1, clientX: 5, clientY: 5 });
      fireEvent.mouseMove(padName, { buttons: 1, clientX: 9, clientY: 9 });
      fireEvent.mouseUp(padName, { button: 0 });
      fireEvent.mouseMove(padName, { buttons: 1, clientX: 9, clientY: 9 });
    });
    expect(followed).toHaveLength(3);
  });
});

describe('the folder a rewrite of the kit names', () => {
  it('a restored kit whose folder fills the output field writes beside itself: layout change and zone swap', async () => {
    vi.spyOn(audioPreviewEngine, 'hit').mockImplementation(async () => undefined);
    vi.spyOn(audioPreviewEngine, 'preload').mockImplementation(() => undefined);
    const long = 'Late Night Drive Through Rain Soaked Neon Streets With Heavy Swing And Dusty Vinyl Crackle Kit';
    const kit = kitOf({ kit_name: long, output_dir: `/music/${long}` });
    // the kick on pad 3, so the standard layout moves it
    const padList = [...kit.selected_samples!];
    [padList[0], padList[2]] = [{ ...padList[2], pad_index: 0 }, { ...padList[0], pad_index: 2 }];
    sessionStorage.setItem('mpc_active_kit_session', JSON.stringify({ ...kit, selected_samples: padList }));
    const e = fakeEngine({
      '/api/library/stats': () => json({ total_sounds: 0, fresh_count: 0 }),
      // no default folder: the field keeps the restored kit's own folder
      '/api/default-output-dir': () => json({ status: 'error' }, 500),
      '/api/pad-presets': () => json({ status: 'error' }),
      'POST /api/pad-presets/active': () => json({ status: 'success' }),
      'POST /api/sync-kit': () => json({ status: 'success' }),
      'POST /api/swap-quadrant': () => json({ status: 'error', message: 'Invalid quadrant index' }),
    });
    render(
      <GenerationWizard
        initialVibe=""
        llmUrl=""
        modelName=""
        apiBaseUrl={BASE}
        externalPolishedKit={null}
        activeKitData={null}
        onKitChanged={vi.fn()}
        onHandoffToEnhancer={vi.fn()}
        onHandoffToBuilder={vi.fn()}
      />,
    );
    await screen.findByTestId('kit-view');
    // a long name stays on one line and shows whole on hover
    const name = screen.getByTestId('kit-name');
    expect(name).toHaveClass('truncate');
    expect(name).toHaveAttribute('title', long);

    fireEvent.click(screen.getByRole('button', { name: /Hardware Pad Standard/ }));
    fireEvent.click(within(screen.getByRole('listbox')).getByRole('button', { name: /Ableton Live/ }));
    await waitFor(() => expect(e.bodies('/api/sync-kit')).toHaveLength(1));
    expect(e.bodies('/api/sync-kit')[0]).toMatchObject({ kit_name: long, output_dir: '/music' });

    fireEvent.mouseEnter(screen.getByTestId('zone-4-1'));
    fireEvent.click(screen.getByTitle("Swap this specific zone's sound with another matching sound from library"));
    await waitFor(() => expect(e.bodies('/api/swap-quadrant')).toHaveLength(1));
    expect(e.bodies('/api/swap-quadrant')[0]).toMatchObject({ pad_index: 4, quadrant_index: 1, output_dir: '/music' });
  });
});

describe('what the view reads off the kit', () => {
  it.each([
    ['Body / Fundamental', 2, 'Body'],
    ['Open / Sizzle', 0, 'Open'],
    ['Muted / Ghost', 0, 'Ghost'],
    ['Mute', 3, 'Ghost'],
    ['Rim', 0, 'Accent'],
    ['Roll', 0, 'Roll'],
    ['', 3, 'Accent'],
    [undefined, 1, 'Open'],
  ])('the zone role %j on quadrant %i shows %j', (role, q, shown) => {
    expect(zoneArticulationFromRole(role, q)).toBe(shown);
  });

  it('zone names: a kit without zones shows the pad on LL and fixed words elsewhere; a short list shows nothing past its end', () => {
    const pads = [pad(0)];
    expect([0, 1, 2, 3].map((q) => zoneLabel(pads, [], 0, q))).toEqual(['kick_0', 'Open', 'Mute', 'Accent']);
    const zones = [{ filepath: '/z/a.wav', filename: 'Zone A.wav' }];
    expect(zoneLabel(pads, zones, 0, 0)).toBe('Zone A');
    expect(zoneLabel(pads, zones, 0, 1)).toBe('');
  });

  it.each([
    [{ curation_mode: 'extended_samples' }, 2, 'Extended Samples (≤8.0s)'],
    [{ curation_mode: 'loops_and_truncate' }, 4, 'Loops & Auto-Truncate (≤2.0s)'],
    [undefined, 1.5, 'Short One-Shots (≤1.5s)'],
  ])('the curation badge of %j with cap %s reads %j', (report, cap, text) => {
    expect(curationModeBadge(report, cap)).toBe(text);
  });

  it.each([
    [{ chosen_by: 'model' }, true],
    [{ chosen_by: 'rule', curation_report: { curated_by_agent: true } }, false],
    [{ curation_report: { curated_by_agent: true } }, true],
    [{ curation_report: { curated_by_agent: false } }, false],
    [{}, false],
  ])('a kit %j was chosen by a model: %s', (kit, byModel) => {
    expect(chosenByModel(kit)).toBe(byModel);
  });

  it('a kit chosen by rule never claims a model curated it', () => {
    expect(curatorTitle(false)).not.toMatch(/agent|AI/i);
    expect(curatorTitle(true)).toBe('Agent Pre-Pad Curator Verified');
    for (const stars of [1, 2, 3, 4, 5]) expect(promptFeedback(stars, false)).toBe('Feedback saved');
    expect(promptFeedback(5, true)).toBe('Feedback saved — AI will replicate this approach');
  });

  it.each([
    [{}, 'Missing Core: None'],
    [{ missing_core_categories: ['Kick'] }, 'Missing Core: Kick'],
    [{ missing_core_categories: ['Kick'], roles_without_candidates: ['Bass', 'Kick'] }, 'Missing Core: Kick, Bass'],
  ])('the missing roles of %j read %j', (quality, text) => {
    expect(missingCoreText(quality)).toBe(text);
  });

  it.each([
    ['120', 120],
    ['', 90],
    ['  ', 90],
    ['0', 90],
    ['abc', 90],
  ])('a note-repeat BPM typed as %j plays at %i', (typed, bpm) => {
    expect(repeatBpmFrom(typed)).toBe(bpm);
  });

  it('a matrix cell plays its own pad and quadrant, else the one its place gives', () => {
    expect(matrixCellTarget({ pad_index: 7, quadrant_index: 2 }, 0)).toEqual({ pad: 7, quad: 2 });
    expect(matrixCellTarget({ filepath: '/x.wav' }, 13)).toEqual({ pad: 3, quad: 0 });
  });

  it('the vault dialog gets the kit with its fallbacks', () => {
    const kit: KitSession = { selected_samples: [{ name: 'Named' }, { filename: 'b.wav', pad_index: 9, category_heuristic: 'Snare' }, {}] };
    expect(vaultKit(kit, 'Dusty', 0)).toEqual({
      kit_name: 'AI Generated Kit',
      kit_mode: 'standard_16',
      vibe: 'Dusty',
      bpm: null, // no tempo set: none handed on as 92
      root_key: '', // no root measured: none handed on as C
      samples: [
        { filename: 'Named', filepath: undefined, pad_index: 0, category_heuristic: 'Percussion', note: undefined },
        { filename: 'b.wav', filepath: undefined, pad_index: 9, category_heuristic: 'Snare', note: undefined },
        { filename: 'Pad 3', filepath: undefined, pad_index: 2, category_heuristic: 'Percussion', note: undefined },
      ],
      sync: { kit_name: 'AI Generated Kit', vibe: 'Dusty', selected_samples: [] },
    });
  });

  it('the vault sync gets the pads and, for a 64-zone kit, the zones as they are now', () => {
    const pad = (file: string, extra: object = {}) => ({ filepath: `/s/${file}`, filename: file, category_heuristic: 'Kick', note: 'C', ...extra });
    const kit: KitSession = {
      kit_name: 'K',
      kit_id: 4,
      kit_mode: 'mpce_64',
      selected_samples: [pad('a.wav', { pitch_hz: 55, tags: ['x', 3] }), { filepath: '/s/b c.wav' }, {}],
      quadrant_samples: [pad('z0.wav'), pad('z1.wav', { pad_index: 0, quadrant_index: 3 }), {}, {}, pad('z4.wav')],
    };
    expect(vaultKit(kit, 'Dusty', 90).sync).toEqual({
      kit_name: 'K',
      vibe: 'Dusty',
      kit_id: 4,
      selected_samples: [
        { filepath: '/s/a.wav', filename: 'a.wav', category_heuristic: 'Kick', note: 'C', pad_index: 0, pitch_hz: 55, tags: ['x'] },
        { filepath: '/s/b c.wav', filename: 'b c.wav', category_heuristic: '', note: '', pad_index: 1 },
      ],
      quadrant_samples: [
        { filepath: '/s/z0.wav', filename: 'z0.wav', category_heuristic: 'Kick', note: 'C', pad_index: 0, quadrant_index: 0 },
        { filepath: '/s/z1.wav', filename: 'z1.wav', category_heuristic: 'Kick', note: 'C', pad_index: 0, quadrant_index: 3 },
        { filepath: '/s/z4.wav', filename: 'z4.wav', category_heuristic: 'Kick', note: 'C', pad_index: 1, quadrant_index: 0 },
      ],
    });
    expect(vaultKit({ ...kit, kit_mode: 'standard_16' }, 'Dusty', 90).sync.quadrant_samples).toBeUndefined();
  });

  it('a name on one line keeps the whole name for the hover', () => {
    expect(oneLine('A very long kit name', 'text-2xl')).toEqual({ title: 'A very long kit name', className: 'block min-w-0 truncate text-2xl' });
  });
});

describe('the vibe a kit\'s direction names', () => {
  const engineVibes = ['Modern Trap', 'Lo-fi', 'Warm R&B', 'Gritty Hip-Hop', 'Afrobeat', 'Dark', 'Pop', 'Club'];
  it.each([
    ['Boom Bap', 'Boom Bap', POLISH_VIBES],
    ['dusty boom bap drums', 'Boom Bap', POLISH_VIBES],
    ['UK drill with sliding 808s', 'Drill / Grime', POLISH_VIBES],
    ['lo-fi study beats', 'Lo-fi', POLISH_VIBES],
    ['edm / club', 'EDM / Club', POLISH_VIBES],
    ['something nobody names', 'Modern Trap', POLISH_VIBES],
    ['', 'Modern Trap', POLISH_VIBES],
    [undefined, 'Modern Trap', POLISH_VIBES],
    ['CLUB', 'Club', engineVibes],
    ['warm r&b ballad', 'Warm R&B', engineVibes],
    // A style without a vibe of its name takes its nearest kin, not the first vibe.
    ['boom bap', 'Gritty Hip-Hop', engineVibes],
    ['Boom Bap / Golden Era', 'Gritty Hip-Hop', engineVibes],
    ['Afrobeats / Amapiano', 'Afrobeat', engineVibes],
    ['House / UK Garage', 'Club', engineVibes],
    ['R&B / Soul / Neo-Soul', 'Warm R&B', engineVibes],
    ['Modern Trap / Drill', 'Modern Trap', engineVibes],
  ] as const)('%j gives %j', (direction, want, choices) => {
    expect(directionVibe(direction, choices)).toBe(want);
  });
});

describe('the stars of a kit', () => {
  it.each([
    // ok, reply, stars shown as saved
    [true, { status: 'success', kit_id: 4, rating: 4 }, 4],
    [true, { status: 'success' }, null],
    [false, { status: 'error', detail: 'No recorded kit has the id 4.' }, null],
    [true, { status: 'success', rating: 0 }, null],
    [true, { status: 'success', rating: '5' }, null],
  ])('a reply ok=%s %j saves %j', (ok, reply, stars) => {
    expect(storedStars(ok, reply)).toBe(stars);
  });

  it.each([
    [{ recent_kits: [{ id: 3, prompt_rating: 5 }, { id: 4, prompt_rating: 2 }] }, 4, 2],
    [{ recent_kits: [{ id: 3, prompt_rating: 5 }] }, 4, 0],
    [{ recent_kits: [{ id: 4, prompt_rating: 9 }] }, 4, 0],
    [{ recent_kits: [{ id: 4 }] }, 4, 0],
    [{}, 4, 0],
    [null, 4, 0],
  ])('the statistics %j give kit %i %i stars', (stats, kitId, stars) => {
    expect(kitStarsIn(stats, kitId)).toBe(stars);
  });
});
