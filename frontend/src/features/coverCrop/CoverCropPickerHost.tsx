// Host of the cover-crop picker, mounted once beside the studio: it shows the
// picker of the current request, one at a time.
import { Crop, Move } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import {
  centredSquare,
  displayScale,
  nudge,
  place,
  pressSquare,
  registerCropHost,
  resize,
  shortSide,
  smallestSquare,
  type CropRequest,
  type CropSquare,
} from './coverCrop';

export function CoverCropPickerHost() {
  const [request, setRequest] = useState<CropRequest | null>(null);
  useEffect(() => registerCropHost(setRequest), []);
  return request ? <CoverCropPicker key={request.src} request={request} /> : null;
}

function CoverCropPicker({ request }: { request: CropRequest }) {
  const { src, name, width: w, height: h, resolve } = request;
  const s = shortSide(w, h);
  const [sq, setSq] = useState<CropSquare>(() => centredSquare(w, h, s));
  const [scale, setScale] = useState(() => displayScale(w, h, window.innerWidth, window.innerHeight));
  const useButton = useRef<HTMLButtonElement>(null);
  const picture = useRef<HTMLDivElement>(null);
  const drag = useRef<{ cx: number; cy: number; x: number; y: number; size: number } | null>(null);

  useEffect(() => {
    useButton.current?.focus();
    const onResize = () => setScale(displayScale(w, h, window.innerWidth, window.innerHeight));
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') resolve(null);
    };
    window.addEventListener('resize', onResize);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('resize', onResize);
      window.removeEventListener('keydown', onKey);
    };
  }, [w, h, resolve]);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    const box = picture.current?.getBoundingClientRect();
    if (!box) return;
    const start = pressSquare(sq, w, h, (e.clientX - box.left) / scale, (e.clientY - box.top) / scale);
    setSq(start);
    drag.current = { cx: e.clientX, cy: e.clientY, x: start.x, y: start.y, size: start.size };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    setSq(place(w, h, d.x + (e.clientX - d.cx) / scale, d.y + (e.clientY - d.cy) / scale, d.size));
  };
  const endDrag = () => {
    drag.current = null;
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = nudge(sq, w, h, e.key, e.shiftKey);
    if (!next) return;
    e.preventDefault();
    setSq(next);
  };

  const dw = Math.round(w * scale);
  const dh = Math.round(h * scale);
  const t = 96 / sq.size;
  const line = 'absolute bg-white/40';
  return (
    <div
      className="fixed inset-0 z-[100] flex items-center justify-center bg-black/70 backdrop-blur-sm"
      onClick={() => resolve(null)}
      data-testid="crop-backdrop"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Choose the square for your cover"
        className="rounded-2xl border border-zinc-700 bg-[#0d0e13] p-5 text-zinc-200"
        onClick={(e) => e.stopPropagation()}
      >
        <h2 className="flex items-center gap-2 text-lg font-semibold">
          <Crop size={18} aria-hidden="true" /> Choose the square for your cover
        </h2>
        <p className="mt-1 text-sm text-zinc-400">
          {name ? `${name} · ` : ''}
          {`${w}×${h}. Drag the square or click where it should go. Arrow keys nudge it (Shift for bigger steps).`}
        </p>
        <div className="mt-4 flex gap-5">
          <div
            ref={picture}
            role="slider"
            tabIndex={0}
            aria-label="Crop position"
            aria-valuetext={`Square at ${sq.x}, ${sq.y}, ${sq.size} pixels`}
            aria-valuemin={0}
            aria-valuemax={Math.max(w, h)}
            aria-valuenow={sq.x}
            data-testid="crop-picture"
            className="relative cursor-move touch-none select-none overflow-hidden"
            style={{ width: dw, height: dh }}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={endDrag}
            onPointerCancel={endDrag}
            onKeyDown={onKeyDown}
          >
            <img src={src} crossOrigin="anonymous" alt="" draggable={false} className="absolute inset-0" style={{ width: dw, height: dh }} />
            <div
              className="absolute border-2 border-white"
              data-testid="crop-square"
              style={{
                left: sq.x * scale,
                top: sq.y * scale,
                width: sq.size * scale,
                height: sq.size * scale,
                boxShadow: '0 0 0 9999px rgba(0,0,0,0.55)',
              }}
            >
              <div className={line} style={{ left: '33.33%', top: 0, bottom: 0, width: 1 }} />
              <div className={line} style={{ left: '66.66%', top: 0, bottom: 0, width: 1 }} />
              <div className={line} style={{ top: '33.33%', left: 0, right: 0, height: 1 }} />
              <div className={line} style={{ top: '66.66%', left: 0, right: 0, height: 1 }} />
              <Move size={20} aria-hidden="true" className="absolute left-1/2 top-1/2 -translate-x-1/2 -translate-y-1/2" />
            </div>
          </div>
          <div className="flex w-40 flex-col gap-3">
            <div>
              <p className="text-xs uppercase tracking-wide text-zinc-500">Cover preview</p>
              <div className="relative mt-1 overflow-hidden rounded border border-zinc-700" style={{ width: 96, height: 96 }}>
                <img
                  src={src}
                  crossOrigin="anonymous"
                  alt="Cover preview"
                  draggable={false}
                  className="absolute max-w-none"
                  style={{ width: w * t, height: h * t, left: -sq.x * t, top: -sq.y * t }}
                />
              </div>
              <p className="mt-1 text-xs text-zinc-400">{`${sq.size}×${sq.size} → 1000×1000`}</p>
            </div>
            <label className="text-xs text-zinc-400">
              Square size
              <input
                type="range"
                min={smallestSquare(w, h)}
                max={s}
                value={sq.size}
                onChange={(e) => setSq(resize(sq, w, h, Number(e.target.value)))}
                className="w-full"
              />
              <span>{`${Math.round((sq.size / s) * 100)}%`}</span>
            </label>
          </div>
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" className="rounded border border-zinc-700 px-3 py-1.5" onClick={() => setSq(centredSquare(w, h, sq.size))}>
            Center
          </button>
          <button type="button" className="rounded border border-zinc-700 px-3 py-1.5" onClick={() => resolve(null)}>
            Cancel
          </button>
          <button
            ref={useButton}
            type="button"
            className="rounded bg-amber-500 px-3 py-1.5 font-semibold text-black"
            onClick={() => resolve(sq)}
          >
            Use this crop
          </button>
        </div>
      </div>
    </div>
  );
}
