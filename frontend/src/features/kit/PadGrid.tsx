// The 16-pad grid: the pad list in order, four across; the pad under the
// pointer shows its action buttons.
import { useState } from 'react';
import type { SoundRecord } from '../../engine/sound';
import type { KitSession } from '../../kitSession/session';
import type { Audition } from './useAudition';
import type { KitEditing } from './useKitEditing';
import { Pad } from './Pad';

export interface PadGridProps {
  kit: KitSession;
  pads: SoundRecord[];
  zones: SoundRecord[];
  articulations: boolean;
  audition: Audition;
  editing: KitEditing;
}

export function PadGrid(props: PadGridProps) {
  const [hoverPad, setHoverPad] = useState<number | null>(null);
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-4" data-testid="pad-grid">
      {props.pads.map((_, i) => (
        <Pad key={i} index={i} {...props} showActions={hoverPad === i} onHover={setHoverPad} />
      ))}
    </div>
  );
}
