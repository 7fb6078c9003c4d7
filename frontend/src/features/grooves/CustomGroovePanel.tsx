// The settings page's card about the two tiers of kit curation, and the
// uploader that keeps the user's own four- and eight-bar drum patterns.
import { useRef, useState } from 'react';
import { AlertTriangle, CheckCircle2, ChevronDown, ChevronRight, Trash2, Upload } from 'lucide-react';
import { deleteCustomGroove, loadCustomGrooves, parseGrooveFile, saveCustomGroove, type Groove } from '../../grooveEngine';
import { errorOf, pushNotice } from '../../ui/notices';

// The chosen file as the groove reader takes it; FileReader serves where a
// Blob lacks text() and arrayBuffer().
function grooveFile(file: File) {
  const read = <T,>(how: 'text' | 'buffer') =>
    new Promise<T>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as T);
      reader.onerror = () => reject(reader.error ?? new Error('The file could not be read.'));
      if (how === 'text') reader.readAsText(file);
      else reader.readAsArrayBuffer(file);
    });
  return {
    name: file.name,
    text: () => (typeof file.text === 'function' ? file.text() : read<string>('text')),
    arrayBuffer: () => (typeof file.arrayBuffer === 'function' ? file.arrayBuffer() : read<ArrayBuffer>('buffer')),
  };
}

export function CustomGroovePanel({ isLlmConnected }: { isLlmConnected: boolean }) {
  const [grooves, setGrooves] = useState<Groove[]>(() => loadCustomGrooves());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const [bars, setBars] = useState<4 | 8>(4);
  const [name, setName] = useState('');
  const [open, setOpen] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const onFile = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    setError('');
    setSuccess('');
    try {
      const groove = await parseGrooveFile(grooveFile(file), bars, name);
      saveCustomGroove(groove);
      setGrooves(loadCustomGrooves());
      setSuccess(
        `Successfully loaded "${groove.name}" (${groove.bars} Bars, ${groove.events.length} drum hits) into Beat Player!`,
      );
      setName('');
    } catch (e) {
      const text = errorOf(e, 'Failed to parse MIDI drum pattern.');
      setError(text);
      pushNotice('warning', 'The pattern was not loaded', text);
    } finally {
      if (fileInput.current) fileInput.current.value = '';
      setBusy(false);
    }
  };

  return (
    <div className="space-y-4">
      <div className="rounded-2xl border border-zinc-800 bg-zinc-900/60 p-6">
        <div className="mb-4 flex flex-wrap items-center justify-between gap-2">
          <h3 className="text-lg font-bold text-zinc-100">Two-Tier Generative Architecture</h3>
          <span
            className={`rounded-full px-3 py-1 text-xs font-semibold ${
              isLlmConnected ? 'bg-emerald-500/15 text-emerald-300' : 'bg-sky-500/15 text-sky-300'
            }`}
          >
            {isLlmConnected ? 'Tier 2: LLM Curator Mode Active' : 'Tier 1: Advanced DSP Matchmaker (Offline Ready)'}
          </span>
        </div>
        <div className="grid gap-3 md:grid-cols-2">
          <div className="rounded-xl border border-zinc-800 p-4">
            <p className="font-semibold text-zinc-200">Tier 1: Content-Aware DSP Matchmaker</p>
            <p className="mt-1 text-sm text-zinc-400">
              Always active. When no LLM is connected, a rule chooses each pad's sound by its name and its measured
              sound (level, length, low and high energy, key), and the kit says which pads it could not fill.
            </p>
          </div>
          <div className="rounded-xl border border-zinc-800 p-4">
            <p className="font-semibold text-zinc-200">Tier 2: AI Agent Curator</p>
            <p className="mt-1 text-sm text-zinc-400">
              When an LLM is connected, the DSP Matchmaker pre-filters the acoustically optimal candidates first. The AI
              agent acts as executive curator—selecting the aesthetic feel, naming the kit, and mapping expressive
              articulations.
            </p>
          </div>
        </div>
      </div>

      <div className="rounded-2xl border border-zinc-800 bg-zinc-900/60">
        <button
          type="button"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
          className="flex w-full items-start gap-2 p-5 text-left"
        >
          {open ? <ChevronDown className="mt-1 h-4 w-4" aria-hidden="true" /> : <ChevronRight className="mt-1 h-4 w-4" aria-hidden="true" />}
          <span>
            <span className="flex flex-wrap items-center gap-2 font-semibold text-zinc-100">
              Secret Groove Vault: Custom 4-Bar &amp; 8-Bar Pattern Uploader
              <span className="rounded bg-violet-500/20 px-1.5 text-[10px] font-bold text-violet-300">Hidden Feature</span>
            </span>
            <span className="block text-sm text-zinc-400">
              Upload your own 4-bar or 8-bar MIDI drum patterns (.mid) to hear every kit play your signature grooves.
            </span>
          </span>
        </button>
        {open && (
          <div className="space-y-4 border-t border-zinc-800 p-5">
            <p className="text-sm text-zinc-400">
              Because all kits strictly enforce the <strong>Standard Hardware Pad Map</strong> (Pad 1 = Kick, Pad 2 = Snare,
              Pad 5 = Hat, etc.), your uploaded MIDI patterns will play accurately across every kit you make.
            </p>
            <div>
              <p className="mb-1 text-xs font-semibold text-zinc-300">Pattern Length</p>
              <div className="flex gap-2">
                {([4, 8] as const).map((n) => (
                  <button
                    key={n}
                    type="button"
                    aria-pressed={bars === n}
                    onClick={() => setBars(n)}
                    className={`rounded-lg border px-3 py-1.5 text-sm ${
                      bars === n ? 'border-amber-500 bg-amber-500/15 text-amber-200' : 'border-zinc-700 text-zinc-300'
                    }`}
                  >
                    {`${n} Bars`}
                  </button>
                ))}
              </div>
            </div>
            <label className="block">
              <span className="mb-1 block text-xs font-semibold text-zinc-300">Pattern Name (Optional)</span>
              <input
                type="text"
                value={name}
                placeholder="e.g. My Signature Bounce"
                onChange={(e) => setName(e.target.value)}
                className="w-full rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
              />
            </label>
            <div className="flex flex-wrap items-center gap-3">
              <label className="flex cursor-pointer items-center gap-2 rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black">
                <Upload className="h-4 w-4" aria-hidden="true" />
                {busy ? 'Parsing Pattern…' : 'Choose .MID or .JSON Pattern'}
                <input
                  ref={fileInput}
                  type="file"
                  accept=".mid,.midi,.json"
                  disabled={busy}
                  className="sr-only"
                  data-testid="groove-file-input"
                  onChange={(e) => void onFile(e.target.files?.[0])}
                />
              </label>
              <span className="text-xs text-zinc-500">Supports Format 0/1 General MIDI drum channels.</span>
            </div>
            {error && (
              <p role="alert" className="flex items-center gap-2 text-sm text-red-400">
                <AlertTriangle className="h-4 w-4" aria-hidden="true" />
                {error}
              </p>
            )}
            {success && (
              <p role="status" className="flex items-center gap-2 text-sm text-emerald-400">
                <CheckCircle2 className="h-4 w-4" aria-hidden="true" />
                {success}
              </p>
            )}
            {grooves.length > 0 && (
              <div>
                <p className="mb-2 text-xs font-semibold text-zinc-300">{`Your Saved Custom Grooves (${grooves.length})`}</p>
                <ul className="space-y-2">
                  {grooves.map((g) => (
                    <li key={g.id} className="flex items-center justify-between rounded-lg border border-zinc-800 px-3 py-2">
                      <span>
                        <span className="block text-sm text-zinc-100">{g.name}</span>
                        <span className="block text-xs text-zinc-500">
                          {`${g.bars} Bars • ${g.events?.length ?? 0} drum hits • ${g.defaultBpm} BPM`}
                        </span>
                      </span>
                      <button
                        type="button"
                        title="Delete this custom pattern"
                        onClick={() => {
                          deleteCustomGroove(g.id);
                          setGrooves(loadCustomGrooves());
                        }}
                        className="text-zinc-500 hover:text-red-400"
                      >
                        <Trash2 className="h-4 w-4" aria-hidden="true" />
                      </button>
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
