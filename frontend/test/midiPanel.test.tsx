import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { MidiPanel } from '../src/features/midi/MidiPanel';
import type { MidiInput } from '../src/features/midi/useMidiInput';

function input(over: Partial<MidiInput> = {}): MidiInput {
  return {
    devices: [],
    connectedDevices: [],
    hasDevice: false,
    selectedDeviceId: null,
    setSelectedDeviceId: vi.fn(),
    mappingMode: 'mpc',
    setMappingMode: vi.fn(),
    fullLevel: false,
    setFullLevel: vi.fn(),
    activePad: null,
    lastNote: null,
    lastNoteName: null,
    lastVelocity127: 0,
    rescanMidi: vi.fn(),
    isScanning: false,
    keyboardTriggerEnabled: true,
    ...over,
  };
}

describe('MIDI panel', () => {
  it('without inputs offers the computer-keyboard mode and sends its value', () => {
    const midi = input();
    render(<MidiPanel midi={midi} compact />);
    const options = screen.getAllByRole('option').map((o) => o.textContent);
    expect(options).toEqual(['No Hardware Detected (Plug in USB)', 'Computer Keyboard Mode (Active)']);
    fireEvent.change(screen.getByTitle('Select active hardware MIDI controller'), { target: { value: 'keyboard' } });
    expect(midi.setSelectedDeviceId).toHaveBeenCalledWith('keyboard');
    expect(screen.getByTestId('midi-hit')).toHaveTextContent('Strike pad to audition');
  });

  it('lists inputs with their makers, shows the badges and the last hit', () => {
    const devices = [
      { id: '0', name: 'MiniLab mkII', manufacturer: 'Arturia' },
      { id: '1', name: 'AKAI MPD', manufacturer: '' },
    ];
    const midi = input({
      devices,
      connectedDevices: devices.map((d) => d.name),
      hasDevice: true,
      activePad: 0,
      lastNote: 36,
      lastNoteName: '[MiniLab] C1',
      lastVelocity127: 100,
      isScanning: true,
    });
    render(<MidiPanel midi={midi} />);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
      'All Connected MIDI Inputs (2)',
      'MiniLab mkII · Arturia',
      'AKAI MPD',
    ]);
    fireEvent.change(screen.getByTitle('Select active hardware MIDI controller'), { target: { value: '' } });
    expect(midi.setSelectedDeviceId).toHaveBeenCalledWith(null);
    expect(screen.getByText('MiniLab 3 Online')).toBeInTheDocument();
    expect(screen.getByText('MPC Online')).toBeInTheDocument();
    expect(screen.getByTestId('midi-hit')).toHaveTextContent('PAD 1 (Kick) Note 36 ([MiniLab] C1) · Vel 100');
    expect(screen.getByTitle('Scan for newly plugged-in MIDI controllers')).toBeDisabled();

    fireEvent.click(screen.getByText('GM Drums'));
    expect(midi.setMappingMode).toHaveBeenCalledWith('gm');
    fireEvent.click(screen.getByText('Keys (ZXCV)'));
    expect(screen.getByTestId('midi-key-strip')).toHaveTextContent('Computer Keyboard Matrix:P1-4: Z X C V');
    fireEvent.click(screen.getByText('✕'));
    expect(screen.queryByTestId('midi-key-strip')).toBeNull();
  });
});
