// Test page: reports events and runs the harness's steps through the host object.
const cfg = await (await fetch('/config.json')).json();
const post = (path, body) =>
  fetch(cfg.harness + path, { method: 'POST', body: JSON.stringify(body) }).catch(() => {});
const host = window.__VELLOMAR_HOST__;
const label = location.hash === '#overlay' ? 'overlay' : 'main';
// This page load's own channel: a poll left behind by a page that is gone
// never takes the steps meant for the page after it.
const page = Math.random().toString(36).slice(2) + Date.now().toString(36);

const actions = {
  async invoke(step) { return host.invoke(step.cmd, step.args); },
  async window(step) { return host.window[step.op](); },
  async autostart(step) { return host.autostart[step.op](); },
  // A frame of another origin tries the channel: it must never reach it.
  async frame(step) {
    const f = document.createElement('iframe');
    f.src = step.src;
    document.body.append(f);
    await new Promise((r) => { f.onload = r; setTimeout(r, 3000); });
    return 'loaded';
  },
  async script(step) {
    const s = document.createElement('script');
    s.src = step.src;
    return new Promise((resolve) => {
      s.onload = () => resolve('ran');
      s.onerror = () => resolve('blocked');
      document.head.append(s);
    });
  },
  async audio(step) {
    const a = new Audio();
    return new Promise((resolve) => {
      a.onloadedmetadata = () => resolve('loaded');
      a.onerror = () => resolve('error');
      a.src = step.src;
      // A busy machine can take many seconds to start the media pipeline.
      setTimeout(() => resolve('timeout'), 45000);
    });
  },
  async fetch(step) {
    try {
      const r = await fetch(step.url);
      return r.status + ' ' + r.headers.get('content-type');
    } catch {
      return 'failed';
    }
  },
  // The content-security policy the shell sends with a page of its own.
  async policy(step) {
    const r = await fetch(step.url);
    return r.headers.get('content-security-policy');
  },
  async navigate(step) {
    setTimeout(() => { location.href = step.href; }, 50);
    return 'leaving';
  },
  // Several steps at once; answers [name, succeeded] in the order they ended.
  async together(step) {
    const ended = [];
    await Promise.all(step.steps.map((s) => actions[s.kind](s).then(
      () => ended.push([s.cmd, true]), () => ended.push([s.cmd, false]))));
    return ended;
  },
  // What the interface asks of the web engine: the local-storage quota in
  // characters of one value, color-mix(), CSS zoom and a variable font's axis.
  async engine(step) {
    const fits = (n, ch) => {
      try { localStorage.setItem('quota', ch.repeat(n)); return true; } catch { return false; } finally { localStorage.removeItem('quota'); }
    };
    const largest = (ch) => {
      let lo = 0, hi = 1;
      while (fits(hi, ch)) { lo = hi; hi *= 2; }
      while (hi - lo > 1) { const mid = Math.floor((lo + hi) / 2); if (fits(mid, ch)) lo = mid; else hi = mid; }
      return lo;
    };
    const quota = { ascii: largest('a'), cyrillic: largest('ж') };
    // What lies under a point tells sizes apart in both engines, whichever
    // coordinates their element boxes are reported in.
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:200px;z-index:9';
    box.innerHTML = '<div id="zoomed" style="zoom:1.5;height:100%;background:#333;color:color-mix(in srgb, #000000, #ffffff 50%)"><div id="inner" style="width:100px;height:10px;background:#999"></div></div>';
    document.body.append(box);
    const zoomed = document.getElementById('zoomed');
    const at = (x, y) => document.elementFromPoint(x, y)?.id || 'outside';
    const result = {
      quota,
      mixSupported: CSS.supports('color', 'color-mix(in srgb, red 5%, white)'),
      mixed: getComputedStyle(zoomed).color,
      // Inner is 100 px wide at 1.5: visible up to 150 px. The zoomed box
      // is 100 % of its 200 px parent: visible down to 200 px, not 300.
      points: { inner140: at(140, 5), inner160: at(160, 5), box190: at(10, 190), box230: at(10, 230) },
    };
    const face = new FontFace('Probe Variable', `url(${step.font})`, { weight: '100 900' });
    document.fonts.add(await face.load());
    const width = (weight) => {
      const span = document.createElement('span');
      span.style.cssText = `font: ${weight} 40px "Probe Variable", monospace; white-space: nowrap`;
      span.textContent = 'Variable weight';
      box.append(span);
      const w = span.getBoundingClientRect().width;
      span.remove();
      return w;
    };
    result.fontWidths = [width(200), width(500), width(800)];
    box.remove();
    return result;
  },
  // From now on the page never finishes with the shell's "quit".
  async holdQuit() {
    await host.listen('quit', () => new Promise(() => {}));
    return 'held';
  },
  async storage(step) {
    if (step.set !== undefined) localStorage.setItem('probe', step.set);
    return localStorage.getItem('probe');
  },
};

// Events are reported one after another, so the harness sees them in order.
let reported = Promise.resolve();
const report = (body) => { reported = reported.then(() => post('/event', body)); };
if (host) {
  for (const ev of ['login-return', 'quit', 'tray-action', 'window-visible']) {
    await host.listen(ev, (payload) => report({ event: ev, payload, label }));
  }
}
document.addEventListener('securitypolicyviolation', (e) =>
  report({ event: 'csp', payload: e.violatedDirective + ' ' + e.blockedURI, label }));
await post('/ready', { href: location.href, host: typeof host, label, page });

// The two windows talk over one channel, as the interface's do: the overlay
// says "ready" and the main page relays what it hears to the harness.
const channel = new BroadcastChannel('vellomar-player');
if (label === 'overlay') channel.postMessage('ready');
else channel.onmessage = (e) => report({ event: 'channel', payload: e.data, label });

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
    result = { ok: true, value: await actions[step.kind](step) };
  } catch (err) {
    result = { ok: false, error: String(err && err.message !== undefined ? err.message : err) };
  }
  if (result.value === undefined) result.value = null;
  await post('/result', { id: step.id, ...result });
}
