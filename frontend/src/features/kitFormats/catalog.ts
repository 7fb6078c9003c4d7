// The sixteen kit destinations. The list is the engine's own catalogue file,
// read when the interface is built, so the selector and GET /api/kit-formats
// can never disagree and the interface never has to ask for it.
import catalog from '../../../../src/kit_formats/catalog.json';

export type KitFormatKind = 'native' | 'samples' | 'aiff';
export type KitFormatGroup = 'Hardware' | 'DAWs' | 'Phone and tablet';

export interface KitFormat {
  id: string;
  name: string;
  group: KitFormatGroup;
  kind: KitFormatKind;
  delivery: string;
  instructions: string;
  max_sample_seconds: number;
}

export const KIT_FORMAT_CATALOG: readonly KitFormat[] = (catalog as Array<KitFormat & { reference?: string }>).map(
  ({ id, name, group, kind, delivery, instructions, max_sample_seconds }) => ({
    id,
    name,
    group,
    kind,
    delivery,
    instructions,
    max_sample_seconds,
  }),
);

export const KIT_FORMAT_GROUPS: readonly KitFormatGroup[] = ['Hardware', 'DAWs', 'Phone and tablet'];

export const DEFAULT_KIT_FORMAT_ID = 'mpc';

export function findKitFormat(id: unknown): KitFormat | undefined {
  return typeof id === 'string' ? KIT_FORMAT_CATALOG.find((f) => f.id === id) : undefined;
}

// Every id names an entry; an unknown one falls back to the MPC.
export function kitFormatOf(id: string): KitFormat {
  return findKitFormat(id) ?? findKitFormat(DEFAULT_KIT_FORMAT_ID)!;
}

export const KIT_FORMAT_KEY = 'kit-format';

export function loadKitFormatId(storage: () => Storage = () => localStorage): string {
  try {
    const stored = storage().getItem(KIT_FORMAT_KEY);
    return findKitFormat(stored) ? stored! : DEFAULT_KIT_FORMAT_ID;
  } catch {
    return DEFAULT_KIT_FORMAT_ID;
  }
}

export function storeKitFormatId(id: string, storage: () => Storage = () => localStorage): void {
  try {
    storage().setItem(KIT_FORMAT_KEY, id);
  } catch {
    // the choice holds for this run only
  }
}
