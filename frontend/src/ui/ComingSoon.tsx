// Stands in for a view or panel whose work has not landed yet.
import { Hourglass } from 'lucide-react';

export function ComingSoon({ title }: { title: string }) {
  return (
    <section
      className="flex min-h-[240px] flex-col items-center justify-center gap-3 rounded-2xl border border-dashed border-zinc-700 bg-zinc-900/40 p-10 text-center"
      data-testid="coming-soon"
    >
      <Hourglass className="h-6 w-6 text-zinc-500" aria-hidden="true" />
      <h2 className="text-lg font-semibold text-zinc-200">{title}</h2>
      <p className="text-sm text-zinc-400">Coming soon.</p>
    </section>
  );
}
