/*
 * Holds the JavaScript that joins the page to the shell. In one direction, invoke() posts JSON
 * arguments to the app's own scheme and gives back an ArrayBuffer or parsed JSON, or throws the
 * refusal as a string. In the other, the shell calls emit(), ask() and deliver() on
 * `window.__OVEK_SHELL__`, which look up the handlers that listen() and channel() stored in two
 * maps private to the script.
 */
#include "shell/ipc_script.h"

namespace ovek::shell {

// The text is a literal, so the view stays valid for the whole run. The origin and the close event
// are spelled out in it and must match kAppOrigin and kCloseRequestedEvent. Events go to a copy of
// the handler set, so a handler may add or remove listeners meanwhile. ask() calls each handler
// even after one returned true. deliver() looks its handler up again for each message: a channel
// closed while handling the first of three gets no more, and the answer is false.
std::string_view ipc_script() {
  return R"js((() => {
  'use strict';
  const listeners = new Map();
  const channels = new Map();
  let nextChannelId = 1;

  async function invoke(name, args) {
    const response = await fetch('ovek-app://localhost/__ipc/' + encodeURIComponent(String(name)), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
    if (!response.ok) {
      const text = await response.text();
      let reason = text;
      try { reason = JSON.parse(text); } catch (_) { /* a non-JSON body is the reason itself */ }
      throw typeof reason === 'string' ? reason : JSON.stringify(reason);
    }
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) return response.arrayBuffer();
    return response.json();
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, handlers = new Set());
    const entry = { handler };
    handlers.add(entry);
    return () => {
      handlers.delete(entry);
      if (handlers.size === 0 && listeners.get(event) === handlers) listeners.delete(event);
    };
  }

  function channel(handler) {
    if (typeof handler !== 'function') throw new TypeError('channel needs a handler function');
    const id = nextChannelId++;
    channels.set(id, handler);
    return Object.freeze({ id, close() { channels.delete(id); }, toJSON() { return id; } });
  }

  function report(error) {
    console.error('ovek: a listener failed', error);
  }

  function emit(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return false;
    for (const { handler } of [...handlers]) {
      try { handler(payload); } catch (error) { report(error); }
    }
    return true;
  }

  // True when a listener answered true: it has done what the shell asked.
  function ask(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return false;
    let done = false;
    for (const { handler } of [...handlers]) {
      try { done = handler(payload) === true || done; } catch (error) { report(error); }
    }
    return done;
  }

  // False tells the shell that nobody listens on this channel any more.
  function deliver(id, messages) {
    for (const message of messages) {
      const handler = channels.get(id);
      if (!handler) return false;
      try { handler(message); } catch (error) { report(error); }
    }
    return channels.has(id);
  }

  // The shell asks; true means the page took the close request and will
  // answer with a destroy call (or keep the window).
  function closeRequested() {
    return emit('ovek-window://close-requested', null);
  }

  const ipc = Object.freeze({ invoke, listen, channel });
  Object.defineProperty(window, '__OVEK_IPC__', { value: ipc, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, '__OVEK_SHELL__', {
    value: Object.freeze({ emit, ask, deliver, closeRequested }),
    enumerable: false, writable: false, configurable: false,
  });
})();
)js";
}

}  // namespace ovek::shell
