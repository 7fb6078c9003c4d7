// The numbered list of the kit's sounds with its move and remove buttons.
import { ArrowDown, ArrowUp, X } from 'lucide-react';
import { fileNameOf, position } from './exportModel';

export interface SoundListProps {
  sounds: readonly string[];
  onAudition: (path: string) => void;
  onMove: (index: number, step: -1 | 1) => void;
  onRemove: (index: number) => void;
}

export function SoundList({ sounds, onAudition, onMove, onRemove }: SoundListProps) {
  return (
    <ol className="space-y-1" aria-label="Kit sounds">
      {sounds.map((path, i) => (
        <li key={`${i}-${path}`} className="flex items-center gap-2 rounded-lg border border-zinc-800 px-3 py-1.5 text-sm">
          <span className="w-6 font-mono text-xs text-zinc-500">{position(i)}</span>
          <button type="button" title={path} onClick={() => onAudition(path)} className="min-w-0 flex-1 truncate text-left text-zinc-200">
            {fileNameOf(path)}
          </button>
          <button type="button" aria-label={`Move sound ${i + 1} up`} disabled={i === 0} onClick={() => onMove(i, -1)} className="disabled:opacity-30">
            <ArrowUp className="h-4 w-4" aria-hidden="true" />
          </button>
          <button
            type="button"
            aria-label={`Move sound ${i + 1} down`}
            disabled={i === sounds.length - 1}
            onClick={() => onMove(i, 1)}
            className="disabled:opacity-30"
          >
            <ArrowDown className="h-4 w-4" aria-hidden="true" />
          </button>
          <button type="button" aria-label={`Remove sound ${i + 1}`} onClick={() => onRemove(i)}>
            <X className="h-4 w-4" aria-hidden="true" />
          </button>
        </li>
      ))}
    </ol>
  );
}
