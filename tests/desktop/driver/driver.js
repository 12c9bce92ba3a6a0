// Added beside the real interface in the desktop tests: takes the harness's
// steps (press a button by its role and name, read the player's audio element)
// and reports back. It evaluates nothing it is sent.
const cfg = await (await fetch('/config.json')).json();
// The overlay window loads the same page; each window takes its own steps.
const label = location.hash === '#overlay' ? 'overlay' : 'main';
// This page load's own channel: a poll left behind by a page that is gone
// never takes the steps meant for the page after it.
const page = Math.random().toString(36).slice(2) + Date.now().toString(36);
const post = (path, body) =>
  fetch(cfg.harness + path, { method: 'POST', body: JSON.stringify(body) }).catch(() => {});

function accessibleName(element) {
  return (element.getAttribute('aria-label') || element.getAttribute('title') || element.textContent || '').trim();
}

// A button by its name, within the element that `within` selects when given.
function findButton(step) {
  const scope = step.within ? document.querySelector(step.within) : document;
  const buttons = scope ? [...scope.querySelectorAll('button, [role=button]')] : [];
  return buttons.find((b) => (step.exact === false ? accessibleName(b).includes(step.name) : accessibleName(b) === step.name));
}

// The page's offline store, opened as the interface opens it.
function offlineStore() {
  return new Promise((done, fail) => {
    const open = indexedDB.open('vellomar');
    open.onupgradeneeded = () => open.result.createObjectStore('audio');
    open.onsuccess = () => done(open.result);
    open.onerror = () => fail(open.error);
  });
}

function finished(request) {
  return new Promise((done, fail) => {
    request.onsuccess = () => done(request.result);
    request.onerror = () => fail(request.error);
  });
}

// Set once a test asks: how many library uploads the page's own fetch refused.
let refusedUploads = null;

const actions = {
  async press(step) {
    const button = findButton(step);
    if (!button) throw new Error('no button ' + step.name);
    button.click();
    return 'pressed';
  },
  // A button of the track row that shows this text; without a name, the row's title.
  async pressInRow(step) {
    const row = [...document.querySelectorAll('.track.row')].find((r) => r.textContent.includes(step.row));
    if (!row) throw new Error('no row ' + step.row);
    const button =
      step.name === undefined
        ? row.querySelector('[data-act=play]')
        : [...row.querySelectorAll('button')].find((b) => accessibleName(b) === step.name);
    if (!button) throw new Error('no button ' + step.name + ' in row ' + step.row);
    button.click();
    return 'pressed';
  },
  async shown(step) {
    return document.body.innerText.includes(step.text);
  },
  async toast() {
    return document.querySelector('.toast')?.textContent ?? '';
  },
  async present(step) {
    return document.querySelector(step.selector) !== null;
  },
  // The keys of the offline store and the sizes the prefs of a storage key index.
  async offline(step) {
    const db = await offlineStore();
    try {
      const keys = await finished(db.transaction('audio', 'readonly').objectStore('audio').getAllKeys());
      const prefs = JSON.parse(localStorage.getItem('settings:' + step.storage) || '{}');
      return { keys: keys.map(String), index: prefs.cacheIndex || {} };
    } finally {
      db.close();
    }
  },
  // Writes a body of `mib` MiB under a key of the offline store and reads its
  // size back. One slice repeated keeps the page's memory small.
  async storeLarge(step) {
    const slice = new Blob([new Uint8Array(64 * 1024 * 1024)]);
    const body = new Blob(Array(step.mib / 64).fill(slice), { type: 'audio/wav' });
    const db = await offlineStore();
    try {
      const write = db.transaction('audio', 'readwrite');
      write.objectStore('audio').put(body, step.key);
      await new Promise((done, fail) => {
        write.oncomplete = done;
        write.onerror = () => fail(write.error);
        write.onabort = () => fail(write.error || new Error('aborted'));
      });
      const stored = await finished(db.transaction('audio', 'readonly').objectStore('audio').get(step.key));
      return stored.size;
    } finally {
      db.close();
    }
  },
  // A local-storage entry: written first when a value is given (before the
  // interface reads it), then read.
  async storage(step) {
    if (typeof step.value === 'string') localStorage.setItem(step.key, step.value);
    return localStorage.getItem(step.key);
  },
  // From now on the page's own fetch refuses the library's upload (a PUT of
  // ".../library"), so an upload that still reaches the server went from a
  // worker; answers how many it has refused.
  async refuseUploads() {
    if (refusedUploads === null) {
      refusedUploads = 0;
      const send = window.fetch;
      window.fetch = (input, init) => {
        if (init?.method === 'PUT' && String(input).endsWith('/library')) {
          refusedUploads += 1;
          return Promise.reject(new TypeError('the page may not upload the library itself'));
        }
        return send(input, init);
      };
    }
    return refusedUploads;
  },
  // Whether the engine has told the page it is out of sight.
  async hidden() {
    return document.hidden;
  },
  // Types into the input with this placeholder as a person would: the
  // value set, then the input event the interface listens to.
  async type(step) {
    const input = [...document.querySelectorAll('input')].find((i) => i.placeholder === step.placeholder);
    if (!input) throw new Error('no input ' + step.placeholder);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, step.text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    if (step.enter) input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    return 'typed';
  },
  // Moves the slider with this name as a person would: the value, then the
  // input event.
  async slide(step) {
    const input = [...document.querySelectorAll('input[type=range]')].find((i) => accessibleName(i) === step.name);
    if (!input) throw new Error('no slider ' + step.name);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(step.value));
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return input.value;
  },
  // The names of the buttons a person could press now.
  async buttons() {
    return [...document.querySelectorAll('button, [role=button]')]
      .filter((b) => !b.disabled && b.offsetParent !== null)
      .map(accessibleName)
      .filter((name) => name !== '');
  },
  async invoke(step) {
    return window.__VELLOMAR_HOST__.invoke(step.cmd, step.args);
  },
  async window(step) {
    return window.__VELLOMAR_HOST__.window[step.op]();
  },
  async player() {
    const a = document.getElementById('player-audio');
    if (!a) return null;
    return {
      src: a.currentSrc,
      crossOrigin: a.crossOrigin,
      time: a.currentTime,
      paused: a.paused,
      error: a.error ? a.error.code : 0,
      readyState: a.readyState,
    };
  },
};

await post('/ready', { href: location.href, host: typeof window.__VELLOMAR_HOST__, label, page });

for (;;) {
  let step;
  try {
    step = await (await fetch(cfg.harness + '/next?label=' + label + '&page=' + page)).json();
  } catch {
    await new Promise((r) => setTimeout(r, 200));
    continue;
  }
  if (step.kind === 'idle') continue;
  let result;
  try {
    const action = actions[step.kind];
    if (!action) throw new Error('unknown step ' + step.kind);
    result = { ok: true, value: await action(step) };
  } catch (err) {
    result = { ok: false, error: String(err && err.message !== undefined ? err.message : err) };
  }
  if (result.value === undefined) result.value = null;
  await post('/result', { id: step.id, ...result });
}
