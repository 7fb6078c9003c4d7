// The engine's choosers that several views open: its folder and file dialogs
// and the library's list of sounds to choose from.
import { engineFetch, exchange } from './engineClient';

export const pickFolder = (base: string) => exchange(engineFetch(`${base}/api/pick-folder`));
export const pickFile = (base: string) => exchange(engineFetch(`${base}/api/pick-file`));
export const librarySamples = (base: string) => exchange(engineFetch(`${base}/api/library/samples`));
