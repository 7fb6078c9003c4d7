// One MIDI input hook shown to the user: the input choice, rescan, mapping
// mode, full-level switch, the computer-key matrix and the last hit.
import { useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { gmPadMap } from '../../grooveEngine/grooves';
import type { MidiInput } from './useMidiInput';

interface MidiPanelProps {
  midi: MidiInput;
  compact?: boolean;
}

const KEY_ROWS: ReadonlyArray<[string, string]> = [
  ['P1-4: ', 'Z X C V'],
  ['P5-8: ', 'A S D F'],
  ['P9-12: ', 'Q W E R'],
  ['P13-16: ', '1 2 3 4'],
];

export function MidiPanel({ midi, compact = false }: MidiPanelProps) {
  const [keysOpen, setKeysOpen] = useState(false);
  const names = midi.connectedDevices.map((n) => n.toLowerCase());
  const minilab = names.some((n) => n.includes('minilab'));
  const mpc = names.some((n) => n.includes('mpc') || n.includes('akai'));
  const lit = midi.activePad !== null;
  const gm = lit ? gmPadMap[midi.activePad as number] : undefined;
  const light = lit ? 'bg-emerald-300' : midi.hasDevice ? 'animate-pulse bg-emerald-500' : 'bg-amber-500';
  const mode = midi.mappingMode === 'minilab' ? 'mpc' : midi.mappingMode;
  const modeButton = (value: 'mpc' | 'chromatic' | 'gm', label: string, title: string) => (
    <button
      type="button"
      title={title}
      aria-pressed={mode === value}
      onClick={() => midi.setMappingMode(value)}
      className={`rounded border px-2 py-0.5 text-xs ${mode === value ? 'border-emerald-500 text-emerald-300' : 'border-zinc-700 text-zinc-400'}`}
    >
      {label}
    </button>
  );

  return (
    <section
      data-testid={compact ? 'midi-panel-compact' : 'midi-panel'}
      className={`rounded-xl border border-zinc-800 bg-zinc-900/60 ${compact ? 'px-3 py-1.5' : 'px-4 py-3'} text-sm`}
    >
      <div className={`flex flex-wrap items-center ${compact ? 'gap-2' : 'gap-3'}`}>
        <span data-testid="midi-light" className={`inline-block h-2.5 w-2.5 rounded-full ${light}`} aria-hidden="true" />
        <span className="font-semibold text-zinc-300">Hardware MIDI:</span>
        <select
          title="Select active hardware MIDI controller"
          aria-label="Hardware MIDI input"
          value={midi.selectedDeviceId ?? ''}
          onChange={(e) => midi.setSelectedDeviceId(e.target.value === '' ? null : e.target.value)}
          className="rounded border border-zinc-700 bg-zinc-950 px-2 py-0.5 text-xs"
        >
          {midi.hasDevice ? (
            <>
              <option value="">{`All Connected MIDI Inputs (${midi.devices.length})`}</option>
              {midi.devices.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.manufacturer ? `${d.name} · ${d.manufacturer}` : d.name}
                </option>
              ))}
            </>
          ) : (
            <>
              <option value="">No Hardware Detected (Plug in USB)</option>
              <option value="keyboard">Computer Keyboard Mode (Active)</option>
            </>
          )}
        </select>
        <button
          type="button"
          title="Scan for newly plugged-in MIDI controllers"
          aria-label="Rescan MIDI controllers"
          disabled={midi.isScanning}
          onClick={midi.rescanMidi}
          className="rounded border border-zinc-700 p-1 disabled:opacity-50"
        >
          <RefreshCw className={`h-3.5 w-3.5 ${midi.isScanning ? 'animate-spin' : ''}`} aria-hidden="true" />
        </button>
        {minilab && <span className="rounded bg-emerald-500/20 px-1.5 text-xs text-emerald-300">MiniLab 3 Online</span>}
        {mpc && <span className="rounded bg-red-500/20 px-1.5 text-xs text-red-300">MPC Online</span>}
        {modeButton('mpc', 'Pads A/B (36-51)', 'MPC & MiniLab 3: Bank A Notes 36-43 (Pads 1-8) & Bank B Notes 44-51 (Pads 9-16)')}
        {modeButton('chromatic', 'Chromatic Keys', 'Chromatic 16 Scale: Notes 48-63 (C2 to D#3) for playing pads with keyboard keys')}
        {modeButton('gm', 'GM Drums', 'General MIDI Drum Map (Kick 36, Snare 38, Clap 39, Hat 42...)')}
        <button
          type="button"
          title="View computer keyboard triggers (ZXCV / ASDF / QWER / 1234)"
          aria-pressed={keysOpen || midi.keyboardTriggerEnabled}
          onClick={() => setKeysOpen((o) => !o)}
          className="rounded border border-zinc-700 px-2 py-0.5 text-xs"
        >
          Keys (ZXCV)
        </button>
        <button
          type="button"
          role="switch"
          aria-checked={midi.fullLevel}
          title="When active, all hardware pad hits play at maximum velocity 127 (Full Level)"
          onClick={() => midi.setFullLevel((v) => !v)}
          className={`rounded border px-2 py-0.5 text-xs ${midi.fullLevel ? 'border-amber-400 text-amber-300' : 'border-zinc-700 text-zinc-400'}`}
        >
          FULL LEVEL (127)
        </button>
        <span data-testid="midi-hit" className="ml-auto text-xs text-zinc-400">
          {lit && gm ? (
            <>
              <span className="font-bold text-zinc-100">{`PAD ${(midi.activePad as number) + 1}`}</span>{' '}
              <span>{`(${gm.category})`}</span>{' '}
              <span>{`Note ${midi.lastNote} (${midi.lastNoteName}) · Vel ${midi.lastVelocity127}`}</span>
            </>
          ) : (
            'Strike pad to audition'
          )}
        </span>
      </div>
      {keysOpen && (
        <div data-testid="midi-key-strip" className="mt-2 flex flex-wrap items-center gap-3 text-xs text-zinc-400">
          <span className="font-semibold">Computer Keyboard Matrix:</span>
          {KEY_ROWS.map(([label, keys]) => (
            <span key={label}>
              {label}
              <kbd className="font-mono text-zinc-200">{keys}</kbd>
            </span>
          ))}
          <span>Numpad 1-9 &amp; 0</span>
          <button type="button" aria-label="Close the key matrix" onClick={() => setKeysOpen(false)}>
            ✕
          </button>
        </div>
      )}
    </section>
  );
}
