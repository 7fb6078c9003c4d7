// A small sample collection for the end-to-end tests: real 16-bit WAV files
// synthesised here (kicks, snares, claps, 808s, hats, percussion, cymbals,
// vocal chops, synth stabs and sweeps), named the way producers name them so
// the engine's classifier sorts them into their categories.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const RATE = 44100;

function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => data.writeInt16LE(Math.max(-32767, Math.min(32767, Math.round(v * 32767))), i * 2));
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVE', 8);
  head.write('fmt ', 12);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// A deterministic noise source, so every run writes the same files.
function noise(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return ((x >>> 0) / 4294967295) * 2 - 1;
  };
}

function render(seconds, fn) {
  const n = Math.round(seconds * RATE);
  return Array.from({ length: n }, (_, i) => fn(i / RATE, i));
}

const env = (t, decay) => Math.exp(-t / decay);

const VOICES = {
  kick: (v) => {
    let phase = 0;
    return render(0.45, (t) => {
      phase += (2 * Math.PI * (45 + (120 + v * 10) * Math.exp(-t * 25))) / RATE;
      return 0.95 * Math.sin(phase) * env(t, 0.12);
    });
  },
  snare: (v) => {
    const r = noise(11 + v);
    return render(0.3, (t) => 0.5 * r() * env(t, 0.07) + 0.4 * Math.sin(2 * Math.PI * (190 + v * 15) * t) * env(t, 0.04));
  },
  clap: (v) => {
    const r = noise(21 + v);
    return render(0.3, (t) => 0.8 * r() * (env(t % 0.012, 0.004) * (t < 0.036 ? 1 : 0) + env(t, 0.08) * (t >= 0.036 ? 1 : 0)));
  },
  bass: (v) => render(0.9, (t) => 0.9 * Math.sin(2 * Math.PI * (49 + v * 6) * t) * env(t, 0.5)),
  hat: (v, open) => {
    const r = noise(31 + v);
    let last = 0;
    return render(open ? 0.5 : 0.09, (t) => {
      const x = r();
      const hp = x - last;
      last = x;
      return 0.5 * hp * env(t, open ? 0.18 : 0.025);
    });
  },
  shaker: (v) => {
    const r = noise(41 + v);
    return render(0.18, (t) => 0.4 * r() * Math.sin(Math.PI * (t / 0.18)));
  },
  conga: (v) => render(0.35, (t) => 0.8 * Math.sin(2 * Math.PI * (260 + v * 60) * t) * env(t, 0.09)),
  tom: (v) => render(0.4, (t) => 0.8 * Math.sin(2 * Math.PI * (110 + v * 30) * t * (1 - t * 0.3)) * env(t, 0.15)),
  cowbell: (v) => render(0.3, (t) => 0.4 * (Math.sign(Math.sin(2 * Math.PI * 560 * t)) + Math.sign(Math.sin(2 * Math.PI * 845 * t))) * env(t, 0.08 + v * 0.01)),
  cymbal: (v) => {
    const r = noise(51 + v);
    return render(1.2, (t) => 0.35 * r() * env(t, 0.5));
  },
  vocal: (v) => render(0.6, (t) => 0.6 * Math.sin(2 * Math.PI * (220 + v * 20) * t + 3 * Math.sin(2 * Math.PI * 5 * t)) * env(t, 0.3)),
  synth: (v) => render(0.5, (t) => 0.5 * (((t * (330 + v * 40)) % 1) * 2 - 1) * env(t, 0.2)),
  fx: (v) => render(1.0, (t) => 0.5 * Math.sin(2 * Math.PI * (200 + 1800 * t + v * 50) * t) * (1 - t)),
};

// name, voice, variant, extra argument
const FILES = [
  ['Kick_Punchy_01.wav', 'kick', 0],
  ['Kick_Dusty_02.wav', 'kick', 1],
  ['Kick_Round_03.wav', 'kick', 2],
  ['Kick_Tight_04.wav', 'kick', 3],
  ['Snare_Crack_01.wav', 'snare', 0],
  ['Snare_Vinyl_02.wav', 'snare', 1],
  ['Snare_Tight_03.wav', 'snare', 2],
  ['Snare_Rim_04.wav', 'snare', 3],
  ['Clap_Wide_01.wav', 'clap', 0],
  ['Clap_Dry_02.wav', 'clap', 1],
  ['Clap_Stack_03.wav', 'clap', 2],
  ['808_Bass_Long_01.wav', 'bass', 0],
  ['808_Bass_Sub_02.wav', 'bass', 1],
  ['Bass_Sub_Hit_03.wav', 'bass', 2],
  ['Hihat_Closed_01.wav', 'hat', 0, false],
  ['Hihat_Closed_02.wav', 'hat', 1, false],
  ['Hihat_Closed_03.wav', 'hat', 2, false],
  ['Hihat_Open_01.wav', 'hat', 3, true],
  ['Hihat_Open_02.wav', 'hat', 4, true],
  ['Hihat_Open_03.wav', 'hat', 5, true],
  ['Shaker_Loose_01.wav', 'shaker', 0],
  ['Shaker_Tight_02.wav', 'shaker', 1],
  ['Conga_High_01.wav', 'conga', 1],
  ['Conga_Low_02.wav', 'conga', 0],
  ['Tom_Low_01.wav', 'tom', 0],
  ['Tom_Mid_02.wav', 'tom', 1],
  ['Cowbell_01.wav', 'cowbell', 0],
  ['Cowbell_Muted_02.wav', 'cowbell', 1],
  ['Crash_Cymbal_01.wav', 'cymbal', 0],
  ['Ride_Cymbal_01.wav', 'cymbal', 1],
  ['Vox_Hey_01.wav', 'vocal', 0],
  ['Vocal_Aah_02.wav', 'vocal', 1],
  ['Synth_Stab_01.wav', 'synth', 0],
  ['Synth_Lead_02.wav', 'synth', 1],
  ['FX_Sweep_Up_01.wav', 'fx', 0],
  ['FX_Sweep_Down_02.wav', 'fx', 1],
];

// Writes the collection into `folder` (a subfolder per kind) and
// returns the file paths.
export function writeSoundCollection(folder) {
  const paths = [];
  for (const [name, voice, variant, extra] of FILES) {
    const dir = join(folder, voice);
    mkdirSync(dir, { recursive: true });
    const path = join(dir, name);
    writeFileSync(path, wav(VOICES[voice](variant, extra)));
    paths.push(path);
  }
  return paths;
}

// Extra one-shots outside the library, for loading onto pads through the
// file chooser.
export function writeLooseSounds(folder) {
  mkdirSync(folder, { recursive: true });
  const files = [
    ['Perc_Loaded_A.wav', VOICES.conga(3)],
    ['Perc_Loaded_B.wav', VOICES.tom(2)],
  ];
  return files.map(([name, samples]) => {
    const path = join(folder, name);
    writeFileSync(path, wav(samples));
    return path;
  });
}

// A folder with only low drums (kicks, toms, congas): enough sounds for a
// kit, but no snare or hat, so strict kit matching refuses it.
export function writeLowDrumsOnly(folder) {
  mkdirSync(folder, { recursive: true });
  const paths = [];
  for (let i = 0; i < 6; i++) {
    for (const [kind, voice] of [['Kick_Boom', 'kick'], ['Tom_Floor', 'tom'], ['Conga_Deep', 'conga']]) {
      const path = join(folder, `${kind}_${String(i + 1).padStart(2, '0')}.wav`);
      writeFileSync(path, wav(VOICES[voice](i)));
      paths.push(path);
    }
  }
  return paths;
}

// A folder of 300 one-shots sorted 808s first by name: 220 short 808s, then
// twenty each of claps, closed hats, kicks and snares. The first 200 by path
// are all 808s.
export function write808sFirst(folder) {
  mkdirSync(folder, { recursive: true });
  const short808 = (v) => render(0.25, (t) => 0.9 * Math.sin(2 * Math.PI * (45 + (v % 12) * 3) * t) * env(t, 0.12));
  const kinds = [
    ['Clap_Dry', (v) => VOICES.clap(v)],
    ['Hihat_Closed', (v) => VOICES.hat(v, false)],
    ['Kick_Punch', (v) => VOICES.kick(v % 5)],
    ['Snare_Crack', (v) => VOICES.snare(v)],
  ];
  const paths = [];
  const put = (name, samples) => {
    const path = join(folder, name);
    writeFileSync(path, wav(samples));
    paths.push(path);
  };
  for (let i = 0; i < 220; i++) put(`808_Sub_${String(i + 1).padStart(3, '0')}.wav`, short808(i));
  for (const [kind, voice] of kinds) for (let i = 0; i < 20; i++) put(`${kind}_${String(i + 1).padStart(2, '0')}.wav`, voice(i));
  return paths;
}
