// The detail scanner's result card and matchmaker card.
import type { ReactNode } from 'react';
import { Radar } from 'lucide-react';
import {
  attackWord,
  badgeText,
  bandColour,
  decayWord,
  formatFrequency,
  pitchText,
  scoreText,
  stereoNote,
  stereoText,
  type AudioDetail,
  type MatchFilter,
  type TextureFingerprint,
} from './matchmaker';
import type { useDetailScanner } from './useDetailScanner';
import { BUTTON } from './LibraryParts';

const num = (n: number | null | undefined, digits: number) => (n ?? 0).toFixed(digits);
// Measured figures come as full floats; the tiles show one decimal.
const one = (n: number | null | undefined) => num(n, 1);
// Seconds without a needless ".0": 30 stays "30", 60.1234 shows "60.1".
const seconds = (n: number | null | undefined) => String(Number(num(n, 1)));

function Stat(props: { label: string; value: string; note?: string; strong?: boolean }) {
  return (
    <div className={`rounded-lg border p-3 ${props.strong ? 'border-cyan-500/40 bg-cyan-500/10' : 'border-zinc-800'}`}>
      <p className="text-[11px] text-zinc-400">{props.label}</p>
      <p className="text-lg font-bold">{props.value}</p>
      {props.note && <p className="text-[11px] text-zinc-500">{props.note}</p>}
    </div>
  );
}

function Waveform({ values }: { values: number[] }) {
  return (
    <svg viewBox={`0 0 ${Math.max(1, values.length)} 100`} preserveAspectRatio="none" className="h-24 w-full" data-testid="waveform">
      <defs>
        <linearGradient id="scanner-wave" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="#06b6d4" />
          <stop offset="50%" stopColor="#3b82f6" />
          <stop offset="100%" stopColor="#8b5cf6" />
        </linearGradient>
      </defs>
      {values.map((v, i) => {
        const h = Math.max(1, v * 96);
        return <rect key={i} x={i + 0.1} y={50 - h / 2} width={0.8} height={h} rx={0.3} fill="url(#scanner-wave)" />;
      })}
    </svg>
  );
}

export function DetailCard(props: { detail: AudioDetail; fingerprint: TextureFingerprint; punch: number; playButton: ReactNode }) {
  const { detail: d, fingerprint: fp } = props;
  const category = d.category_heuristic ?? '';
  const hasPitch = (d.pitch_hz ?? 0) > 0;
  const partial = typeof d.analyzed_seconds === 'number' && typeof d.duration === 'number' && d.analyzed_seconds < d.duration;
  return (
    <section className="rounded-xl border border-zinc-800 bg-zinc-900/60 p-4" data-testid="scanner-result">
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <h3 className="text-lg font-bold">{d.filename}</h3>
            <span className={`rounded bg-gradient-to-r px-2 py-0.5 text-[10px] font-bold text-white ${fp.color}`}>{fp.badge}</span>
          </div>
          <p className="truncate font-mono text-xs text-zinc-500">{d.filepath}</p>
          <div className="mt-2 flex flex-wrap gap-2 text-xs">
            <span className="rounded bg-zinc-800 px-2 py-0.5">{category}</span>
            {d.perc_type && <span className="rounded bg-zinc-800 px-2 py-0.5">{d.perc_type}</span>}
            <span className="rounded bg-zinc-800 px-2 py-0.5">
              Root: {pitchText(d.note, d.pitch_hz)}
            </span>
            <span className="rounded bg-zinc-800 px-2 py-0.5">Punch Index: {props.punch}%</span>
          </div>
        </div>
        {props.playButton}
      </div>
      <div className="mt-3 rounded-lg border border-zinc-800 p-3 text-xs">
        <p>
          <b>Sonic Texture Fingerprint: </b>
          {fp.name}
        </p>
        <p className="text-zinc-400">{fp.description}</p>
        <p className="mt-1">
          <b>Mixing Advice: </b>
          {fp.recommendation}
        </p>
      </div>
      <h4 className="mt-4 text-sm font-semibold">
        Waveform{' '}
        {partial && (
          <span className="text-xs font-normal text-zinc-400" data-testid="waveform-span">
            (first {seconds(d.analyzed_seconds)}s of {seconds(d.duration)}s)
          </span>
        )}
      </h4>
      <Waveform values={d.waveform ?? []} />
      <h4 className="mt-4 text-sm font-semibold">Transient Dynamics & Levels</h4>
      <div className="mt-2 grid grid-cols-2 gap-2 md:grid-cols-6">
        <Stat label="Punch Index" value={`${props.punch}%`} note="attack & crest density" strong />
        <Stat label="Attack Time" value={`${one(d.attack_ms)} ms`} note={attackWord(d.attack_ms ?? 0)} />
        <Stat label="Decay Tail" value={`${one(d.decay_ms)} ms`} note={decayWord(d.decay_ms ?? 0)} />
        <Stat label="Peak Level" value={`${num(d.peak_db, 1)} dB`} />
        <Stat label="RMS Energy" value={`${num(d.rms_db, 1)} dB`} />
        <Stat label="Crest Factor" value={`${num(d.crest_db, 1)} dB`} note="transient headroom" />
      </div>
      <h4 className="mt-4 text-sm font-semibold">Tonal Detection & Mono Phase Health</h4>
      <div className="mt-2 grid grid-cols-2 gap-2 md:grid-cols-5">
        <Stat
          label="Root Note"
          value={d.note || (hasPitch ? '' : 'no pitch')}
          note={hasPitch ? `${one(d.pitch_hz)} Hz` : 'none measured'}
          strong
        />
        <Stat label="BPM (from the name)" value={d.bpm ? String(Math.round(d.bpm)) : '—'} />
        <Stat label="Brightness" value={formatFrequency(d.brightness_hz)} note="spectral centroid" />
        <Stat
          label="Stereo Field"
          value={stereoText(d)}
          note={stereoNote(d)}
        />
        <Stat
          label="Spectral Purity"
          value={`${((d.flatness ?? 0) * 100).toFixed(1)}%`}
          note={(d.flatness ?? 0) < 0.08 ? 'Tonal Resonance' : 'Broadband Impact'}
        />
      </div>
      {(d.band_energy?.length ?? 0) > 0 && (
        <>
          <h4 className="mt-4 text-sm font-semibold">Acoustic Frequency Spectrum</h4>
          <ul className="mt-2 space-y-1 text-xs">
            {d.band_energy!.map((b) => (
              <li key={b.band} className="flex items-center gap-2">
                <span className="w-16">{b.band}</span>
                <span className="w-28 text-zinc-500">{b.range}</span>
                <div className="h-2 flex-1 rounded bg-zinc-800">
                  <div className="h-2 rounded" style={{ width: `${Math.max(1, b.pct)}%`, background: bandColour(b.band) }} />
                </div>
                <span className="w-12 text-right">{one(b.pct)}%</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

const TABS: [MatchFilter, string][] = [
  ['all', 'All Top Matches'],
  ['snare', 'Snares / Claps'],
  ['bass', '808s / Subs'],
  ['hihat', 'Hi-Hats'],
  ['perc', 'Percussion'],
];

const TIER_TONES = { S: 'bg-emerald-500/20 text-emerald-300', A: 'bg-cyan-500/20 text-cyan-300', B: 'bg-yellow-500/20 text-yellow-300', C: 'bg-yellow-500/20 text-yellow-300' };
const CARD_TONES = { S: 'border-emerald-500/40 bg-emerald-500/5', A: 'border-cyan-500/40 bg-cyan-500/5', B: 'border-zinc-800', C: 'border-zinc-800' };

export function Matchmaker({ scanner: s, category }: { scanner: ReturnType<typeof useDetailScanner>; category: string }) {
  return (
    <section className="rounded-xl border border-zinc-800 bg-zinc-900/60 p-4" data-testid="matchmaker">
      <h3 className="font-semibold">AI Sonic Matchmaker & Compatibility Radar</h3>
      <p className="mt-1 text-xs text-zinc-400">
        Intelligently pairs this {category} with complementary library sounds. Audition both sounds together to verify mix
        glue.
      </p>
      <label className="mt-3 flex items-center gap-2 text-xs">
        Pair Balance:
        <input
          type="range"
          min={0.2}
          max={1}
          step={0.05}
          value={s.balance}
          title="Adjust volume of complementary partner sound"
          onChange={(e) => s.setBalance(Number(e.target.value))}
        />
        <span>{Math.round(s.balance * 100)}%</span>
      </label>
      <div className="mt-3 flex flex-wrap items-center gap-1 text-xs">
        <span>Filter Matches:</span>
        {TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            aria-pressed={s.tab === id}
            className={`rounded px-2 py-1 ${s.tab === id ? 'bg-zinc-700' : 'bg-zinc-900'}`}
            onClick={() => s.setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {s.matches.length === 0 ? (
        <p className="mt-3 text-sm text-zinc-400">
          No matching sounds found for this filter in your library. Scan sample folders in the Library tab to index more
          sounds.
        </p>
      ) : (
        <ul className="mt-3 grid gap-2 md:grid-cols-2">
          {s.matches.map((m) => (
            <li key={m.sample.filepath} className={`rounded-lg border p-3 text-xs ${CARD_TONES[m.tier ?? 'C']}`} data-testid="match-card">
              <div className="flex items-center gap-2">
                <span className={`rounded px-1.5 py-0.5 font-bold ${TIER_TONES[m.tier ?? 'C']}`}>
                  {badgeText(m)}
                </span>
                <span className="truncate font-semibold">{m.sample.filename}</span>
                <span className="ml-auto rounded bg-zinc-800 px-1.5 py-0.5">{m.role}</span>
              </div>
              <p className="mt-1 text-zinc-400">
                Key: {m.sample.note || '—'} · Harmonic: {scoreText(m.harmonicScore)} · Separation:{' '}
                {scoreText(m.frequencyScore)} · Dynamics: {scoreText(m.dynamicsScore)}
              </p>
              <p className="mt-1">{m.verdict}</p>
              <div className="mt-2 flex gap-1">
                <button type="button" className={`${BUTTON} text-xs`} title="Audition only this companion" onClick={() => s.audition(m.sample.filepath)}>
                  Companion
                </button>
                <button
                  type="button"
                  className={`${BUTTON} text-xs ${s.pairing === m.sample.filepath ? 'animate-pulse' : ''}`}
                  title="Play scanned sound and this match at the exact same time"
                  onClick={() => s.playPair(m, 'simultaneous')}
                >
                  Dual Sync
                </button>
                <button
                  type="button"
                  className={`${BUTTON} text-xs`}
                  title="Play scanned sound followed immediately by companion in beat pocket"
                  onClick={() => s.playPair(m, 'pocket')}
                >
                  Groove Pocket
                </button>
                <button
                  type="button"
                  className={`${BUTTON} text-xs`}
                  title="Load this companion into the detail scanner"
                  aria-label="Load this companion into the detail scanner"
                  onClick={() => void s.analyse(m.sample.filepath)}
                >
                  <Radar className="h-3.5 w-3.5" />
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
