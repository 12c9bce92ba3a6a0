"""The embedded provider player and the provider windows against fake sites
under the services' real host names. The file runs itself again inside a
private mount namespace: there a hosts file sends the service hosts to one
fake site and the relay's host to the fake relay, both on port 443 of a
loopback address drawn for the run, and the system's CA bundle also holds the
test CA, so the web views and the relay tunnel meet the fakes as they would
the real ones. Nothing outside the namespace changes. (A private network
namespace would be cleaner, but WebKit's network process connects to nothing
but the loopback proxy in one.)"""
import json
import os
import random
import subprocess
import sys
import urllib.parse
from pathlib import Path

import pytest

from certs import CertAuthority
from conftest import ARTEFACTS, Client, wait_for
from fake_relay import FakeRelay
from fake_site import FakeSite
from provider_pages import beacons, provider_pages
from relay_wire import TOKEN
from x11_close import close_request

INSIDE = os.environ.get("VL_PRIVATE_NETWORK") == "1"
inside = pytest.mark.skipif(not INSIDE, reason="runs inside the private network")

RELAY_HOST = "relay.vellomar.app"
SITE_HOSTS = ["deezer.com", "www.deezer.com", "account.deezer.com", "api.deezer.com", "a.www.deezer.com",
              "soundcloud.com", "www.soundcloud.com", "m.soundcloud.com", "secure.soundcloud.com",
              "w.soundcloud.com", "music.apple.com", "bandcamp.com", "x.bandcamp.com", "vk.com"]
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
ABC_FOLDER = "user-ef09e0f4895a251d"


@pytest.mark.skipif(INSIDE or os.geteuid() != 0, reason="the namespace needs root")
def test_in_a_private_network():
    out = subprocess.run(["unshare", "--mount", "--fork", sys.executable, "-m", "pytest", "-q",
                          "-p", "no:cacheprovider", __file__], env={**os.environ, "VL_PRIVATE_NETWORK": "1"},
                         cwd=Path(__file__).parent, capture_output=True, text=True, timeout=1500)
    sys.stdout.write(out.stdout)
    assert out.returncode == 0, out.stdout[-12000:] + out.stderr[-4000:]


def private_hosts(folder, ca, relay_ip, site_ip):
    hosts = folder / "hosts"
    hosts.write_text(f"127.0.0.1 localhost\n{relay_ip} {RELAY_HOST}\n{site_ip} {' '.join(SITE_HOSTS)}\n")
    bundle = folder / "ca-certificates.crt"
    bundle.write_text(Path(SYSTEM_BUNDLE).read_text() + Path(ca.cert).read_text())
    for source, target in ((hosts, "/etc/hosts"), (bundle, SYSTEM_BUNDLE)):
        subprocess.run(["mount", "--bind", str(source), target], check=True)


def fakes_on_port_443(ca):
    """The relay and the site on port 443 of two loopback addresses that no
    other run holds."""
    relay_cert, site_cert = ca.leaf("relay", [RELAY_HOST]), ca.leaf("site", SITE_HOSTS)
    while True:
        net = f"127.{random.randint(1, 254)}.{random.randint(1, 254)}"
        try:
            relay = FakeRelay(*relay_cert, host=net + ".2", port=443)
        except OSError:
            continue
        try:
            return relay, FakeSite(*site_cert, provider_pages, address=(net + ".3", 443))
        except OSError:
            relay.stop()


@pytest.fixture(scope="module")
def world(desktop_session, tmp_path_factory):
    folder = tmp_path_factory.mktemp("player")
    ca = CertAuthority(folder / "ca")
    relay, site = fakes_on_port_443(ca)
    private_hosts(folder, ca, relay.host, site.address[0])
    for host in SITE_HOSTS:
        relay.joins[host] = site.address
    client = Client(desktop_session, folder, env={"VL_SETTING_OUTBOUND_CA_FILE": ca.cert})
    client.wait_ready()
    yield {"client": client, "relay": relay, "site": site,
           "players": client.home / ".local/share/app.vellomar.music/players"}
    client.proc.kill()
    client.proc.wait()
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    (ARTEFACTS / "player-client.log").write_bytes(client.proc.stderr.read())
    client.stop()
    site.close()
    relay.stop()


def answer(result):
    return result["value"] if result["ok"] else ("error", result["error"])


def invoke(world, cmd, args):
    return answer(world["client"].harness.invoke(cmd, args))


def page_url(path, plan=None, frame=None, host="www.deezer.com"):
    query = {}
    if plan is not None:
        query["plan"] = json.dumps(plan)
    if frame:
        query["frame"] = frame
    return f"https://{host}{path}" + ("?" + urllib.parse.urlencode(query) if query else "")


def wait_beacon(world, ev, path=None, host="www.deezer.com", count=1, timeout=30):
    def found(_):
        got = [b for b in beacons(world["site"], ev, host) if path is None or b["path"].startswith(path)]
        return got if len(got) >= count else None
    return world["site"].wait(found, timeout, f"{count} {ev} beacon(s) of {host}{path or ''}")


def x(world, *args):
    return subprocess.run(args, env=world["client"].env, capture_output=True, text=True, timeout=20).stdout


def windows_titled(world, title):
    ids = []
    for line in x(world, "xwininfo", "-root", "-tree").splitlines():
        if '("vellomar"' in line and f'"{title}"' in x(world, "xprop", "-id", line.split()[0], "_NET_WM_NAME"):
            ids.append(line.split()[0])
    return ids


def size_of(world, wid):
    fields = dict(line.strip().split(": ", 1) for line in x(world, "xwininfo", "-id", wid).splitlines()
                  if ": " in line)
    return int(fields["Width"]), int(fields["Height"])


def screenshot(world, wid, name):
    """The window's pixels as (width, height, rgb bytes); a copy is kept."""
    data = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"], env=world["client"].env, capture_output=True,
                          timeout=30, check=True).stdout
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    (ARTEFACTS / name).write_bytes(data)
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6" and parts[3] == b"255"
    return int(parts[1]), int(parts[2]), parts[4]


def pixel(shot, px, py):
    width, _, rgb = shot
    i = (py * width + px) * 3
    return tuple(rgb[i:i + 3])


@inside
def test_guest_player_direct_and_placed(world):
    relay, players = world["relay"], world["players"]
    assert invoke(world, "music_transport", {"session": ""}) is None
    assert invoke(world, "music_panel", {"action": "open", "link": "https://www.deezer.com/guest",
                                         "bounds": [10, 20, 400, 300]}) is None
    load = wait_beacon(world, "load", "/guest")[-1]
    assert (load["w"], load["h"], load["vis"]) == ("400", "300", "visible")
    assert not [r for r in relay.records if r["event"] == "head"]
    assert not (players / "guest").exists()

    # The player lies over the main window's page at (10, 20), 400 x 300.
    main = windows_titled(world, "Vellomar")[0]
    shot = screenshot(world, main, "player-over-main.ppm")
    magenta = (255, 0, 255)
    assert pixel(shot, 12, 22) == magenta and pixel(shot, 407, 317) == magenta
    assert pixel(shot, 8, 22) != magenta and pixel(shot, 12, 18) != magenta and pixel(shot, 412, 317) != magenta

    # Hidden, then shown again at new bounds: the same page, not loaded again.
    assert invoke(world, "music_panel", {"action": "hide"}) is None
    wait_beacon(world, "visibility", "/guest")
    assert beacons(world["site"], "visibility")[-1]["vis"] == "hidden"
    assert invoke(world, "music_panel", {"action": "bounds", "bounds": [0, 0, 200, 100]}) is None
    wait_beacon(world, "visibility", "/guest", count=2)
    assert beacons(world["site"], "visibility")[-1]["vis"] == "visible"
    assert len(beacons(world["site"], "load")) == 1
    assert invoke(world, "music_panel", {"action": "close"}) is None


@inside
def test_streaming_player_keeps_its_folder(world):
    relay, players = world["relay"], world["players"]
    assert invoke(world, "music_transport", {"session": TOKEN, "profile": "abc"}) is None
    link = page_url("/kept", {"cookie": True})
    bounds = [0, 0, 300, 200]
    assert invoke(world, "music_panel", {"action": "open", "link": link, "bounds": bounds}) is None
    first = wait_beacon(world, "done", "/kept")[-1]
    assert "kept=1" in first["cookie"]
    assert relay.opened_for("www.deezer.com")
    assert (players / ABC_FOLDER / "frankfurt" / "deezer.com").is_dir()

    # Closed and opened again: the cookie came back from the folder.
    assert invoke(world, "music_panel", {"action": "close"}) is None
    assert invoke(world, "music_panel", {"action": "open", "link": link, "bounds": bounds}) is None
    again = wait_beacon(world, "load", "/kept", count=2)[-1]
    assert "kept=1" in again["cookie"]

    # Streaming off: the direct folder, without the relay and without that cookie.
    assert invoke(world, "music_transport", {"session": "", "profile": "abc"}) is None
    assert invoke(world, "music_panel", {"action": "open", "link": link, "bounds": bounds}) is None
    direct = wait_beacon(world, "load", "/kept", count=3)[-1]
    assert "kept=1" not in direct["cookie"]
    assert (players / ABC_FOLDER / "direct" / "deezer.com").is_dir()
    assert invoke(world, "music_panel", {"action": "close"}) is None


REFUSED = ["https://soundcloud.com/x", "about:blank", "data:text/html,<title>data</title>", "blob",
           "http://www.deezer.com/plain", "https://api.deezer.com/x", "https://a.www.deezer.com/x",
           "https://deezer.com./x", "https://127.0.0.3/x", "https://user@www.deezer.com/x",
           "https://www.deezer.com:8443/x"]


@inside
def test_player_navigation_and_new_windows(world):
    site = world["site"]
    start = len(site.hits())
    assert invoke(world, "music_transport", {"session": ""}) is None
    plan = {"go": REFUSED, "last": "https://account.deezer.com/in"}
    link = page_url("/nav", plan, frame="https://w.soundcloud.com/frame")
    assert invoke(world, "music_panel", {"action": "open", "link": link, "bounds": [0, 0, 300, 200]}) is None

    # The frame of the other platform loads; the page itself stays through every refused target.
    wait_beacon(world, "load", "/frame", host="w.soundcloud.com")
    survived = wait_beacon(world, "survived", "/nav", timeout=60)[-1]
    assert survived["title"] == "www.deezer.com/nav"
    stayed = beacons(site, "stayed", since=start)
    assert all(b["path"].startswith("/nav") for b in stayed)
    assert {"blob" if b["target"].startswith("blob:") else b["target"] for b in stayed} == set(REFUSED)
    wait_beacon(world, "load", "/in", host="account.deezer.com")
    loads = [(b["host"], b["path"].split("?")[0]) for b in beacons(site, "load", since=start)]
    assert set(loads) == {("www.deezer.com", "/nav"), ("w.soundcloud.com", "/frame"),
                          ("account.deezer.com", "/in")}, loads

    # window.open and a target=_blank link open nothing anywhere.
    windows = len(windows_titled(world, "Vellomar"))
    assert invoke(world, "music_panel", {"action": "open", "link": page_url("/popups", {"popups": True}),
                                         "bounds": [0, 0, 300, 200]}) is None
    wait_beacon(world, "done", "/popups")
    assert not [h for h in site.hits() if h.path in ("/popped", "/blank")]
    assert len(windows_titled(world, "Vellomar")) == windows
    assert invoke(world, "music_panel", {"action": "close"}) is None


@inside
def test_provider_windows(world):
    client, site = world["client"], world["site"]
    title = "Vellomar · music.apple.com"
    assert invoke(world, "provider_window", {"link": " HTTPS://Music.Apple.com:443/search?term=a b "}) is None
    site.wait(lambda log: [h for h in log if h.host == "music.apple.com" and h.path == "/search?term=a%20b"])
    [wid] = windows_titled(world, title)
    assert size_of(world, wid) == (1080, 740)

    # A second link reuses the window.
    assert invoke(world, "provider_window", {"link": "https://music.apple.com/search?term=c"}) is None
    site.wait(lambda log: [h for h in log if h.host == "music.apple.com" and h.path == "/search?term=c"])
    assert windows_titled(world, title) == [wid]

    for link, error in (("http://music.apple.com/", "Неизвестная площадка"),
                        ("music.apple.com/search", "Некорректная ссылка"),
                        ("https://x.bandcamp.com/", "Неизвестная площадка")):
        assert invoke(world, "provider_window", {"link": link}) == ("error", error), link

    # The Bandcamp window follows artist subdomains and nothing else.
    link = page_url("/start", {"go": ["https://vk.com/x"], "last": "https://x.bandcamp.com/artist"},
                    host="bandcamp.com")
    assert invoke(world, "provider_window", {"link": link}) is None
    wait_beacon(world, "survived", "/start", host="bandcamp.com")
    assert {b["target"] for b in beacons(site, "stayed", "bandcamp.com")} == {"https://vk.com/x"}
    wait_beacon(world, "load", "/artist", host="x.bandcamp.com")
    assert not beacons(site, host="vk.com")

    # Closing a window ends nothing else; the next call makes it again at its first size.
    close_request(client, wid)
    wait_for(lambda: not windows_titled(world, title), what="the window to close")
    assert invoke(world, "provider_window", {"link": "https://music.apple.com/search?term=d"}) is None
    site.wait(lambda log: [h for h in log if h.host == "music.apple.com" and h.path == "/search?term=d"])
    [again] = windows_titled(world, title)
    assert size_of(world, again) == (1080, 740) and client.proc.poll() is None
