// The symbol and colour of a tweak vibe, by the icon name the engine gives it.
import { ArrowDown, ArrowUp, Disc, Flame, Radio, Sliders, Sparkles, Zap, type LucideIcon } from 'lucide-react';

const SYMBOLS: Record<string, [LucideIcon, string]> = {
  Disc: [Disc, 'text-purple-400'],
  Zap: [Zap, 'text-amber-400'],
  Radio: [Radio, 'text-emerald-400'],
  ArrowDown: [ArrowDown, 'text-blue-400'],
  ArrowUp: [ArrowUp, 'text-cyan-400'],
  Sliders: [Sliders, 'text-zinc-400'],
  Sparkles: [Sparkles, 'text-pink-400'],
  Flame: [Flame, 'text-red-400'],
};

export function VibeSymbol({ icon }: { icon?: string }) {
  const [Icon, colour] = (icon !== undefined && SYMBOLS[icon]) || [Sparkles, 'text-purple-400'];
  return <Icon className={`h-4 w-4 shrink-0 ${colour}`} aria-hidden="true" data-icon={icon ?? 'none'} />;
}
