// The square a cover is cut from, chosen on the picture itself before the
// engine crops and resizes it to 1000 × 1000. One host at the root of the page
// shows at most one picker; views ask for a square through openCoverCropPicker.

export interface CropSquare {
  x: number;
  y: number;
  size: number;
}

// undefined: no choice needed or possible (the engine centres the square);
// null: the user cancelled; else the chosen square in image pixels.
export type CropAnswer = CropSquare | null | undefined;

export interface CropRequest {
  src: string;
  name: string;
  width: number;
  height: number;
  resolve: (answer: CropAnswer) => void;
}

export const LOAD_TIMEOUT_MS = 15_000;

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);

export const shortSide = (w: number, h: number) => Math.min(w, h);
export const smallestSquare = (w: number, h: number) => Math.max(1, Math.round(0.2 * shortSide(w, h)));

export function centredSquare(w: number, h: number, size: number): CropSquare {
  return { x: Math.round((w - size) / 2), y: Math.round((h - size) / 2), size };
}

export function place(w: number, h: number, x: number, y: number, size: number): CropSquare {
  return { size, x: Math.round(clamp(x, 0, w - size)), y: Math.round(clamp(y, 0, h - size)) };
}

// Where a press at image point (px, py) leaves the square before a drag: a
// press inside keeps it, one outside centres it on the point.
export function pressSquare(sq: CropSquare, w: number, h: number, px: number, py: number): CropSquare {
  const inside = px >= sq.x && px <= sq.x + sq.size && py >= sq.y && py <= sq.y + sq.size;
  if (inside) return sq;
  return place(w, h, clamp(px - sq.size / 2, 0, w - sq.size), clamp(py - sq.size / 2, 0, h - sq.size), sq.size);
}

export function keyStep(w: number, h: number, shift: boolean): number {
  return Math.max(1, Math.round(shortSide(w, h) * (shift ? 0.1 : 0.01)));
}

// The arrow keys nudge the square; other keys leave it.
export function nudge(sq: CropSquare, w: number, h: number, key: string, shift: boolean): CropSquare | null {
  const d = keyStep(w, h, shift);
  const move: Record<string, [number, number]> = {
    ArrowLeft: [-d, 0],
    ArrowRight: [d, 0],
    ArrowUp: [0, -d],
    ArrowDown: [0, d],
  };
  const m = move[key];
  return m ? place(w, h, sq.x + m[0], sq.y + m[1], sq.size) : null;
}

// A new size keeps the square's centre.
export function resize(sq: CropSquare, w: number, h: number, size: number): CropSquare {
  const cx = sq.x + sq.size / 2;
  const cy = sq.y + sq.size / 2;
  return place(w, h, cx - size / 2, cy - size / 2, size);
}

export function displayScale(w: number, h: number, windowWidth: number, windowHeight: number): number {
  return Math.min(560 / w, Math.max(160, windowWidth - 96) / w, Math.max(160, windowHeight - 330) / h);
}

// Whether a picture of this size needs a choice at all.
export function needsChoice(w: number, h: number): boolean {
  return w > 0 && h > 0 && Math.abs(w - h) > 1;
}

type HostSetter = (request: CropRequest | null) => void;
let host: HostSetter | null = null;
let shown: CropRequest | null = null;

export function registerCropHost(setter: HostSetter): () => void {
  host = setter;
  return () => {
    if (host === setter) host = null;
  };
}

// The picker over a picture the user chose from disk, shown from an object
// address that is given back once the picker has answered.
export async function cropForFile(file: File): Promise<CropAnswer> {
  const url = URL.createObjectURL(file);
  try {
    return await openCoverCropPicker(url, file.name);
  } finally {
    URL.revokeObjectURL(url);
  }
}

export function openCoverCropPicker(src: string, name: string): Promise<CropAnswer> {
  return new Promise<CropAnswer>((resolve) => {
    let settled = false;
    const settle = (answer: CropAnswer) => {
      if (settled) return;
      settled = true;
      resolve(answer);
    };
    const img = new Image();
    // A request in CORS mode carries the page's origin, which the engine
    // admits; a plain image request from another port is refused as foreign.
    img.crossOrigin = 'anonymous';
    const timer = setTimeout(() => settle(undefined), LOAD_TIMEOUT_MS);
    img.onerror = () => {
      clearTimeout(timer);
      settle(undefined);
    };
    img.onload = () => {
      clearTimeout(timer);
      const width = img.naturalWidth;
      const height = img.naturalHeight;
      const show = host;
      if (!needsChoice(width, height) || !show) {
        settle(undefined);
        return;
      }
      const request: CropRequest = {
        src,
        name,
        width,
        height,
        resolve: (answer) => {
          if (shown === request) {
            shown = null;
            show(null);
          }
          settle(answer);
        },
      };
      // A newer request replaces the shown one, whose caller hears null.
      const previous = shown;
      shown = request;
      show(request);
      previous?.resolve(null);
    };
    img.src = src;
  });
}
