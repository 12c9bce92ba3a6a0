"""Pages of the fake provider sites: each reports what it sees (host, path,
title, size, visibility, cookie) as /beacon requests to its own host, and on
request tries navigations, new windows, a frame of another site and a cookie."""
import html
import json
import urllib.parse

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>{title}</title>
<style>html, body {{ margin: 0; height: 100%; background: #ff00ff; }}</style></head>
<body>{frame}<a id="blank" target="_blank" href="{blank}">new</a>
<script>
const plan = {plan};
const later = (ms) => new Promise((r) => setTimeout(r, ms));
// A refused navigation that winds down can take a request of the page with it: tried again.
const beacon = (ev, more = {{}}, tries = 5) => fetch('/beacon?' + new URLSearchParams({{
  ev, host: location.host, path: location.pathname + location.search, title: document.title,
  w: innerWidth, h: innerHeight, vis: document.visibilityState, cookie: document.cookie, ...more,
}}), {{ cache: 'no-store' }}).catch(() => tries > 1 && later(300).then(() => beacon(ev, more, tries - 1)));
addEventListener('load', async () => {{
  beacon('load');
  if (plan.cookie && !document.cookie.includes('kept=1'))
    document.cookie = 'kept=1; max-age=86400; path=/; Secure; SameSite=Lax';
  // Each target is tried in turn; one that is let through replaces this page.
  for (let target of plan.go || []) {{
    if (target === 'blob') target = URL.createObjectURL(new Blob(['<title>blob</title>'], {{ type: 'text/html' }}));
    location.href = target;
    await later(1500);
    beacon('stayed', {{ target }});
  }}
  if (plan.go) beacon('survived');
  await later(500);
  if (plan.last) location.href = plan.last;
  if (plan.popups) {{
    window.open('https://' + location.host + '/popped');
    document.getElementById('blank').click();
    await later(1500);
    beacon('stayed', {{ target: 'popups' }});
  }}
  beacon('done');
}});
document.addEventListener('visibilitychange', () => beacon('visibility'));
</script></body></html>"""


def page(title, plan=None, frame=None, blank="https://www.deezer.com/blank"):
    frame_html = f'<iframe src="{html.escape(frame)}" width="100" height="50"></iframe>' if frame else ""
    return PAGE.format(title=html.escape(title), plan=json.dumps(plan or {}), frame=frame_html,
                       blank=html.escape(blank))


def provider_pages(host, path, headers):
    """Every page is itself, titled by its host and path; the query's plan
    (JSON in "plan") and frame ("frame") shape what it does."""
    split = urllib.parse.urlsplit(path)
    if split.path == "/beacon":
        return 204, "text/plain", b"", []
    if split.path == "/favicon.ico":
        return None
    query = urllib.parse.parse_qs(split.query)
    plan = json.loads(query["plan"][0]) if "plan" in query else None
    frame = query.get("frame", [None])[0]
    return 200, "text/html; charset=utf-8", page(f"{host}{split.path}", plan, frame), []


def beacons(site, ev=None, host=None, since=0):
    """The beacons the site got (from its since-th request on), as dicts, oldest first."""
    out = []
    for hit in site.hits()[since:]:
        split = urllib.parse.urlsplit(hit.path)
        if split.path != "/beacon":
            continue
        fields = {k: v[0] for k, v in urllib.parse.parse_qs(split.query, keep_blank_values=True).items()}
        if (ev is None or fields.get("ev") == ev) and (host is None or fields.get("host") == host):
            out.append(fields)
    return out
