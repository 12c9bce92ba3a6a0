"""A library change made just before the client ends is on the device at the
next start: a guest's like from the tray followed at once by the tray's exit, a
close of the window that ends the client, or the end of the session."""
import json
import os
import signal

import pytest
from gi.repository import Gio, GLib

from conftest import wait_for
from test_window_and_tray import layout_items
from web_page import DIST, driver_steps, interface_with_driver
from x11_close import Closer

GUEST = "Гость"
# A library this large writes its local copy a frame after the change.
TRACKS = 600


def track(i):
    return {"ID": "vl:" + format(i + 1, "024x"), "Title": f"Song {i}", "Artist": f"Band {i % 30}", "Album": ""}


def seeded_library():
    tracks = [track(i) for i in range(TRACKS)]
    return {"Revision": 0, "Artists": ["Band 1"], "Likes": [t["ID"] for t in tracks[1:200]], "Albums": [],
            "Tracks": tracks, "Lists": [], "Privacy": {}}


class TrayBus:
    """The tray menu reached over the client's session bus from this process, so
    that a like and what follows it leave here a moment apart."""

    def __init__(self, client):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(client.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)
        self.name = client.tray_name
        self.ids = {label: i for i, label, _ in layout_items(client)}

    def click(self, *labels):
        """Clicks the items in one message; the client may end before it answers."""
        events = [(self.ids[label], "clicked", GLib.Variant("i", 0), 0) for label in labels]
        try:
            self.bus.call_sync(self.name, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                               GLib.Variant("(a(isvu))", (events,)), None, Gio.DBusCallFlags.NONE, 10_000, None)
        except GLib.Error:
            pass

    def close(self):
        self.bus.close_sync(None)


def start_guest(start_client, tmp_path, first):
    """The client showing the interface to a guest whose device holds the seeded
    library (on the first start) and whose last queue holds its first track."""
    catalog = tmp_path / "catalog"
    catalog.mkdir(exist_ok=True)
    client = start_client(env={"VELLOMAR_LOCAL": "1", "VELLOMAR_CATALOG": str(catalog)}, home=tmp_path / "home")
    client.wait_ready()
    step = driver_steps(client)
    wait_for(lambda: step("shown", text="С возвращением!"), timeout=30, what="the sign-in page")
    if first:
        # Closing the window ends the client; nothing is fetched or played.
        prefs = {"started": True, "tray": False, "onlineMeta": False, "preload": False, "restore": 2,
                 "lastQueue": [track(0)]}
        step("storage", key="settings:" + GUEST, value=json.dumps(prefs))
        step("storage", key="library:" + GUEST, value=json.dumps(seeded_library()))
    step("press", name="Продолжить как гость")
    wait_for(lambda: step("shown", text="Релизы"), what="home")
    return client, step


def stored_likes(step):
    return json.loads(step("storage", key="library:" + GUEST))["Likes"]


def liked_at_next_start(start_client, tmp_path):
    _, step = start_guest(start_client, tmp_path, first=False)
    return track(0)["ID"] in stored_likes(step)


@pytest.fixture
def liking_guest(start_client, tray_host, tmp_path):
    """A guest with the window hidden in the tray, ready to like the current
    track from there; yields the client and the tray, whose "В любимые" the
    page has enabled. A hidden page draws no frame, so a large library's copy
    waits longest."""
    interface_with_driver(tmp_path / "probe")
    client, step = start_guest(start_client, tmp_path, first=True)
    tray_host(client)
    assert track(0)["ID"] not in stored_likes(step)
    wait_for(lambda: ("В любимые", True) in [(label, on) for _, label, on in layout_items(client)],
             what="the tray's like enabled")
    step("window", op="hide")
    wait_for(lambda: "IsUnMapped" in client.window().get("Map State", ""), what="the hidden window")
    # Once the page knows, going out of sight no longer writes what waits.
    wait_for(lambda: step("hidden"), what="the page told it is hidden")
    tray = TrayBus(client)
    yield client, tray
    tray.close()


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_a_like_then_the_trays_exit(liking_guest, start_client, tmp_path):
    client, tray = liking_guest
    tray.click("В любимые", "Выйти")
    assert client.wait_exit() == 0
    assert liked_at_next_start(start_client, tmp_path)


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_a_like_then_a_close_that_quits(liking_guest, start_client, tmp_path):
    client, tray = liking_guest
    wid = client.window_id()
    closer = Closer(client)
    tray.click("В любимые")
    closer.close_request(wid)
    closer.close()
    assert client.wait_exit() == 0
    assert liked_at_next_start(start_client, tmp_path)


@pytest.mark.skipif(not DIST.exists(), reason="the web interface is not built")
def test_a_like_then_the_session_ends(liking_guest, start_client, tmp_path):
    client, tray = liking_guest
    tray.click("В любимые")
    os.kill(client.proc.pid, signal.SIGTERM)
    assert client.wait_exit() == 0
    assert liked_at_next_start(start_client, tmp_path)
