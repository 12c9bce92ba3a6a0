/*
 * Holds the two halves of the page bridge as script text, which talk through DOM events on the
 * document they share. A call in the page half takes the next id, parks its promise under it and
 * dispatches a vellomar:invoke event; the bridge half posts that text to the native handler and
 * dispatches vellomar:reply with the same id, which settles the promise and drops it from the map.
 * Answers may therefore come back in any order. The bridge has to be listening before the first
 * call: an event nobody hears leaves its promise pending. Pushed events go separately, through
 * __vellomarEmit, to the listeners of that name.
 */
#include "platform/host_script.h"

namespace vl::platform {

// The page calls window.__VELLOMAR_HOST__.invoke(name, args) and gets a promise of
// the answer; listen(event, cb) calls cb with each payload and resolves to a
// function that ends the subscription. Requests and answers cross to the isolated world as JSON text
// in DOM events, so the page never sees the native channel itself.
const char* const kHostScript = R"JS((() => {
  if (window.__VELLOMAR_HOST__) return;
  let seq = 0;
  const pending = new Map();
  const listeners = new Map();
  document.addEventListener('vellomar:reply', (e) => {
    if (typeof e.detail !== 'string') return;
    let m;
    try { m = JSON.parse(e.detail); } catch { return; }
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok) p.resolve(m.value); else p.reject(new Error(m.error));
  });
  const call = (kind, name, args) => new Promise((resolve, reject) => {
    const id = ++seq;
    let text;
    try {
      // The arguments travel as their own JSON text, so that text the native
      // reader refuses fails only them, with the bridge's own answer.
      text = JSON.stringify({ id, kind, name, args: JSON.stringify(args === undefined ? {} : args) });
    } catch (err) { reject(err); return; }
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('vellomar:invoke', { detail: text }));
  });
  // Settles once every listener has, the promises they return included: a
  // shell that needs the page done with an event waits for that.
  Object.defineProperty(window, '__vellomarEmit', {
    value: (event, payloadText) => {
      const subs = listeners.get(event);
      if (!subs) return;
      let payload;
      try { payload = JSON.parse(payloadText); } catch { return; }
      const ends = [];
      for (const cb of [...subs.values()]) {
        try { ends.push(cb(payload)); } catch (err) { console.error(err); }
      }
      return Promise.allSettled(ends).then(() => undefined);
    },
  });
  let lastListener = 0;
  const host = {
    invoke: (cmd, args) => call('invoke', cmd, args),
    listen: (event, cb) => {
      const id = ++lastListener;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, cb);
      return Promise.resolve(() => { listeners.get(event)?.delete(id); });
    },
    window: Object.freeze({
      minimize: () => call('window', 'minimize'),
      toggleMaximize: () => call('window', 'toggleMaximize'),
      hide: () => call('window', 'hide'),
      close: () => call('window', 'close'),
      isMaximized: () => call('window', 'isMaximized'),
      startDragging: () => call('window', 'startDragging'),
    }),
    autostart: Object.freeze({
      enable: () => call('autostart', 'enable'),
      disable: () => call('autostart', 'disable'),
      isEnabled: () => call('autostart', 'isEnabled'),
    }),
  };
  Object.defineProperty(window, '__VELLOMAR_HOST__', { value: Object.freeze(host) });
  // Drag regions: a primary press on an element marked "drag" moves the window.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-drag-region], .drag');
    if (!region || e.target.closest('button, a, input, select, textarea, [data-no-drag]')) return;
    if (e.detail === 2) host.window.toggleMaximize(); else host.window.startDragging();
  });
})();)JS";

// The id is read from the request itself, so a native refusal can still be matched to its caller;
// a good answer must be JSON text, since it is parsed here before being wrapped again. The args
// stay an unopened string inside the message. For the content notice, an existing but empty root
// keeps tell waiting even after the load event. The second animation frame callback runs after the
// first frame's turn to paint, and the timer covers a page that is given no frames: filled at 0
// ms, it reports at about 1000 ms. The told and sent flags limit this to one message per document.
const char* const kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vellomar;
  if (!handler) return;
  const answer = (m) => document.dispatchEvent(new CustomEvent('vellomar:reply', { detail: JSON.stringify(m) }));
  document.addEventListener('vellomar:invoke', (e) => {
    if (typeof e.detail !== 'string') return;
    let id;
    try { id = JSON.parse(e.detail).id; } catch { return; }
    handler.postMessage(e.detail).then(
      (value) => answer({ id, ok: true, value: JSON.parse(value) }),
      (err) => answer({ id, ok: false, error: String(err && err.message !== undefined ? err.message : err) }));
  });
  // The window comes onto the screen once the page has drawn something: the
  // interface's root filled, or the load of a page without one, then a frame.
  let told = false;
  const tell = () => {
    const root = document.getElementById('root');
    if (told || !(root ? root.firstChild : document.readyState === 'complete')) return;
    told = true;
    watch.disconnect();
    let sent = false;
    const send = () => {
      if (sent) return;
      sent = true;
      handler.postMessage(JSON.stringify({ kind: 'content', name: '' })).catch(() => {});
    };
    requestAnimationFrame(() => requestAnimationFrame(send));
    setTimeout(send, 1000);
  };
  const watch = new MutationObserver(tell);
  watch.observe(document, { childList: true, subtree: true });
  window.addEventListener('load', tell);
})();)JS";

}  // namespace vl::platform
