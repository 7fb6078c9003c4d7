// One engine event stream per page and address: the hook instances share it
// (opened by the first, closed with the last), since a browser gives a host
// only six connections and endless streams would queue other requests.

type Listener = { onMessage: (data: string) => void; onError: () => void };

interface Shared {
  source: EventSource;
  listeners: Set<Listener>;
}

const streams = new Map<string, Shared>();

// Subscribes to the stream at `url`; the answer unsubscribes.
export function subscribeEventStream(url: string, listener: Listener): () => void {
  let shared = streams.get(url);
  if (!shared) {
    const source = new EventSource(url);
    const entry: Shared = { source, listeners: new Set() };
    source.onmessage = (ev: MessageEvent) => {
      for (const l of [...entry.listeners]) l.onMessage(String(ev.data));
    };
    source.onerror = () => {
      for (const l of [...entry.listeners]) l.onError();
    };
    streams.set(url, entry);
    shared = entry;
  }
  const entry = shared;
  entry.listeners.add(listener);
  return () => {
    entry.listeners.delete(listener);
    if (entry.listeners.size === 0 && streams.get(url) === entry) {
      streams.delete(url);
      entry.source.close();
    }
  };
}
