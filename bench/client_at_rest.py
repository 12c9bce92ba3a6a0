#!/usr/bin/python3
"""The desktop client at rest: the processor it uses while nothing changes but
the music, beside a bare web view.

Runs on its own X display (Xvfb) with a window manager (openbox) and a tray
host, as a desktop has them, and a session bus. Each round starts both
programs afresh, alternating which goes first:

- the client (the test variant, so the tests' driver can press its buttons;
  its real interface from web/dist, its own server child with a one-track
  catalogue): the sign-in page and home as a guest, each over its first
  seconds (its animated field moving: nobody has touched the page for less
  than the time after which the field comes to rest) and then left alone; the player page while
  the track plays; the window minimised while it plays; the window hidden to
  the tray while it plays;
- the reference, vl_bare_webview (one GTK window, one WebKitGTK view, default
  settings but the client's autoplay policy): a blank page, and a page playing
  the same file from a loopback HTTP server.

Each state's figure is the processor time of every process of the program
(shell, web process, network process, server child) over --seconds, as a share
of one core; medians over the rounds, the load average beside each.

  flock /tmp/vl-bench.lock taskset -c 4-7 bench/client_at_rest.py [--seconds 20] [--rounds 2] [--dist DIR]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from desktop_start import BUILD, DIST, ROOT, Session, cpu_seconds, descendants, kill_tree, median

TESTS = os.path.join(ROOT, "tests", "desktop")
sys.path.insert(0, TESTS)
from conftest import Harness  # noqa: E402  (the desktop tests' loopback harness)
from web_page import interface_with_driver, tone  # noqa: E402

CLIENT = os.path.join(BUILD, "test-bin", "vellomar")
BARE = os.path.join(BUILD, "bench", "vl_bare_webview")
TRACK = "Lumen Harbor - Tidal Lines.wav"
# Time for a change of state to settle (a page's first frames, a window's
# unmapping) before its share is measured.
SETTLE_S = 3
WAIT_S = 90
CLIENT_STATES = ["sign-in page, field moving", "sign-in page, left alone", "home page, field moving",
                 "home page, left alone", "player page, playing", "minimised, playing", "in the tray, playing"]
# In the default power-saving setting (the one measured here) the pages'
# animated fields rest once nobody has moved the pointer or pressed a key for
# this long (fieldIdleMillis in web/src/components/frame_loop.ts); a page's
# first seconds show its field moving.
FIELD_IDLE_S = 15
MOVING_S = 10
BARE_STATES = ["blank page", "playing the file"]
GOALS = {
    "sign-in page, field moving": "goal <= 10 % of a core",
    "sign-in page, left alone": "goal <= 10 % of a core",
    "home page, field moving": "goal <= 10 % of a core",
    "home page, left alone": "goal <= 10 % of a core",
    "player page, playing": "goal <= 5 % of a core",
    "minimised, playing": "goal <= 2x the bare view playing",
    "in the tray, playing": "goal <= 2x the bare view playing",
}

BARE_PLAYER = """<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head><body>
<audio id="a" src="HARNESS/track.wav" autoplay loop></audio>
<script>
const a = document.getElementById("a");
let told = -10;
// Tells the harness the file plays, every ten seconds of it.
a.addEventListener("timeupdate", () => {
  if (a.currentTime - told < 10 && a.currentTime >= told) return;
  told = a.currentTime;
  fetch("HARNESS/event", {method: "POST",
    body: JSON.stringify({event: "bare-playing", payload: a.currentTime, label: "bare"})}).catch(() => {});
});
</script></body></html>
"""


def load():
    return f"load {os.getloadavg()[0]:.1f}"


def share(pids_of, seconds):
    """The share of one core the processes use over `seconds`."""
    before, t = cpu_seconds(pids_of()), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pids_of()) - before) / (time.monotonic() - t)


def environment(session, home, extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("VELLOMAR_", "VL_SETTING_", "XDG_", "DESKTOP_STARTUP", "WEBKIT_"))}
    runtime = tempfile.mkdtemp(prefix="vl-", dir="/tmp")  # a socket's path must stay short
    env.update({"DISPLAY": session.display, "DBUS_SESSION_BUS_ADDRESS": session.bus_address, "HOME": home,
                "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "NO_AT_BRIDGE": "1",
                # No sound device here: GStreamer's null sink keeps the clock as speakers would.
                "GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX"})
    env.update(extra)
    return env, runtime


def until(predicate, what, timeout=WAIT_S):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            sys.exit(f"no {what} within {timeout} s")
        time.sleep(0.2)


class Desk:
    """What a desktop adds to the display: a window manager and a tray host."""

    def __init__(self, session):
        env = dict(os.environ, DISPLAY=session.display, DBUS_SESSION_BUS_ADDRESS=session.bus_address)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True).stdout,
            "window manager")
        self.tray = subprocess.Popen([sys.executable, os.path.join(TESTS, "fake_tray_host.py")], env=env,
                                     stdout=subprocess.PIPE, text=True)
        if self.tray.stdout.readline().strip() != "ready":
            sys.exit("the tray host did not start")

    def close(self):
        for p in (self.tray, self.wm):
            p.terminate()
            p.wait(timeout=10)
        self.tray.stdout.close()


def map_state(env, title):
    out = subprocess.run(["xwininfo", "-name", title], env=env, capture_output=True, text=True).stdout
    return next((line.split(":", 1)[1].strip() for line in out.splitlines() if "Map State:" in line), "")


def run_client(session, scratch, assets, catalog, harness, seconds, states=CLIENT_STATES):
    home = tempfile.mkdtemp(dir=scratch)
    env, runtime = environment(session, home, {"VELLOMAR_LOCAL": "1", "VELLOMAR_CATALOG": catalog,
                                               "VL_SETTING_UI_ASSETS_DIR": assets})
    harness.ready.clear()
    proc = subprocess.Popen([CLIENT], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    pids = lambda: descendants(proc.pid)  # noqa: E731
    shares = {}

    def step(kind, **args):
        answer = harness.run({"kind": kind, **args}, timeout=WAIT_S)
        if not answer["ok"]:
            sys.exit(f"client: {kind} {args}: {answer}")
        return answer["value"]

    shown = [time.monotonic()]

    def measure(state, moving=False, alone=False):
        """`moving`: the page was just shown; `alone`: it has been left for
        long enough that its field rests."""
        if moving:
            shown[0] = time.monotonic()
        if state not in states:
            return
        time.sleep(max(0.0, shown[0] + FIELD_IDLE_S + 1 - time.monotonic()) if alone else 2 if moving else SETTLE_S)
        shares[state] = share(pids, min(seconds, MOVING_S) if moving else seconds)
        print(f"    {state:<24} {shares[state] * 100:6.1f} % of a core; {load()}", flush=True)

    def playing():
        before = until(lambda: step("player"), "audio element")["time"]
        return until(lambda: (lambda p: p if p["time"] > before + 0.2 and not p["paused"] else None)(step("player")),
                     "the track playing on")

    try:
        harness.wait(lambda: any(r["label"] == "main" for r in harness.ready), WAIT_S, "the page's driver")
        until(lambda: step("shown", text="С возвращением!"), "sign-in page")
        measure(CLIENT_STATES[0], moving=True)
        measure(CLIENT_STATES[1], alone=True)
        step("press", name="Продолжить как гость")
        until(lambda: step("shown", text="С кого начнём?"), "artist picker")
        step("press", name="Пропустить")
        until(lambda: step("shown", text="Релизы"), "home page")
        measure(CLIENT_STATES[2], moving=True)
        measure(CLIENT_STATES[3], alone=True)
        # The release card plays the catalogue file once the page has the
        # catalogue list; before that it opens the search instead.
        for _ in range(20):
            step("press", name="Tidal Lines", exact=False)
            end = time.monotonic() + 10
            while time.monotonic() < end and not ((p := step("player")) and p["time"] > 0.5):
                time.sleep(0.2)
            if p and p["time"] > 0.5:
                break
            if step("present", selector="[role=dialog]"):
                step("press", name="Закрыть")
        else:
            sys.exit("client: nothing played")
        step("press", name="Плеер")
        until(lambda: step("shown", text="Очередь"), "player page")
        measure(CLIENT_STATES[4])
        playing()
        step("window", op="minimize")
        until(lambda: map_state(env, "Vellomar") == "IsUnMapped", "minimised window")
        measure(CLIENT_STATES[5])
        playing()
        step("invoke", cmd="focus_window")
        until(lambda: map_state(env, "Vellomar") == "IsViewable", "window back")
        step("window", op="hide")
        until(lambda: map_state(env, "Vellomar") == "IsUnMapped", "window in the tray")
        measure(CLIENT_STATES[6])
        playing()
    finally:
        kill_tree(proc)
        shutil.rmtree(runtime, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    return shares


def run_bare(session, scratch, folders, harness, seconds):
    shares = {}
    for state, folder in zip(BARE_STATES, folders):
        home = tempfile.mkdtemp(dir=scratch)
        env, runtime = environment(session, home, {})
        harness.events.clear()
        proc = subprocess.Popen([BARE, folder, "1440", "890", "autoplay"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            until(lambda: map_state(env, "bare webview") == "IsViewable", "bare view window")
            if state == BARE_STATES[1]:
                harness.wait(lambda: harness.events_of("bare-playing"), WAIT_S, "the bare view playing")
            else:
                # The blank page has nothing to wait for: its web process started is enough.
                until(lambda: len(descendants(proc.pid)) > 1, "the bare view's web process")
            time.sleep(SETTLE_S)
            shares[state] = share(lambda: descendants(proc.pid), seconds)
            if state == BARE_STATES[1]:
                told = len(harness.events_of("bare-playing"))
                harness.wait(lambda: len(harness.events_of("bare-playing")) > told, WAIT_S,
                             "the bare view still playing")
            print(f"    bare view, {state:<13} {shares[state] * 100:6.1f} % of a core; {load()}", flush=True)
        finally:
            kill_tree(proc)
            shutil.rmtree(runtime, ignore_errors=True)
            shutil.rmtree(home, ignore_errors=True)
    return shares


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=20,
                        help=f"the time each state is measured over (a field moving: at most {MOVING_S} s)")
    parser.add_argument("--rounds", type=int, default=2, help="rounds of both programs")
    parser.add_argument("--dist", default=DIST, help="the built interface the client shows (web/dist)")
    parser.add_argument("--only", type=int, nargs="*",
                        help="measure only these of the client's states (1 to 7, in the order above), without "
                        "the bare view: for a quick look, not for figures")
    args = parser.parse_args()
    states = [CLIENT_STATES[i - 1] for i in args.only] if args.only else CLIENT_STATES
    for path in (CLIENT, BARE, os.path.join(args.dist, "index.html")):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: run scripts/build first")

    session = Session()
    scratch = tempfile.mkdtemp(prefix="vl-rest-bench-")
    harness = Harness()
    harness.server.handle_error = lambda *_: None  # a client killed mid-request is expected
    desk = None
    try:
        desk = Desk(session)
        catalog = os.path.join(scratch, "catalog")
        os.makedirs(catalog)
        # Long enough to play through the three playing states of a round.
        track_s = int(3 * (args.seconds + SETTLE_S) + 3 * WAIT_S)
        tone(os.path.join(catalog, TRACK), track_s)
        assets = os.path.join(scratch, "pages")
        interface_with_driver(Path(assets), Path(args.dist))
        with open(os.path.join(assets, "config.json"), "w") as f:
            json.dump({"harness": f"http://127.0.0.1:{harness.port}"}, f)
        blank = os.path.join(scratch, "blank")
        player = os.path.join(scratch, "player")
        os.makedirs(blank)
        os.makedirs(player)
        with open(os.path.join(blank, "index.html"), "w") as f:
            f.write('<!doctype html><html><head><meta charset="utf-8"><title>blank</title></head><body></body></html>')
        with open(os.path.join(player, "index.html"), "w") as f:
            f.write(BARE_PLAYER.replace("HARNESS", f"http://127.0.0.1:{harness.port}"))
        # Over loopback HTTP, as the client has it from its server child.
        with open(os.path.join(catalog, TRACK), "rb") as f:
            harness.files["/track.wav"] = ("audio/wav", f.read())

        print(f"client at rest: {args.rounds} rounds, {args.seconds:.0f} s per state; processors "
              f"{sorted(os.sched_getaffinity(0))}; {load()}", flush=True)
        client, bare = {s: [] for s in CLIENT_STATES}, {s: [] for s in BARE_STATES}
        for r in range(args.rounds):
            print(f"  round {r + 1}", flush=True)
            order = ("client", "bare") if r % 2 == 0 else ("bare", "client")
            for which in order:
                if which == "client":
                    got = run_client(session, scratch, assets, catalog, harness, args.seconds, states)
                    for s in states:
                        client[s].append(got[s])
                elif args.only:
                    return
                else:
                    got = run_bare(session, scratch, (blank, player), harness, args.seconds)
                    for s in BARE_STATES:
                        bare[s].append(got[s])

        blank_m, playing_m = median(bare[BARE_STATES[0]]), median(bare[BARE_STATES[1]])
        print(f"\nmedians over {args.rounds} rounds, % of one core; {load()}")
        print(f"  bare view, blank page        {blank_m * 100:6.2f}")
        print(f"  bare view, playing the file  {playing_m * 100:6.2f}")
        for s in CLIENT_STATES:
            m = median(client[s])
            print(f"  client, {s:<24} {m * 100:6.2f}   {m / playing_m if playing_m else float('inf'):6.1f}x the bare "
                  f"view playing, {m / blank_m if blank_m else float('inf'):6.1f}x blank   ({GOALS[s]})")
    finally:
        if desk:
            desk.close()
        harness.close()
        session.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
