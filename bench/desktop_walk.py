#!/usr/bin/python3
"""The desktop client through a random walk of its interface for a given time,
best on the sanitizer build (build-asan, -DVL_SANITIZE=ON).

The real interface runs in the client on its own X display and session bus
(Xvfb, dbus-daemon, a fake tray host), on its own server child with a
one-track catalogue; the catalogue's outside sources are one scripted
upstream on loopback whose answer each search names in its query (well,
slowly, failing, garbage, endless, redirect loops: the kinds of
bench/catalog_hostile_walk.py). The test driver of tests/desktop runs in the
page. A seeded walker then moves between pages, presses buttons a person
could press, plays and pauses, searches with sources failing, uses the tray
menu and icon, switches the overlay on and off and hides and shows the window.

Findings: sanitizer reports (the client's and the server child's), ends of
the client (it is started again and the walk goes on), records in the
client's log (fatal signals, the server child's end), pages that stopped
answering. The driver's refusals (a button gone by the time it is pressed)
are counted, not findings.

    bench/desktop_walk.py --minutes 30 [--build build-asan] [--server PATH] [--seed 1] [--out DIR]
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# tests/desktop first: its conftest is the one this walk uses.
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "catalog"))
sys.path.insert(0, str(ROOT / "tests" / "desktop"))

from conftest import Client, start_display_and_bus  # noqa: E402  (tests/desktop's, before anything puts tests/catalog first)

STEP_LIMIT = 60.0  # seconds the page has to answer one step
# Buttons the walk leaves alone: they hand over to programs outside the test
# display (the system browser, a file chooser) or fetch an update.
DENIED = re.compile(r"браузер|browser|Установить|Обновить|Проверить|Импорт|Загрузить|файл|Выбрать|Скачать")
PAGES = ["Главная", "Плеер", "Медиатека", "Настройки", "Профиль", "Vellomar"]
TRANSPORT = ["Играть", "Пауза", "Следующий", "Предыдущий", "Перемешать", "Повтор"]
SEARCH_INPUT = "Что включить?"


class Walk:
    def __init__(self, args, folder):
        from fakes import Upstream
        from web_page import interface_with_driver, tone

        self.args = args
        self.folder = folder
        self.rng = random.Random(args.seed)
        self.closed = False
        self.client = None
        self.tray = None
        self.counts = {}
        self.refusals = 0
        self.ends = []
        self.hangs = 0
        self.actions = 0
        self.n = 0
        self.session, self.session_procs = start_display_and_bus()
        try:
            self.prepare(Upstream, interface_with_driver, tone)
        except BaseException:
            for p in self.session_procs:
                p.terminate()
                p.wait(timeout=10)
            raise

    def prepare(self, Upstream, interface_with_driver, tone):
        args, folder = self.args, self.folder
        self.upstream = Upstream(str(folder))
        from catalog_hostile_walk import Routes
        self.upstream.scripts = Routes(self.answer)
        catalog = folder / "catalog"
        catalog.mkdir()
        tone(catalog / "Lumen Harbor - Tidal Lines.wav", 120)
        interface_with_driver(folder / "probe")
        app = folder / "app"
        app.mkdir()
        shutil.copy(args.build / "test-bin" / "vellomar", app / "vellomar")
        shutil.copy(args.server, app / "vellomar-server")
        self.program = app / "vellomar"
        self.env = {
            "VELLOMAR_LOCAL": "1", "VELLOMAR_CATALOG": str(catalog), "GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX",
            "ASAN_OPTIONS": f"log_path={folder}/asan:detect_leaks=0:handle_abort=1",
            "UBSAN_OPTIONS": f"log_path={folder}/ubsan:print_stacktrace=1",
            **self.upstream.env(),
        }
        self.starts = 0

    def answer(self, hit):
        from catalog_hostile_walk import KINDS, hostile
        import urllib.parse
        query = urllib.parse.parse_qs(hit.query)
        words = (query.get("q") or query.get("term") or query.get("text") or query.get("search_query") or [""])[0]
        if hit.path.startswith("/ytm/"):
            try:
                words = json.loads(hit.body).get("query", "")
            except ValueError:
                words = ""
        kind = words.split("-")[0]
        src = next((s for s, p in (("dz", "/dz/"), ("am", "/it/"), ("ym", "/ym/"), ("ia", "/ia/"), ("ytm", "/ytm/"),
                                   ("yt", "/yt/"), ("sp", "/sp/"), ("sc", "/sc/")) if hit.path.startswith(p)), "dz")
        from fakes import Script
        if hit.path.startswith(("/ia/metadata/", "/ia/download/")):
            return Script(b"", 404, content_type="text/plain")
        return hostile(kind if kind in KINDS and kind != "giant" else "ok", src, hit.path, random.Random(hit.target), self.upstream.base,
                       self.upstream.alt_base, hit.target)

    # The client.
    def start(self):
        self.starts += 1
        self.client = Client(self.session, self.folder, program=self.program, env=self.env)
        self.client.wait_ready(timeout=120)
        self.start_tray()
        self.enter()

    def start_tray(self):
        if self.tray and self.tray.poll() is None:
            self.tray.terminate()
            self.tray.wait()
        self.tray = subprocess.Popen([sys.executable, str(ROOT / "tests" / "desktop" / "fake_tray_host.py")],
                                     env=self.client.env, stdout=subprocess.PIPE, text=True)
        assert self.tray.stdout.readline().strip() == "ready"

    def step(self, kind, timeout=STEP_LIMIT, **args):
        """One driver step: its value, None when the driver refused it; raises
        TimeoutError when the page did not answer."""
        try:
            answer = self.client.harness.run({"kind": kind, **args}, timeout=timeout / 3)
        except AssertionError:
            raise TimeoutError(kind)
        if not answer.get("ok"):
            self.refusals += 1
            return None
        return answer.get("value")

    def shown(self, text):
        return self.step("shown", text=text)

    def enter(self):
        """Past the sign-in page and the artist picker, as a guest."""
        for _ in range(60):
            if self.shown("Продолжить как гость"):
                self.step("press", name="Продолжить как гость")
            elif self.shown("С кого начнём?"):
                self.step("press", name="Пропустить")
            elif self.step("present", selector="nav"):
                return
            time.sleep(0.5)

    def tray_items(self):
        out = subprocess.run(["gdbus", "call", "--session", "--dest", self.client.tray_name, "--object-path",
                              "/MenuBar", "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"],
                             env=self.client.env, capture_output=True, text=True, timeout=30).stdout
        items = []
        for m in re.finditer(r"<\((\d+), \{([^{}]*)\}, @av \[\]\)>", out):
            label = re.search(r"'label': <'([^']*)'>", m.group(2))
            if label and "'enabled': <false>" not in m.group(2):
                items.append((int(m.group(1)), label.group(1)))
        return items

    def tray_call(self, *args):
        subprocess.run(["gdbus", "call", "--session", "--dest", self.client.tray_name, *args], env=self.client.env,
                       capture_output=True, timeout=30)

    # The walk's moves.
    def move_page(self):
        self.step("press", name=self.rng.choice(PAGES))

    def move_button(self):
        names = self.step("buttons") or []
        names = [n for n in names if not DENIED.search(n)]
        if names:
            self.step("press", name=self.rng.choice(names))

    def move_search(self):
        from catalog_hostile_walk import KINDS
        if not self.step("present", selector=".finder"):
            self.step("press", name="Поиск")
        self.n += 1
        # Giant answers are the catalogue walk's: here every source would get one at once.
        kind = self.rng.choice([k for k in KINDS if k != "giant"] + ["ok"] * 6)
        self.step("type", placeholder=SEARCH_INPUT, text=f"{kind}-{self.n}", enter=self.rng.random() < 0.2)
        time.sleep(self.rng.uniform(0.1, 3))
        roll = self.rng.random()
        if roll < 0.3:
            names = [n for n in (self.step("buttons") or []) if not DENIED.search(n)]
            if names:
                self.step("press", name=self.rng.choice(names))
        elif roll < 0.6:
            self.step("press", name="Закрыть поиск")

    def move_play(self):
        if self.rng.random() < 0.4:
            self.step("press", name="Главная")
            self.step("press", name="Tidal Lines", exact=False)
        else:
            self.step("press", name=self.rng.choice(TRANSPORT))
        self.step("player")

    def move_tray(self):
        items = [(i, label) for i, label in self.tray_items() if label != "Выйти"]
        if items and self.rng.random() < 0.8:
            item, _ = self.rng.choice(items)
            self.tray_call("--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event", "--", str(item),
                           "clicked", "<0>", "0")
        else:
            self.tray_call("--object-path", "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate",
                           "--", "0", "0")

    def move_overlay(self):
        self.step("invoke", cmd="overlay", args={"enabled": self.rng.random() < 0.6, "width": self.rng.choice([300, 340]),
                                                   "height": self.rng.choice([58, 60]),
                                                   "position": self.rng.randint(0, 9)})

    def move_window(self):
        op = self.rng.choice(["hide", "hide", "minimize", "toggleMaximize"])
        self.step("window", op=op)
        time.sleep(self.rng.uniform(0.1, 2))
        if op == "hide":
            self.tray_call("--object-path", "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate",
                           "--", "0", "0")
        elif op == "minimize":
            restore = [i for i, label in self.tray_items() if label.startswith("Открыть")]
            if restore:
                self.tray_call("--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event", "--",
                               str(restore[0]), "clicked", "<0>", "0")

    move_enter = enter  # back in after a sign-out or a reload

    MOVES = [("page", 14), ("button", 22), ("search", 20), ("play", 14), ("tray", 10), ("overlay", 8), ("window", 8),
             ("enter", 4)]

    def alive(self):
        code = self.client.proc.poll()
        if code is None:
            return True
        err = self.client.proc.stderr.read().decode(errors="replace")[-4000:]
        (self.folder / f"client-{self.starts}.err").write_text(err)
        self.ends.append((time.strftime("%H:%M:%S"), code))
        print(f"the client ended with {code}; starting it again", file=sys.stderr, flush=True)
        self.client.stop()
        return False

    def run(self):
        self.start()
        started = time.monotonic()
        stop_at = started + self.args.minutes * 60
        next_note = started + 60
        names, weights = zip(*self.MOVES)
        while time.monotonic() < stop_at:
            if not self.alive():
                self.start()
                continue
            move = self.rng.choices(names, weights)[0]
            try:
                getattr(self, "move_" + move)()
            except TimeoutError:
                if self.alive():
                    self.hangs += 1
                    print(f"the page did not answer ({move}); starting the client again", file=sys.stderr,
                          flush=True)
                    self.client.stop()
                self.start()
            except (subprocess.TimeoutExpired, AssertionError) as e:
                print(f"{move}: {e}", file=sys.stderr, flush=True)
            self.actions += 1
            self.counts[move] = self.counts.get(move, 0) + 1
            if time.monotonic() > next_note:
                next_note += 60
                print(f"{(time.monotonic() - started) / 60:.0f} min: {self.actions} actions, {len(self.ends)} ends, "
                      f"{self.hangs} hangs, load {os.getloadavg()[0]:.1f}", file=sys.stderr, flush=True)
        minutes = (time.monotonic() - started) / 60
        self.alive()
        self.report(minutes)

    def close(self):
        if self.closed:
            return
        self.closed = True
        if self.client:
            self.client.stop()
        if self.tray and self.tray.poll() is None:
            self.tray.terminate()
            self.tray.wait()
        self.upstream.close()
        for p in self.session_procs:
            p.terminate()
            p.wait(timeout=10)

    def report(self, minutes):
        reports = sorted(p.name for p in self.folder.iterdir() if p.name.startswith(("asan.", "ubsan.")))
        log = self.folder / "home" / ".local" / "state" / "app.vellomar.music" / "vellomar.log"
        lines = log.read_text(errors="replace").splitlines() if log.exists() else []
        print(json.dumps({
            "minutes": round(minutes, 1),
            "actions": self.actions,
            "by_move": self.counts,
            "driver_refusals": self.refusals,
            "client_ends": self.ends,
            "pages_not_answering": self.hangs,
            "sanitizer_reports": reports,
            "client_log": [line for line in lines if "fatal signal" in line or "server child" in line],
            "load": [round(x, 1) for x in os.getloadavg()],
            "cpus": os.cpu_count(),
            "folder": str(self.folder),
        }, indent=1))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, required=True, help="how long the walk runs")
    parser.add_argument("--build", type=Path, default=ROOT / "build-asan", help="build folder (test-bin/vellomar)")
    parser.add_argument("--server", type=Path, help="server program (default: the build's test-bin/vellomar-server)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", type=Path, help="folder kept for logs and sanitizer reports")
    args = parser.parse_args()
    args.build = args.build.resolve()
    args.server = (args.server or args.build / "test-bin" / "vellomar-server").resolve()
    folder = args.out or Path(tempfile.mkdtemp(prefix="vl-desktop-walk-"))
    folder.mkdir(parents=True, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    walk = Walk(args, folder.resolve())
    try:
        walk.run()
    finally:
        walk.close()


if __name__ == "__main__":
    main()
