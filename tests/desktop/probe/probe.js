// Test page: reports events and runs the harness's steps through the host object.
const cfg = await (await fetch('/config.json')).json();
const post = (path, body) =>
  fetch(cfg.harness + path, { method: 'POST', body: JSON.stringify(body) }).catch(() => {});
const host = window.__VELLOMAR_HOST__;
const label = location.hash === '#overlay' ? 'overlay' : 'main';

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
      setTimeout(() => resolve('timeout'), 5000);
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
  async storage(step) {
    if (step.set !== undefined) localStorage.setItem('probe', step.set);
    return localStorage.getItem('probe');
  },
};

// Events are reported one after another, so the harness sees them in order.
let reported = Promise.resolve();
const report = (body) => { reported = reported.then(() => post('/event', body)); };
if (host) {
  for (const ev of ['login-return', 'tray-action']) {
    await host.listen(ev, (payload) => report({ event: ev, payload, label }));
  }
}
document.addEventListener('securitypolicyviolation', (e) =>
  report({ event: 'csp', payload: e.violatedDirective + ' ' + e.blockedURI, label }));
await post('/ready', { href: location.href, host: typeof host, label });

// The two windows talk over one channel, as the interface's do: the overlay
// says "ready" and the main page relays what it hears to the harness.
const channel = new BroadcastChannel('vellomar-player');
if (label === 'overlay') channel.postMessage('ready');
else channel.onmessage = (e) => report({ event: 'channel', payload: e.data, label });

for (;;) {
  let step;
  try {
    step = await (await fetch(cfg.harness + '/next?label=' + label)).json();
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
