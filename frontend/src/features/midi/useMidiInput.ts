// MIDI controllers and computer keys onto the 16 pads. The engine lists its
// inputs and streams their notes (polled every 80 ms once the stream fails);
// the browser's own MIDI inputs and the computer keys join. The hook plays
// nothing: it calls its owner back with a pad and a velocity.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ENGINE_BASE_URL } from '../../engine/config';
import { computerKeyMap, midiNoteName, padForNote, type MappingMode } from './mapping';
import { pollQuery, startPoll, takePoll, type EngineEvent } from './pollCursor';
import { subscribeEventStream } from './sharedStream';
import { engineFetch } from '../../engine/engineClient';

export interface MidiDevice {
  id: string;
  name: string;
  manufacturer: string;
}

export type PadCallback = (pad: number, velocity: number, note: number) => void;

export interface MidiInput {
  devices: MidiDevice[];
  connectedDevices: string[];
  hasDevice: boolean;
  selectedDeviceId: string | null;
  setSelectedDeviceId: (id: string | null) => void;
  mappingMode: MappingMode;
  setMappingMode: (mode: MappingMode) => void;
  fullLevel: boolean;
  setFullLevel: (v: boolean | ((old: boolean) => boolean)) => void;
  activePad: number | null;
  lastNote: number | null;
  lastNoteName: string | null;
  lastVelocity127: number;
  rescanMidi: () => void;
  isScanning: boolean;
  keyboardTriggerEnabled: boolean;
}

export const DEDUP_MS = 15;
export const POLL_MS = 80;
const HIGHLIGHT_MS = 160;
const KEY_HIGHLIGHT_MS = 150;

function defaultBase(): string {
  try {
    if (window.location.port === '8001') return window.location.origin;
  } catch {
    // no location
  }
  return ENGINE_BASE_URL;
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function isTextTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || el.isContentEditable === true;
}

export function useMidiInput(onPad?: PadCallback, baseUrl: string = defaultBase()): MidiInput {
  const [devices, setDevices] = useState<MidiDevice[]>([]);
  const [connectedDevices, setConnectedDevices] = useState<string[]>([]);
  const [selectedDeviceId, setSelectedLocal] = useState<string | null>(null);
  const [mappingMode, setMappingMode] = useState<MappingMode>('mpc');
  const [fullLevel, setFullLevel] = useState(false);
  const [isScanning, setIsScanning] = useState(false);
  const [activePad, setActivePad] = useState<number | null>(null);
  const [lastNote, setLastNote] = useState<number | null>(null);
  const [lastNoteName, setLastNoteName] = useState<string | null>(null);
  const [lastVelocity127, setLastVelocity127] = useState(0);
  const [rescan, setRescan] = useState(0);
  const keyboardTriggerEnabled = true;

  // The latest values, read by handlers attached by earlier runs.
  const latest = useRef({ onPad, mappingMode, fullLevel, selectedDeviceId });
  latest.current = { onPad, mappingMode, fullLevel, selectedDeviceId };
  const lastAccepted = useRef({ note: -1, time: 0 });
  const highlight = useRef<ReturnType<typeof setTimeout> | null>(null);
  const devicesRef = useRef<MidiDevice[]>([]);

  const lightPad = useCallback((pad: number, ms: number) => {
    setActivePad(pad);
    if (highlight.current) clearTimeout(highlight.current);
    highlight.current = setTimeout(() => {
      highlight.current = null;
      setActivePad(null);
    }, ms);
  }, []);

  const handleMessage = useCallback(
    (data: ArrayLike<number>, deviceName?: string) => {
      if (data.length < 3 || (data[0] & 0xf0) !== 0x90 || !(data[2] > 0)) return;
      const n = data[1];
      const now = Date.now();
      if (lastAccepted.current.note === n && now - lastAccepted.current.time < DEDUP_MS) return;
      lastAccepted.current = { note: n, time: now };
      const { mappingMode: mode, fullLevel: full, onPad: cb } = latest.current;
      const pad = padForNote(n, mode);
      const velocity = full ? 1 : Math.max(0.1, data[2] / 127);
      setLastNote(n);
      setLastNoteName(deviceName ? `[${deviceName.split(' ')[0]}] ${midiNoteName(n)}` : midiNoteName(n));
      setLastVelocity127(full ? 127 : data[2]);
      if (cb && pad >= 0 && pad <= 15) cb(pad, velocity, n);
      lightPad(pad, HIGHLIGHT_MS);
    },
    [lightPad],
  );

  const setSelectedDeviceId = useCallback(
    (id: string | null) => {
      setSelectedLocal(id);
      void engineFetch(`${baseUrl}/api/midi/select`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ device_id: id ? id : 'all' }),
      }).catch(() => undefined);
    },
    [baseUrl],
  );

  const setDeviceList = (list: MidiDevice[]) => {
    devicesRef.current = list;
    setDevices(list);
    setConnectedDevices(list.map((d) => d.name));
  };

  // The engine: device list, event stream, and the poll once the stream fails.
  useEffect(() => {
    let alive = true;
    const t0 = Date.now();
    const selectedAtStart = latest.current.selectedDeviceId;
    setIsScanning(true);
    void engineFetch(`${baseUrl}/api/midi/devices`)
      .then((r) => r.json())
      .then((reply: { status?: unknown; devices?: unknown }) => {
        if (!alive) return;
        if (reply?.status === 'success' && Array.isArray(reply.devices) && reply.devices.length > 0) {
          const list: MidiDevice[] = reply.devices.map((d: { id?: unknown; name?: unknown; manufacturer?: unknown }) => ({
            id: String(d.id ?? ''),
            name: String(d.name ?? ''),
            manufacturer: typeof d.manufacturer === 'string' && d.manufacturer !== '' ? d.manufacturer : 'Hardware MIDI',
          }));
          setDeviceList(list);
          const minilab = list.find((d) => d.name.toLowerCase().includes('minilab'));
          if (!selectedAtStart && minilab) {
            setSelectedLocal(minilab.id);
            setMappingMode('mpc');
          }
        }
      })
      .catch((err: unknown) => {
        if (alive) console.error('Engine MIDI devices query:', err);
      })
      .finally(() => {
        if (alive) setIsScanning(false);
      });

    let at = startPoll(t0);
    let poll: ReturnType<typeof setInterval> | null = null;
    // One poll at a time: two answers to the same cursor would play its
    // events twice.
    let polling = false;
    const pollOnce = () => {
      if (polling) return;
      polling = true;
      void engineFetch(`${baseUrl}/api/midi/poll?${pollQuery(at)}`)
        .then((r) => r.json())
        .then((reply: unknown) => {
          if (!alive) return;
          const { next, events } = takePoll(at, reply);
          at = next;
          for (const ev of events)
            if (ev.event_type === 'note_on' && isNum(ev.note) && isNum(ev.velocity))
              handleMessage([0x90, ev.note, ev.velocity], typeof ev.device_name === 'string' ? ev.device_name : undefined);
        })
        .catch(() => undefined)
        .finally(() => {
          polling = false;
        });
    };
    let unsubscribe: (() => void) | null = null;
    try {
      unsubscribe = subscribeEventStream(`${baseUrl}/api/midi/events`, {
        onMessage: (data) => {
          try {
            const ev = JSON.parse(data) as EngineEvent;
            if (ev?.event_type === 'note_on' && isNum(ev.note) && isNum(ev.velocity))
              handleMessage([0x90, ev.note, ev.velocity], typeof ev.device_name === 'string' ? ev.device_name : undefined);
          } catch {
            // unreadable data
          }
        },
        onError: () => {
          if (poll === null && alive) poll = setInterval(pollOnce, POLL_MS);
        },
      });
    } catch (err) {
      console.error('Native MIDI EventSource init:', err);
    }
    return () => {
      alive = false;
      unsubscribe?.();
      if (poll !== null) clearInterval(poll);
    };
  }, [baseUrl, rescan, selectedDeviceId, handleMessage]);

  // The browser's own MIDI inputs.
  useEffect(() => {
    const nav = navigator as Navigator & { requestMIDIAccess?: (o: { sysex: boolean }) => Promise<MIDIAccess> };
    if (typeof nav.requestMIDIAccess !== 'function') return;
    let alive = true;
    let access: MIDIAccess | null = null;
    const attached: MIDIInput[] = [];
    const attach = () => {
      if (!access || !alive) return;
      const added: MidiDevice[] = [];
      access.inputs.forEach((input) => {
        const name = input.name;
        if (name && !devicesRef.current.some((d) => d.name === name) && !added.some((d) => d.name === name))
          added.push({ id: input.id || name, name, manufacturer: input.manufacturer || 'Hardware MIDI Device' });
        input.onmidimessage = (e: MIDIMessageEvent) => {
          const sel = latest.current.selectedDeviceId;
          if (sel && sel !== input.id) return;
          if (e.data) handleMessage(e.data, input.name ?? undefined);
        };
        if (!attached.includes(input)) attached.push(input);
      });
      if (added.length > 0) setDeviceList([...devicesRef.current, ...added]);
    };
    nav
      .requestMIDIAccess({ sysex: false })
      .then((a) => {
        if (!alive) return;
        access = a;
        access.onstatechange = attach;
        attach();
      })
      .catch(() => undefined);
    return () => {
      alive = false;
      for (const input of attached) input.onmidimessage = null;
      if (access) access.onstatechange = null;
    };
  }, [rescan, selectedDeviceId, handleMessage]);

  // Computer keys.
  useEffect(() => {
    if (!keyboardTriggerEnabled) return;
    const onKey = (e: KeyboardEvent) => {
      if (isTextTarget(e.target) || isTextTarget(document.activeElement)) return;
      if (e.repeat || e.metaKey || e.ctrlKey || e.altKey) return;
      const hit = computerKeyMap[e.code];
      if (!hit) return;
      e.preventDefault();
      const full = latest.current.fullLevel;
      setLastNote(hit.note);
      setLastNoteName(`KEY: ${e.key.toUpperCase()}`);
      setLastVelocity127(full ? 127 : 115);
      latest.current.onPad?.(hit.pad, full ? 1 : 0.9, hit.note);
      lightPad(hit.pad, KEY_HIGHLIGHT_MS);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [keyboardTriggerEnabled, lightPad]);

  useEffect(
    () => () => {
      if (highlight.current) clearTimeout(highlight.current);
    },
    [],
  );

  return {
    devices,
    connectedDevices,
    hasDevice: devices.length > 0,
    selectedDeviceId,
    setSelectedDeviceId,
    mappingMode,
    setMappingMode,
    fullLevel,
    setFullLevel,
    activePad,
    lastNote,
    lastNoteName,
    lastVelocity127,
    rescanMidi: () => setRescan((n) => n + 1),
    isScanning,
    keyboardTriggerEnabled,
  };
}
