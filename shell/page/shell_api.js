// Injected by the desktop shell into its own page before the page's scripts
// run: the global API object (core, event, updater, process, log, app) and
// the marker that tells the page it runs inside the shell. Every call goes
// to the shell as one script message and answers with a promise.
(() => {
  'use strict';
  if (window.__TESSALOOP_SHELL__) return;
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessaloop;
  if (!port) return;

  const invoke = (cmd, args) =>
    port.postMessage(JSON.stringify({ cmd: String(cmd), args: args || {} })).then(
      (reply) => (reply === undefined || reply === null || reply === '' ? null : JSON.parse(reply)),
      (error) => {
        throw new Error(error && error.message ? error.message : String(error));
      },
    );

  // Listeners by event name; the shell delivers every event through __emit.
  const listeners = new Map();
  let nextListener = 1;

  const listen = async (event, handler) => {
    const id = nextListener++;
    await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      void unlisten(event, id);
    };
  };

  const unlisten = async (event, id) => {
    const forEvent = listeners.get(event);
    if (forEvent) forEvent.delete(id);
    await invoke('plugin:event|unlisten', { event, eventId: id });
  };

  const emit = (event, payload) => {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const [id, handler] of [...forEvent]) {
      try {
        handler({ event, id, payload });
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  };

  class Update {
    constructor(meta) {
      this.rid = meta.rid;
      this.currentVersion = meta.currentVersion;
      this.version = meta.version;
      this.date = meta.date;
      this.body = meta.body;
      this.rawJson = meta.rawJson;
      this.available = true;
    }
    download(onEvent, options) {
      return invoke('plugin:updater|download', { rid: this.rid, headers: (options && options.headers) || {} });
    }
    install() {
      return invoke('plugin:updater|install', { rid: this.rid });
    }
    downloadAndInstall(onEvent, options) {
      return invoke('plugin:updater|download_and_install', {
        rid: this.rid,
        headers: (options && options.headers) || {},
      });
    }
    close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  const log = {};
  for (const level of ['trace', 'debug', 'info', 'warn', 'error']) {
    log[level] = (message) => invoke('plugin:log|log', { level, message: String(message) });
  }

  const api = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen, unlisten, emit: (event, payload) => invoke('plugin:event|emit', { event, payload }) }),
    updater: Object.freeze({
      check: async (options) => {
        const meta = await invoke('plugin:updater|check', {
          timeout: options && options.timeout,
          headers: (options && options.headers) || {},
        });
        return meta ? new Update(meta) : null;
      },
    }),
    process: Object.freeze({
      relaunch: () => invoke('plugin:process|restart', {}),
      exit: (code) => invoke('plugin:process|exit', { code: code || 0 }),
    }),
    log: Object.freeze(log),
    app: Object.freeze({
      getName: () => invoke('plugin:app|name', {}),
      getVersion: () => invoke('plugin:app|version', {}),
      getIdentifier: () => invoke('plugin:app|identifier', {}),
    }),
    __emit: emit,
  });

  Object.defineProperty(window, '__TESSALOOP_SHELL__', { value: api, writable: false, configurable: false });
  Object.defineProperty(window, '__TESSALOOP_DESKTOP__', { value: true, writable: false, configurable: false });
})();
