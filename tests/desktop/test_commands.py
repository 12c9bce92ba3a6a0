"""The command bridge as the page sees it: every command with its answers
and refusals, the events, and what pages of other origins cannot do."""
import configparser
import subprocess
import http.client
import json
import re
import struct
import wave
import io
import pathlib

from conftest import wait_for

ROOT = pathlib.Path(__file__).resolve().parents[2]
CATALOG = re.compile(r"^http://127\.0\.0\.1:\d+/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def now_playing(catalog):
    host, _, rest = catalog[len("http://"):].partition("/")
    conn = http.client.HTTPConnection(*host.split(":"), timeout=5)
    conn.request("GET", "/" + rest + "/now")
    body = conn.getresponse().read()
    conn.close()
    return body


def answer(result):
    return result["value"] if result["ok"] else ("error", result["error"])


def test_command_table(start_client, tmp_path):
    client = start_client()
    client.wait_ready()
    h = client.harness

    first = answer(h.invoke("endpoints"))
    assert list(first) == ["api", "catalog"]
    assert first["api"] == "https://api.vellomar.app"
    assert CATALOG.match(first["catalog"])
    assert answer(h.invoke("endpoints", {"extra": 1})) == first

    cases = [
        ("Proxy", {}, ("error", "Command Proxy not found")),
        ("proxy", {}, ("error", "invalid args `address` for command `proxy`: command proxy missing required key address")),
        ("proxy", {"address": "System"}, ("error", "Проверьте адрес")),
        ("proxy", {"address": "socks5://h:1080"}, ("error", "Нужен адрес HTTP или HTTPS без пароля")),
        ("proxy", {"address": " http://h:3128/p "}, None),
        ("proxy", {"address": "\ud800"},
         ("error", "invalid args `address` for command `proxy`: invalid unicode code point")),
        ("proxy", {"address": ""}, None),
        ("update_tray", {"title": "", "active": 1, "liked": False, "logged": False, "hide": False},
         ("error", "invalid args `active` for command `update_tray`: invalid type: integer `1`, expected a boolean")),
        ("overlay", {"width": 300, "height": 58, "position": 300, "enabled": True},
         ("error", "invalid args `position` for command `overlay`: invalid value: integer `300`, expected u8")),
        ("overlay", {"width": -5, "height": 58, "position": 2, "enabled": True},
         ("error", "invalid args `width` for command `overlay`: invalid value: integer `-5`, expected a number "
                   "from 1 to 16384")),
        ("overlay", {"width": 300, "height": 58, "position": 2, "enabled": False}, None),
        ("music_transport", {"session": "", "profile": 5},
         ("error", "invalid args `profile` for command `music_transport`: invalid type: integer `5`, expected a string")),
        ("music_transport", {"session": "", "profile": None}, None),
        ("music_transport", {"session": "ab" * 23 + "ag", "profile": "abc"}, ("error", "Войдите в Vellomar")),
        ("music_transport", {"session": "AB" * 24, "profile": "abc"}, None),
        ("music_panel", {"action": "bounds", "bounds": [1, 2, 3]},
         ("error", "invalid args `bounds` for command `music_panel`: invalid length 3, expected an array of length 4")),
        ("music_panel", {"action": "hide"}, None),
        ("music_panel", {"action": "open"}, ("error", "Нет размера")),
        ("music_panel", {"action": "show", "bounds": [0, 0, 10, 10]}, ("error", "Неизвестная команда")),
        ("music_panel", {"action": "bounds", "bounds": [0, 0, 0, 10]}, ("error", "Размер окна")),
        ("provider_window", {"link": "not a url"}, ("error", "Некорректная ссылка")),
        ("provider_window", {"link": "https://www.deezer.com:8443/"}, ("error", "Неизвестная площадка")),
        ("external", {"link": "not a url"}, ("error", "Некорректная ссылка")),
        ("external", {"link": "http://www.deezer.com/"}, ("error", "Неизвестный сервис")),
        ("provider_window", {"link": "https://www.music.yandex.ru/"}, ("error", "Неизвестная площадка")),
        ("provider_window", {"link": "https://music.yandex.ru/search?text=a"}, None),
        ("provider_window", {"link": "HTTPS://MUSIC.YANDEX.RU:443/search?text=b"}, None),
        ("focus_window", {}, None),
        ("install_update", {}, ("error", "invalid args `url` for command `install_update`: command install_update "
                                          "missing required key url")),
        ("install_update", {"url": "http://vellomar.app/x"}, ("error", "Недопустимый адрес обновления")),
        ("discord_presence", {"enabled": True, "title": "T", "artist": "A", "art": "", "playing": True,
                              "showArt": True, "showTime": True, "elapsed": 0, "duration": 100}, False),
    ]
    for cmd, args, want in cases:
        assert answer(h.invoke(cmd, args)) == want, (cmd, args)

    # One window per provider host, sized by the command, never a second one.
    titles = subprocess.run(["xwininfo", "-root", "-tree"], env=client.env, capture_output=True, text=True).stdout
    site = [l for l in titles.splitlines() if '"Vellomar · music.yandex.ru"' in l]
    assert len(site) == 1 and "1080x740" in site[0]

    assert now_playing(first["catalog"]) == b"null"
    for title in ("t", "Трек"):
        assert answer(h.invoke("playing", {"title": title, "artist": "a", "compact": False, "hide": True})) is None
    assert json.loads(now_playing(first["catalog"])) == ["Трек", "a", False, True]


def test_tray_follows_the_page(start_client, tray_host):
    client = start_client()
    client.wait_ready()
    tray_host(client)
    h = client.harness
    title = "Ж" * 200 + "_"
    assert answer(h.invoke("update_tray", {"title": title, "active": False, "liked": True, "logged": True,
                                           "hide": True})) is None
    from test_window_and_tray import layout_items
    items = {label: (i, enabled) for i, label, enabled in layout_items(client)}
    assert items["Ж" * 105] == (items["Ж" * 105][0], False)
    assert items["Продолжить"][1] and items["Убрать из любимых"][1] and items["Предыдущий трек"][1]
    tooltip = client.gdbus("--dest", client.tray_name, "--object-path", "/StatusNotifierItem", "--method",
                           "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip")
    assert "'" + "Ж" * 105 + "'" in tooltip

    client.gdbus("--dest", client.tray_name, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
                 "--", str(items["Предыдущий трек"][0]), "clicked", "<0>", "0")
    h.wait(lambda: h.events_of("tray-action"), what="tray-action")
    assert h.events_of("tray-action") == ["previous"]

    # Signed in with the tray preference on: closing hides, the process stays.
    h.steps["main"].put({"kind": "window", "op": "close", "id": -1})
    wait_for(lambda: "IsUnMapped" in client.window().get("Map State", ""), what="hidden on close")
    assert client.proc.poll() is None
    # Only a primary click brings it back; the other clicks leave it hidden.
    for method in ("ContextMenu", "SecondaryActivate"):
        client.gdbus("--dest", client.tray_name, "--object-path", "/StatusNotifierItem", "--method",
                     f"org.kde.StatusNotifierItem.{method}", "--", "0", "0")
    assert answer(h.invoke("endpoints"))  # both calls have been handled by now
    assert "IsUnMapped" in client.window().get("Map State", "")
    client.gdbus("--dest", client.tray_name, "--object-path", "/StatusNotifierItem", "--method",
                 "org.kde.StatusNotifierItem.Activate", "--", "0", "0")
    wait_for(lambda: client.window().get("Map State") == "IsViewable", what="shown by a primary click")
    assert answer(h.invoke("update_tray", {"title": "", "active": False, "liked": False, "logged": False,
                                           "hide": True})) is None


def test_login_links_arrive_as_data(start_client):
    client = start_client()
    client.wait_ready()
    link = 'vellomar://login?id=");alert(1)//&code=</script>\'`${x}'
    second = client.start_again([link])
    assert second.wait(timeout=15) == 0
    client.harness.wait(lambda: client.harness.events_of("login-return"), what="login-return")
    assert client.harness.events_of("login-return") == [link]
    second.stdout.close()
    second.stderr.close()


def fake_browser(tmp_path):
    """A home folder whose default https handler appends each link it is given
    to a file; returns the home and that file."""
    home = tmp_path / "home"
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True)
    record = tmp_path / "opened"
    browser = tmp_path / "browser.sh"
    browser.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
    browser.chmod(0o755)
    (apps / "fakebrowser.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=Fake\nExec={browser} %u\nMimeType=x-scheme-handler/https;\n")
    (home / ".config").mkdir(parents=True)
    (home / ".config/mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/https=fakebrowser.desktop\ntext/plain=keep.desktop\n")
    return home, record


def test_register_login_and_external(start_client, tmp_path):
    home, record = fake_browser(tmp_path)
    apps = home / ".local/share/applications"
    client = start_client(home=home)
    client.wait_ready()
    h = client.harness

    for _ in range(2):
        assert answer(h.invoke("register_login")) is None
    entry = (apps / "app.vellomar.music-url.desktop").read_text()
    assert f'Exec="{client.program}" %u' in entry and "MimeType=x-scheme-handler/vellomar;" in entry
    mime = configparser.ConfigParser(interpolation=None)
    mime.optionxform = str
    mime.read(home / ".config/mimeapps.list")
    assert mime["Default Applications"]["x-scheme-handler/vellomar"] == "app.vellomar.music-url.desktop"
    assert mime["Default Applications"]["text/plain"] == "keep.desktop"
    icon = home / ".local/share/icons/hicolor/128x128/apps/app.vellomar.music.png"
    assert icon.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    assert answer(h.invoke("external", {"link": "HTTPS://Artist.Bandcamp.com:443/album/x"})) is None
    wait_for(lambda: record.exists(), what="browser start")
    assert record.read_text() == "https://artist.bandcamp.com/album/x\n"

    # The desktop opens a sign-in link with the registered entry: a second
    # start that hands it to this client.
    link = "vellomar://login?id=" + "a" * 48 + "&code=12345678"
    opened = subprocess.run(["gio", "open", link], env=client.env, capture_output=True, timeout=20)
    assert opened.returncode == 0, opened.stderr
    h.wait(lambda: h.events_of("login-return"), what="login-return from the desktop")
    assert h.events_of("login-return") == [link]


def test_start_at_log_on(start_client, tmp_path):
    client = start_client()
    client.wait_ready()
    h = client.harness
    entry = client.home / ".config/autostart/app.vellomar.music.desktop"
    assert answer(h.run({"kind": "autostart", "op": "isEnabled"})) is False
    assert answer(h.run({"kind": "autostart", "op": "enable"})) is None
    assert f'Exec="{client.program}"\n' in entry.read_text()
    assert answer(h.run({"kind": "autostart", "op": "isEnabled"})) is True
    assert answer(h.run({"kind": "autostart", "op": "disable"})) is None
    assert not entry.exists()
    assert answer(h.run({"kind": "autostart", "op": "isEnabled"})) is False


def test_other_origins_reach_no_command(start_client):
    client = start_client()
    client.wait_ready()
    h = client.harness
    catalog = answer(h.invoke("endpoints"))["catalog"]
    silence = io.BytesIO()
    with wave.open(silence, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\0" * 8000)
    h.files["/a.wav"] = ("audio/wav", silence.getvalue())
    h.files["/x.js"] = ("text/javascript", b"window.foreignRan = 1;")
    assert answer(h.run({"kind": "script", "src": f"http://127.0.0.1:{h.port}/x.js"})) == "blocked"
    # The asset table serves what it holds, with its type, and nothing else.
    assert answer(h.run({"kind": "fetch", "url": "/probe.css"})) == "200 text/css"
    assert answer(h.run({"kind": "fetch", "url": "/missing.js"})) == "failed"
    assert answer(h.run({"kind": "audio", "src": f"http://127.0.0.1:{h.port}/a.wav"})) == "loaded"
    assert any("script-src" in e or "default-src" in e for e in h.events_of("csp"))

    # A page of another origin in the main window: no host object, and a forged
    # request gets no answer and changes nothing.
    h.files["/foreign.html"] = ("text/html", f"""<!doctype html><script>
      const report = (v) => fetch('http://127.0.0.1:{h.port}/ready', {{method: 'POST', body: JSON.stringify(v)}});
      let answered = false;
      document.addEventListener('vellomar:reply', () => {{ answered = true; }});
      document.dispatchEvent(new CustomEvent('vellomar:invoke', {{detail: JSON.stringify({{id: 1, kind: 'invoke',
        name: 'playing', args: {{title: 'x', artist: 'y', compact: false, hide: false}}}})}}));
      setTimeout(() => report({{label: 'foreign', host: typeof window.__VELLOMAR_HOST__,
        handlers: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vellomar),
        answered}}), 1500);
    </script>""".encode())
    h.run({"kind": "navigate", "href": f"http://127.0.0.1:{h.port}/foreign.html"})
    report = h.wait(lambda: next((r for r in h.ready if r["label"] == "foreign"), None), what="foreign page")
    assert report == {"label": "foreign", "host": "undefined", "handlers": "undefined", "answered": False}
    assert now_playing(catalog) == b"null"


def interface_addresses():
    """Every address form of the outside services that the interface hands to
    the shell, as the interface's own modules build them."""
    tool = ROOT / "web" / "tools" / "service_addresses.mjs"
    out = subprocess.run(["node", str(tool)], cwd=ROOT / "web", capture_output=True, text=True, timeout=180, check=True)
    return json.loads(out.stdout)


def test_the_shell_admits_every_address_the_interface_builds(start_client, tmp_path):
    addresses = interface_addresses()
    assert {a["command"] for a in addresses} == {"external", "provider_window", "music_panel", "frame"}
    home, record = fake_browser(tmp_path)
    client = start_client(home=home)
    client.wait_ready()
    h = client.harness

    refused = []
    external = [a["link"] for a in addresses if a["command"] == "external"]
    for a in addresses:
        if a["command"] == "external":
            result = answer(h.invoke("external", {"link": a["link"]}))
        elif a["command"] == "provider_window":
            result = answer(h.invoke("provider_window", {"link": a["link"]}))
        elif a["command"] == "music_panel":
            result = answer(h.invoke("music_panel", {"action": "open", "link": a["link"], "bounds": [0, 0, 320, 240]}))
            answer(h.invoke("music_panel", {"action": "close"}))
        else:
            continue
        if result is not None:
            refused.append((a["command"], a["link"], result))
    assert refused == []
    wait_for(lambda: record.exists() and len(record.read_text().splitlines()) == len(external), what="every link in the browser")
    assert sorted(record.read_text().splitlines()) == sorted(external)

    policy = answer(h.run({"kind": "policy", "url": "/index.html"}))
    frames = next(d for d in policy.split(";") if d.strip().startswith("frame-src")).split()[1:]
    assert sorted(frames) == sorted({a["link"] for a in addresses if a["command"] == "frame"})
