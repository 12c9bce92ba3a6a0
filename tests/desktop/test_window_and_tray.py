"""The windowed client: its window with the embedded page, the tray item on
the session bus, and the ways it ends."""
import re
import shutil
import subprocess

from conftest import ARTEFACTS, wait_for


def layout_items(client):
    out = client.gdbus("--dest", client.tray_name, "--object-path", "/MenuBar",
                       "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []")
    items = []
    for m in re.finditer(r"<\((\d+), \{([^{}]*)\}, @av \[\]\)>", out):
        props = m.group(2)
        label = re.search(r"'label': <'([^']*)'>", props)
        enabled = "'enabled': <false>" not in props
        separator = "'type': <'separator'>" in props
        items.append((int(m.group(1)), "-" if separator else label.group(1) if label else "", enabled))
    return items


def test_embedded_interface_shows(start_client, tmp_path):
    """The shipped asset table (the built interface, or the placeholder page)."""
    shot = tmp_path / "main.png"
    client = start_client(env={"VL_SETTING_SNAPSHOT_FILE": str(shot), "VL_SETTING_UI_ASSETS_DIR": ""})
    wait_for(lambda: shot.exists() or client.proc.poll() is not None, timeout=30, what="snapshot")
    assert client.proc.poll() is None
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    shutil.copy(shot, ARTEFACTS / "main-window.png")


def test_window_page_tray_and_quit(start_client, tray_host, tmp_path):
    shot = tmp_path / "probe.png"
    client = start_client(env={"VL_SETTING_SNAPSHOT_FILE": str(shot)})
    ready = client.wait_ready()
    tray_host(client)
    assert ready["href"] == "vlui://localhost/index.html"
    assert ready["host"] == "object"

    win = client.placed_window()
    assert (win["Width"], win["Height"]) == ("1440", "890")
    # Centred on the 1920 x 1080 screen.
    assert (win["Absolute upper-left X"], win["Absolute upper-left Y"]) == ("240", "95")
    hints = subprocess.run(["xprop", "-name", "Vellomar", "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS"], env=client.env,
                           capture_output=True, text=True).stdout
    assert "minimum size: 800 by 570" in hints
    assert "_MOTIF_WM_HINTS" in hints and "0x2, 0x0, 0x0" in hints  # no decorations

    wait_for(lambda: shot.exists(), what="snapshot")

    names = client.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                         "--method", "org.freedesktop.DBus.ListNames")
    assert client.tray_name in names
    tooltip = client.gdbus("--dest", client.tray_name, "--object-path", "/StatusNotifierItem", "--method",
                           "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip")
    assert "'Vellomar'" in tooltip
    menu = client.gdbus("--dest", client.tray_name, "--object-path", "/StatusNotifierItem", "--method",
                        "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu")
    assert "/MenuBar" in menu
    items = layout_items(client)
    assert [(label, enabled) for _, label, enabled in items] == [
        ("Vellomar", False), ("Предыдущий трек", False), ("Моя волна", False), ("Следующий трек", False),
        ("В любимые", False), ("-", True), ("Открыть Vellomar", True), ("Выйти", True)]

    # The page's own close button hides nothing before sign-in: the client ends... but first the tray.
    client.harness.run({"kind": "window", "op": "hide"})
    wait_for(lambda: "IsUnMapped" in client.window().get("Map State", ""), what="hidden window")
    client.gdbus("--dest", client.tray_name, "--object-path", "/StatusNotifierItem", "--method",
                 "org.kde.StatusNotifierItem.Activate", "--", "0", "0")
    wait_for(lambda: client.window().get("Map State") == "IsViewable", what="window shown by the tray icon")

    quit_id = next(i for i, label, _ in items if label == "Выйти")
    # The client ends while the call is answered, so its reply may be lost.
    subprocess.run(["gdbus", "call", "--session", "--dest", client.tray_name, "--object-path", "/MenuBar", "--method",
                    "com.canonical.dbusmenu.Event", "--", str(quit_id), "clicked", "<0>", "0"], env=client.env,
                   capture_output=True, timeout=10)
    assert client.wait_exit() == 0


def test_restore_item_and_close_request(start_client):
    client = start_client()
    client.wait_ready()
    items = layout_items(client)
    restore_id = next(i for i, label, _ in items if label == "Открыть Vellomar")
    client.harness.run({"kind": "window", "op": "minimize"})
    client.gdbus("--dest", client.tray_name, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event", "--",
                 str(restore_id), "clicked", "<0>", "0")
    wait_for(lambda: client.window().get("Map State") == "IsViewable", what="restored window")
    # Nobody has entered yet, so closing "main" ends the client.
    client.harness.steps["main"].put({"kind": "window", "op": "close", "id": 0})
    assert client.wait_exit() == 0


def test_a_quit_waits_for_the_page_a_while_at_most(start_client):
    client = start_client()
    client.wait_ready()
    assert client.harness.run({"kind": "holdQuit"})["value"] == "held"
    quit_id = next(i for i, label, _ in layout_items(client) if label == "Выйти")
    subprocess.run(["gdbus", "call", "--session", "--dest", client.tray_name, "--object-path", "/MenuBar", "--method",
                    "com.canonical.dbusmenu.Event", "--", str(quit_id), "clicked", "<0>", "0"], env=client.env,
                   capture_output=True, timeout=10)
    # The page was told and never answers; the client ends all the same.
    assert client.wait_exit() == 0
    assert client.harness.events_of("quit") == [None]


def test_fatal_stops(start_client, desktop_session):
    client = start_client(env={"DISPLAY": ":987"})
    assert client.wait_exit() == 101
    assert client.proc.stderr.read().decode().startswith("Vellomar startup")

    refused = start_client(env={"VELLOMAR_API": "http://localhost:8080"})
    assert refused.wait_exit() == 101
    assert refused.proc.stderr.read().decode() == "Failed to setup app: VELLOMAR_API requires HTTPS\n"
    # No tray item was registered for it.
    names = refused.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                          "--method", "org.freedesktop.DBus.ListNames")
    assert refused.tray_name not in names

    bad = start_client(env={"VELLOMAR_API": "::bad"})
    assert bad.wait_exit() == 101
    assert bad.proc.stderr.read().decode() == "Failed to setup app: relative URL without a base\n"
