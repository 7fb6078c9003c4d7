// The kit destination: one catalogue id for the whole application, kept in
// browser storage so it survives restarts. Components outside the provider
// see the MPC and a setter that does nothing.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { DEFAULT_KIT_FORMAT_ID, kitFormatOf, loadKitFormatId, storeKitFormatId, type KitFormat } from './catalog';

export interface KitDestination {
  formatId: string;
  format: KitFormat;
  setFormatId: (id: string) => void;
}

const outside: KitDestination = {
  formatId: DEFAULT_KIT_FORMAT_ID,
  format: kitFormatOf(DEFAULT_KIT_FORMAT_ID),
  setFormatId: () => undefined,
};

const KitFormatContext = createContext<KitDestination>(outside);

export function KitFormatProvider({ children }: { children: ReactNode }) {
  const [formatId, setId] = useState(() => loadKitFormatId());
  const setFormatId = useCallback((id: string) => {
    setId(id);
    storeKitFormatId(id);
  }, []);
  const value = useMemo(() => ({ formatId, format: kitFormatOf(formatId), setFormatId }), [formatId, setFormatId]);
  return <KitFormatContext.Provider value={value}>{children}</KitFormatContext.Provider>;
}

export const useKitFormat = () => useContext(KitFormatContext);
