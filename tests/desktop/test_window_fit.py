"""The main window on a 1400 x 900 screen, smaller than the window's own size:
it fits the work area, its first frame on the screen is the page, and closing
it to the tray never loses it, with a tray host on the bus or without one."""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import ARTEFACTS, SLACK, XWATCH, wait_for

SCREEN = "1400x900x24"
# Panels started before the window manager takes one in.
PANEL_TRIES = 5


def run(client, *args):
    return subprocess.run(list(args), env=client.env, capture_output=True, text=True, timeout=10).stdout


def managed(client):
    """The ids of the windows the window manager lists as its clients."""
    listed = run(client, "xprop", "-root", "_NET_CLIENT_LIST").partition("#")[2]
    return {int(w, 16) for w in listed.replace(",", " ").split()}


def start_panel(client):
    """A window along the bottom edge that the window manager has taken in: its
    process and its id. A window mapped while the window manager is still
    starting can be missed for good (left unmanaged, its strut counts for
    nothing), so a panel not taken in is replaced by a new one."""
    for _ in range(PANEL_TRIES):
        panel = subprocess.Popen(["xmessage", "-geometry", "1400x60+0+840", "panel"], env=client.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        panel_id = wait_for(lambda: next((l.split()[0] for l in run(client, "xwininfo", "-root", "-tree").splitlines()
                                          if '"xmessage"' in l), None), what="panel")
        try:
            wait_for(lambda: int(panel_id, 16) in managed(client), timeout=5, what="the panel taken in")
            return panel, panel_id
        except AssertionError:
            panel.terminate()
            panel.wait(timeout=10)
            wait_for(lambda: panel_id not in run(client, "xwininfo", "-root", "-tree"), what="the panel gone")
    raise AssertionError(f"the window manager took in none of {PANEL_TRIES} panels")


def wm_state(client):
    """"Normal", "Iconic", or None for a withdrawn (hidden) window."""
    out = run(client, "xprop", "-id", client.window_id(), "WM_STATE")
    for state in ("Normal", "Iconic"):
        if f"window state: {state}" in out:
            return state
    return None


def inside(win, area):
    x, y = int(win["Absolute upper-left X"]), int(win["Absolute upper-left Y"])
    w, h = int(win["Width"]), int(win["Height"])
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


@pytest.fixture
def window_manager(desktop_session):
    started = []

    def start(client):
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=client.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        started.append(wm)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(client, "xprop", "-root",
                                                                 "_NET_SUPPORTING_WM_CHECK"),
                 what="window manager")
        return wm

    yield start
    for wm in started:
        wm.terminate()
        wm.wait(timeout=10)


def signed_in_with_tray(client):
    """The page's state after a sign-in with the pref "tray" on."""
    client.harness.invoke("update_tray", {"title": "", "active": False, "liked": False, "logged": True,
                                          "hide": True})


def test_window_fits_screen_and_work_area(start_client, window_manager):
    client = start_client()
    client.wait_ready()
    win = client.placed_window()
    assert (win["Width"], win["Height"]) == ("1400", "890")
    assert inside(win, (0, 0, 1400, 900))
    client.stop()

    # A panel along the bottom edge takes 60 px off the work area.
    window_manager(client)
    panel, panel_id = start_panel(client)
    try:
        # A strut set while the window manager is still taking the panel in can
        # be stored without the work area following, and setting the same value
        # again is then ignored as no change. So each look sets a strut that
        # differs from the last in its bottom end only: any of them takes the
        # same 60 px, so whichever the window manager has seen last, the work
        # area it gives is the one looked for.
        looks = iter(range(1 << 30))

        def work_area_follows():
            end_x = 1399 - next(looks) % 2
            run(client, "xprop", "-id", panel_id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
                "_NET_WM_STRUT_PARTIAL", f"0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0, {end_x}")
            return "0, 0, 1400, 840" in run(client, "xprop", "-root", "_NET_WORKAREA")

        wait_for(work_area_follows, step=0.2, what="work area")
        again = start_client()
        again.wait_ready()
        win = again.placed_window()
        assert (win["Width"], win["Height"]) == ("1400", "840")
        assert inside(win, (0, 0, 1400, 840))
    finally:
        panel.terminate()
        panel.wait(timeout=10)


def test_first_frame_shows_the_page(start_client, desktop_session, tmp_path):
    """The shipped interface comes onto the screen with its page drawn. Whether
    the very first frame there is already the page depends on how busy the
    machine is; bench/desktop_start.py counts that over many starts."""
    first = tmp_path / "first.ppm"
    env = {**os.environ, **desktop_session}
    # The window's own limit for a page that never tells of its paint is lengthened:
    # on a machine busy enough to reach it the window would come up by the limit,
    # which is not what this test looks at.
    limit_s = int(20 * SLACK)
    watch = subprocess.Popen([str(XWATCH), "watch", "Vellomar", str(limit_s + 30), str(first)], env=env,
                             stdout=subprocess.PIPE, text=True)
    try:
        assert watch.stdout.readline().startswith("ready")
        client = start_client(env={"VL_SETTING_UI_ASSETS_DIR": "",
                                   "VL_SETTING_FIRST_SHOW_LIMIT_MS": str(limit_s * 1000)})
        lines = [line.split() for line in watch.stdout]
        assert watch.wait(timeout=10) == 0, lines
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()
        watch.stdout.close()
    kinds = [kind for kind, *rest in lines]
    assert kinds[0] == "map" and kinds[-1] == "paint", lines
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    shutil.copy(first, ARTEFACTS / "main-window-first-frame.ppm")
    assert client.proc.poll() is None


def test_close_without_tray_host_minimises(start_client, window_manager, tray_host):
    client = start_client()
    client.wait_ready()
    window_manager(client)
    wait_for(lambda: wm_state(client) == "Normal", what="managed window")
    signed_in_with_tray(client)

    # Both roads: the window manager's close and the page's own hide.
    for step in ({"kind": "window", "op": "close"}, {"kind": "window", "op": "hide"}):
        client.harness.run(step)
        wait_for(lambda: wm_state(client) == "Iconic", what=f"window minimised by {step['op']}")
        assert client.proc.poll() is None
        # Back from the desktop, as a task bar does it.
        run(client, "xdotool", "windowactivate", str(int(client.window_id(), 16)))
        wait_for(lambda: wm_state(client) == "Normal", what="window back from the desktop")

    # With a host on the bus the window hides to the tray; when the host leaves,
    # the hidden window comes back minimised.
    host = tray_host(client)
    client.harness.run({"kind": "window", "op": "close"})
    wait_for(lambda: client.window().get("Map State") == "IsUnMapped" and wm_state(client) is None,
             what="window hidden to the tray")
    host.terminate()
    host.wait(timeout=10)
    wait_for(lambda: wm_state(client) == "Iconic", what="hidden window given back when the host left")


def test_close_with_tray_host_hides_and_tray_brings_back(start_client, window_manager, tray_host):
    client = start_client()
    client.wait_ready()
    window_manager(client)
    host = tray_host(client)
    wait_for(lambda: wm_state(client) == "Normal", what="managed window")
    signed_in_with_tray(client)

    client.harness.run({"kind": "window", "op": "close"})
    wait_for(lambda: client.window().get("Map State") == "IsUnMapped" and wm_state(client) is None,
             what="window hidden to the tray")
    assert client.proc.poll() is None
    client.gdbus("--dest", client.tray_name, "--object-path", "/StatusNotifierItem", "--method",
                 "org.kde.StatusNotifierItem.Activate", "--", "0", "0")
    wait_for(lambda: wm_state(client) == "Normal" and client.window().get("Map State") == "IsViewable",
             what="window shown by the tray icon")


# A window of another program over the whole screen.
COVER = """import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="cover")
w.fullscreen()
w.show()
print("shown", flush=True)
Gtk.main()
"""


def test_page_told_when_nobody_can_see_its_window(start_client, window_manager, tray_host):
    """Minimised, hidden to the tray or covered by another window, the window's
    page hears that nobody sees it, and hears it again when the window is back."""
    client = start_client()
    client.wait_ready()
    window_manager(client)
    tray_host(client)
    wait_for(lambda: wm_state(client) == "Normal", what="managed window")
    client.placed_window()

    def told(seen, what):
        client.harness.wait(lambda: (client.harness.events_of("window-visible") or [None])[-1] is seen,
                            what=f"the page told of its window {what}")

    client.harness.run({"kind": "window", "op": "minimize"})
    told(False, "minimised")
    run(client, "xdotool", "windowactivate", str(int(client.window_id(), 16)))
    told(True, "back from the desktop")

    client.harness.run({"kind": "window", "op": "hide"})
    told(False, "hidden to the tray")
    client.gdbus("--dest", client.tray_name, "--object-path", "/StatusNotifierItem", "--method",
                 "org.kde.StatusNotifierItem.Activate", "--", "0", "0")
    told(True, "shown by the tray icon")

    cover = subprocess.Popen([sys.executable, "-c", COVER], env=client.env, stdout=subprocess.PIPE, text=True)
    try:
        assert cover.stdout.readline().strip() == "shown"
        told(False, "covered")
    finally:
        cover.terminate()
        cover.wait(timeout=10)
        cover.stdout.close()
    told(True, "uncovered")
