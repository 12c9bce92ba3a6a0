"""The overlay window on a 1920 x 1080 screen: where it lands, what kind of
window it is, that it never takes the focus, and that it lives and dies by
the `overlay` command alone."""
import shutil
import subprocess

from conftest import ARTEFACTS, wait_for
from x11_close import close_request

TITLE = "Vellomar · Оверлей"


def answer(result):
    return result["value"] if result["ok"] else ("error", result["error"])


def x(client, *args):
    return subprocess.run(list(args), env=client.env, capture_output=True, text=True, timeout=10).stdout


def overlay_ids(client):
    """Ids of the client's windows titled as the overlay."""
    ids = []
    for line in x(client, "xwininfo", "-root", "-tree").splitlines():
        if '("vellomar" "Vellomar")' not in line:
            continue
        wid = line.split()[0]
        if f'"{TITLE}"' in x(client, "xprop", "-id", wid, "_NET_WM_NAME"):
            ids.append(wid)
    return ids


def main_window_id(client):
    for line in x(client, "xwininfo", "-root", "-tree").splitlines():
        if '"Vellomar": ("vellomar" "Vellomar")' in line:
            return line.split()[0]
    return None


def geometry(client, wid):
    fields = {}
    for line in x(client, "xwininfo", "-id", wid).splitlines():
        key, _, value = line.strip().partition(":")
        fields[key.strip()] = value.strip()
    return fields


def viewable_overlay(client):
    ids = [w for w in overlay_ids(client) if geometry(client, w).get("Map State") == "IsViewable"]
    return ids[0] if len(ids) == 1 else None


def show(h, position, width=340, height=58):
    return answer(h.invoke("overlay", {"width": width, "height": height, "position": position, "enabled": True}))


def test_places_and_window_facts(start_client):
    client = start_client()
    client.wait_ready()
    h = client.harness

    # Nothing open: closing answers null and changes nothing.
    assert answer(h.invoke("overlay", {"width": 340, "height": 58, "position": 2, "enabled": False})) is None
    assert overlay_ids(client) == []

    want = [(16, 16), (790, 16), (1564, 16), (16, 487), (790, 487), (1564, 487), (16, 958), (790, 958), (1564, 958)]
    for position, (px, py) in enumerate(want):
        assert show(h, position) is None
        wid = wait_for(lambda: viewable_overlay(client), what=f"overlay at position {position}")
        g = geometry(client, wid)
        assert (g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Width"], g["Height"]) == \
            (str(px), str(py), "340", "58"), position

    # Past the grid: below the screen, as computed.
    assert show(h, 9) is None
    g = geometry(client, wait_for(lambda: viewable_overlay(client), what="overlay at position 9"))
    assert (g["Absolute upper-left X"], g["Absolute upper-left Y"]) == ("16", str((1080 - 58 - 80) * 3 // 2 + 16))

    # The card's page greets the main page over the channel.
    h.wait(lambda: h.events_of("channel"), what="ready from the overlay")
    assert set(h.events_of("channel")) == {"ready"}

    assert show(h, 2) is None
    wid = wait_for(lambda: viewable_overlay(client), what="overlay")
    g = geometry(client, wid)
    assert g["Depth"] == "32"  # a transparent visual
    props = x(client, "xprop", "-id", wid)
    assert "_NET_WM_STATE_ABOVE" in props and "_NET_WM_STATE_SKIP_TASKBAR" in props
    assert "_NET_WM_STATE_SKIP_PAGER" in props
    assert "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0" in props  # no decorations
    assert "program specified minimum size: 340 by 58" in props
    assert "program specified maximum size: 340 by 58" in props  # not resizable
    assert "_NET_WM_USER_TIME(CARDINAL) = 0" in props  # not focused when mapped

    # Two identical calls leave one window, the second.
    assert show(h, 2) is None
    assert show(h, 2) is None
    second = wait_for(lambda: viewable_overlay(client), what="the second overlay")
    assert second != wid and overlay_ids(client) == [second]

    # Closing it ends only the overlay.
    close_request(client, second)
    wait_for(lambda: overlay_ids(client) == [], what="overlay closed")
    assert client.proc.poll() is None
    assert answer(h.invoke("endpoints"))

    assert show(h, 2) is None
    wait_for(lambda: viewable_overlay(client), what="overlay again")
    assert answer(h.invoke("overlay", {"width": 340, "height": 58, "position": 2, "enabled": False})) is None
    wait_for(lambda: overlay_ids(client) == [], what="overlay removed")


def test_never_takes_the_focus(start_client, tmp_path):
    client = start_client()
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=client.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    try:
        client.wait_ready()
        h = client.harness
        main_id = int(wait_for(lambda: main_window_id(client), what="main window"), 16)
        subprocess.run(["xdotool", "windowactivate", "--sync", str(main_id)], env=client.env, timeout=10, check=True)
        active = wait_for(lambda: x(client, "xdotool", "getactivewindow").strip(), what="an active window")
        assert int(active) == main_id

        assert show(h, 2) is None
        wait_for(lambda: viewable_overlay(client), what="overlay under a window manager")
        h.wait(lambda: h.events_of("channel"), what="the overlay's page")
        assert int(x(client, "xdotool", "getactivewindow").strip()) == main_id

        shot = tmp_path / "overlay.png"
        subprocess.run(["import", "-window", "root", str(shot)], env=client.env, timeout=30, check=True)
        ARTEFACTS.mkdir(parents=True, exist_ok=True)
        shutil.copy(shot, ARTEFACTS / "overlay-over-main.png")
    finally:
        wm.terminate()
        wm.wait(timeout=10)
