#!/usr/bin/env python3
"""Start-up and footprint of the desktop client against a bare web view.

Runs on its own X display (Xvfb) and session bus, every start with its own
temporary home. Both programs show the same built interface (web/dist): the
client from its asset table with its local server child, the reference
(vl_bare_webview, a GTK window holding one WebKitGTK view with default settings)
from the folder through a custom scheme.

- first paint: from exec to the first frame of the window that shows the page
  (xwatch: the window's pixels seen through X damage, the same signal for both
  programs), with a fresh profile (cold) and again on it (warm), alternating
  programs round by round; medians and ratios;
- footprint: proportional set size (PSS, /proc/PID/smaps_rollup) summed over
  every process of each program (the program, its web processes, the server
  child) after 30 s idle on the sign-in page and after --idle seconds (the
  median of five samples a second apart);
  with the private memory (USS) beside it and the processor time the
  processes used while idle, as a share of one core;
- pages: the test variant of the client (its interface served from a copy of
  web/dist that also loads the desktop tests' driver): idle on the sign-in
  page, then in as a guest, every page of the bar opened once and idle again;
  PSS, USS and processor share of each stay;
- scripts/run on an unchanged, built tree against the client started directly.
Each figure is printed with the load average of the machine beside it.

  bench/desktop_start.py [--rounds N] [--idle SECONDS] [--parts paint,run,footprint,pages]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("VL_BUILD_DIR", os.path.join(ROOT, "build"))
CLIENT = os.path.join(BUILD, "bin", "vellomar")
BARE = os.path.join(BUILD, "bench", "vl_bare_webview")
XWATCH = os.path.join(BUILD, "test-bin", "xwatch")
DIST = os.path.join(ROOT, "web", "dist")
SCREEN = "1920x1080x24"
PAINT_LIMIT_S = 60
PSS_SAMPLES = 5
PSS_SAMPLE_GAP_S = 1


def first_line(fd):
    with os.fdopen(fd) as f:
        return f.readline().strip()


class Session:
    """A private X display and session bus."""

    def __init__(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", SCREEN, "-nolisten", "tcp",
                                      "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.display = ":" + first_line(r)
        r, w = os.pipe()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={w}"],
                                    pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.bus_address = first_line(r)

    def close(self):
        for p in (self.bus, self.xvfb):
            p.terminate()
            p.wait(timeout=10)


def descendants(pid):
    """The process and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def kill_tree(proc, timeout=60):
    """Every process of a run, each by its own id; a loaded machine can take its time to reap."""
    for pid in reversed(descendants(proc.pid)):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.wait(timeout=timeout)


def memory_kib(pids, keys=("Pss:",)):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(keys):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def pss_kib(pids):
    return memory_kib(pids)


def uss_kib(pids):
    """Memory no other process shares: what a process's own growth shows in."""
    return memory_kib(pids, ("Private_Clean:", "Private_Dirty:"))


def cpu_seconds(pids):
    """User and system time used so far by the processes."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


def idle_share(pid, seconds):
    """The share of one core that the process and those below it use over `seconds`."""
    before, t = cpu_seconds(descendants(pid)), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(descendants(pid)) - before) / (time.monotonic() - t)


def load():
    return f"load average {os.getloadavg()[0]:.0f}"


class Program:
    def __init__(self, name, title, argv, extra_env=None):
        self.name, self.title, self.argv, self.extra_env = name, title, argv, extra_env or {}

    def env(self, session, home):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VELLOMAR_", "VL_SETTING_", "XDG_", "DESKTOP_STARTUP", "WEBKIT_"))}
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update({"DISPLAY": session.display, "DBUS_SESSION_BUS_ADDRESS": session.bus_address, "HOME": home,
                    "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"), "NO_AT_BRIDGE": "1"})
        env.update(self.extra_env)
        return env


class Run:
    """One start of a program, timed to its first painted frame."""

    def __init__(self, program, session, home, argv=None):
        watch = subprocess.Popen([XWATCH, "watch", program.title, str(PAINT_LIMIT_S)],
                                 env=program.env(session, home), stdout=subprocess.PIPE, text=True)
        if not watch.stdout.readline().startswith("ready"):
            sys.exit("xwatch did not start")
        start = time.time()
        self.proc = subprocess.Popen(argv or program.argv, env=program.env(session, home), stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.paint = None
        first = None
        for line in watch.stdout:
            kind, *rest = line.split()
            if kind == "first":
                first = rest[0]
            if kind == "paint":
                self.paint = int(rest[0]) / 1e6 - start
                # The first frame on the screen was already the page, not an empty box.
                self.first_is_page = rest[0] == first
        watch.wait()
        watch.stdout.close()
        if self.paint is None:
            self.stop()
            sys.exit(f"{program.name}: no page painted within {PAINT_LIMIT_S} s")

    def pss_mib(self, of=pss_kib):
        """The median of a few samples: an animated page's buffers come and go between frames."""
        return sampled_mib(self.proc.pid, of)

    def stop(self):
        kill_tree(self.proc)
        self.proc.stdin.close()


def sampled_mib(pid, of=pss_kib):
    samples = []
    for i in range(PSS_SAMPLES):
        if i:
            time.sleep(PSS_SAMPLE_GAP_S)
        samples.append(of(descendants(pid)) / 1024)
    return median(samples)


def stay(pid, seconds):
    """Memory and processor share of a program left alone for `seconds`."""
    share = idle_share(pid, seconds)
    return f"PSS {sampled_mib(pid):.1f} MiB, USS {sampled_mib(pid, uss_kib):.1f} MiB, {share * 100:.1f} % of a core"


def pages(session, scratch, seconds):
    """The test variant of the client on the built interface with the tests'
    driver: the sign-in page, then every page of the bar as a guest."""
    tests = os.path.join(ROOT, "tests", "desktop")
    sys.path.insert(0, tests)
    from conftest import Harness  # noqa: E402  (the desktop tests' loopback harness)

    assets = os.path.join(scratch, "pages")
    shutil.copytree(DIST, assets)
    shutil.copy(os.path.join(tests, "driver", "driver.js"), assets)
    index = os.path.join(assets, "index.html")
    with open(index) as f:
        page = f.read()
    with open(index, "w") as f:
        f.write(page.replace("</head>", '<script type="module" src="/driver.js"></script></head>', 1))
    harness = Harness()
    with open(os.path.join(assets, "config.json"), "w") as f:
        f.write('{"harness": "http://127.0.0.1:%d"}' % harness.port)
    home = tempfile.mkdtemp(dir=scratch)
    program = Program("client (test variant)", "Vellomar", [os.path.join(BUILD, "test-bin", "vellomar")],
                      {"VELLOMAR_LOCAL": "1", "VL_SETTING_UI_ASSETS_DIR": assets})
    proc = subprocess.Popen(program.argv, env=program.env(session, home), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def step(kind, **args):
        answer = harness.run({"kind": kind, **args}, timeout=60)
        if not answer["ok"]:
            sys.exit(f"pages: {kind} {args}: {answer}")
        return answer["value"]

    def until(kind, **args):
        end = time.monotonic() + 60
        while not step(kind, **args):
            if time.monotonic() > end:
                sys.exit(f"pages: no {args}")
            time.sleep(0.2)

    try:
        harness.wait(lambda: harness.ready, 60, "the page's driver")
        until("shown", text="С возвращением!")
        print(f"\npages (test variant of the client), {seconds:.0f} s stays", flush=True)
        print(f"  sign-in page: {stay(proc.pid, seconds)}; {load()}", flush=True)
        step("press", name="Продолжить как гость")
        until("shown", text="С кого начнём?")
        step("press", name="Пропустить")
        until("shown", text="Релизы")
        for name in ("Плеер", "Поиск", "Поиск", "Медиатека", "Настройки", "Профиль", "Главная"):
            step("press", name=name)
            time.sleep(1)
        until("shown", text="Релизы")
        print(f"  home after every page: {stay(proc.pid, seconds)}; {load()}", flush=True)
    finally:
        kill_tree(proc, 10)
        harness.close()


def median(values):
    return statistics.median(values) if values else float("nan")


def report(title, rows, unit, fmt="{:.2f}"):
    print(f"\n{title}")
    for label, client, bare in rows:
        ratio = median(client) / median(bare)
        print(f"  {label:<28} client {fmt.format(median(client))} {unit}   bare view {fmt.format(median(bare))} {unit}"
              f"   ratio {ratio:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5, help="cold and warm starts of each program")
    parser.add_argument("--idle", type=float, default=300, help="the longer idle time, in seconds")
    parser.add_argument("--parts", default="paint,run,footprint,pages",
                        help="which measurements: paint (first paint), run (scripts/run), footprint (PSS), "
                        "pages (signed in, every page)")
    args = parser.parse_args()
    parts = set(args.parts.split(","))
    for path in (CLIENT, BARE, XWATCH, os.path.join(DIST, "index.html")):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: run scripts/build first")

    client = Program("client", "Vellomar", [CLIENT], {"VELLOMAR_LOCAL": "1"})
    bare = Program("bare view", "bare webview", [BARE, DIST, "1440", "890"])
    session = Session()
    scratch = tempfile.mkdtemp(prefix="vl-desktop-bench-")
    times = {(p.name, kind): [] for p in (client, bare) for kind in ("cold", "warm")}
    first_page = {key: [] for key in times}
    try:
        for r in range(args.rounds if "paint" in parts else 0):
            if r == 0:
                print(f"first paint, {args.rounds} rounds (cold: fresh profile; warm: the same profile again)",
                      flush=True)
            order = (client, bare) if r % 2 == 0 else (bare, client)
            for program in order:
                home = tempfile.mkdtemp(dir=scratch)
                for kind in ("cold", "warm"):
                    run = Run(program, session, home)
                    run.stop()
                    times[(program.name, kind)].append(run.paint)
                    first_page[(program.name, kind)].append(run.first_is_page)
                shutil.rmtree(home, ignore_errors=True)
            print(f"  round {r + 1}: " + ", ".join(f"{p.name} {times[(p.name, 'cold')][-1]:.2f}/"
                                                  f"{times[(p.name, 'warm')][-1]:.2f} s" for p in order), flush=True)
        if "paint" in parts:
            report("first paint (median)", [
                ("cold", times[("client", "cold")], times[("bare view", "cold")]),
                ("warm", times[("client", "warm")], times[("bare view", "warm")]),
            ], "s")
            print("starts whose first frame on the screen was the page: " +
                  ", ".join(f"{name} {kind} {sum(seen)} of {len(seen)}" for (name, kind), seen in first_page.items()))

        if "run" in parts:
            direct, scripted = [], []
            home = tempfile.mkdtemp(dir=scratch)
            Run(client, session, home).stop()  # the profile exists from here on
            run_script = [os.path.join(ROOT, "scripts", "run")]
            for r in range(args.rounds):
                for how in ((0, 1) if r % 2 == 0 else (1, 0)):
                    run = Run(client, session, home, argv=run_script if how else None)
                    run.stop()
                    (scripted if how else direct).append(run.paint)
            print(f"\nthrough scripts/run on an unchanged tree (warm, median): {median(scripted):.2f} s against "
                  f"{median(direct):.2f} s started directly: {median(scripted) - median(direct):+.2f} s; {load()}")

        pss = {}
        for program in ((client, bare) if "footprint" in parts else ()):
            if not pss:
                print(f"\nfootprint: PSS summed over each program's processes, idle on the sign-in page",
                      flush=True)
            home = tempfile.mkdtemp(dir=scratch)
            run = Run(program, session, home)
            begun = time.monotonic()
            try:
                time.sleep(max(0.0, 30 - (time.monotonic() - begun)))
                pss[(program.name, 30)] = run.pss_mib()
                uss = [run.pss_mib(uss_kib)]
                processes = len(descendants(run.proc.pid))
                share = idle_share(run.proc.pid, max(5.0, args.idle - (time.monotonic() - begun)))
                pss[(program.name, args.idle)] = run.pss_mib()
                uss.append(run.pss_mib(uss_kib))
            finally:
                run.stop()
            print(f"  {program.name:<10} {processes} processes: {pss[(program.name, 30)]:.1f} MiB after 30 s, "
                  f"{pss[(program.name, args.idle)]:.1f} MiB after {args.idle:.0f} s (USS {uss[0]:.1f} and "
                  f"{uss[1]:.1f} MiB); {share * 100:.1f} % of a core in between; {load()}", flush=True)
        for at in ((30, args.idle) if pss else ()):
            print(f"  ratio after {at:.0f} s: {pss[('client', at)] / pss[('bare view', at)]:.2f}")
        if pss:
            print(f"  client growth from 30 s to {args.idle:.0f} s: "
                  f"{pss[('client', args.idle)] - pss[('client', 30)]:+.1f} MiB")
        if "pages" in parts:
            pages(session, scratch, min(args.idle, 60))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        session.close()


if __name__ == "__main__":
    main()
