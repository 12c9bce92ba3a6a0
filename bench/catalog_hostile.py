#!/usr/bin/python3
"""The catalogue server (the windowed mode, through the probe program) under
hostile services, in one run on loopback.

Memory: twelve searches at once over four JSON sources whose answers are
each a valid 32 MiB JSON document, then twelve whose answers sit just under
the read limits (4 MiB, 200,000 values). Prints the resident size idle, its
peak during the burst (VmHWM) and its size 1, 3 and 5 s after, against the
goal of idle + 64 MiB at the peak and idle + 16 MiB after. Then twelve
searches at once to one source answering 600 kB that hold 199,999 values,
ten times over: the resident size after each round and 1, 3 and 5 s after
the last, against the same goal after.

Crowd: the time of an iTunes search while 40 searches wait on a silent
source, their callers staying, and while 40 "/stream" downloads come at
2,000 B/s (six relayed, the rest waiting for a place).

Hostile: the time of an iTunes search, an Internet Archive search and "/now"
alone (the reference), then the same while a silent source (it accepts and
never answers) is typed at (8 queries 0.3 s apart, each abandoned by the
next) and six "/stream" downloads trickle a byte a second. Prints medians,
the ratios (goal: at most 2) and the machine's load.

    bench/catalog_hostile.py [--build build] [--rounds 20] [--delay 0.05] [--skip-memory] [--skip-hostile]
                             [--skip-crowd]

Run it with --build pointing at an earlier build for the figures before.
"""
import argparse
import http.client
import json
import os
import socket
import statistics
import sys
import tempfile
import threading
import time

from benchlib import ROOT, build_dir, resident_mib

sys.path.insert(0, os.path.join(ROOT, "tests", "catalog"))


def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def target(probe, path):
    host, port = probe.base[len("http://"):].split("/")[0].split(":")
    return host, int(port), "/" + probe.base.split("/", 3)[3] + path


def get(probe, path, timeout=120):
    host, port, full = target(probe, path)
    conn = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        conn.request("GET", full)
        r = conn.getresponse()
        r.read()
        return r.status
    finally:
        conn.close()


def timed(probe, path, timeout):
    """Seconds and status; a request still waiting after timeout counts as
    that long, with no status."""
    start = time.monotonic()
    try:
        status = get(probe, path, timeout)
    except (OSError, http.client.HTTPException):
        status = None
    return time.monotonic() - start, status


def burst(probe, paths):
    threads = [threading.Thread(target=get, args=(probe, p)) for p in paths]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


JSON_SOURCES = [("dz", "/dz/search"), ("am", "/it/search"), ("ym", "/ym/search"), ("ia", "/ia/advancedsearch.php")]


def resident_after(probe):
    """The probe's resident memory (MiB) 1, 3 and 5 s from now."""
    after = []
    start = time.monotonic()
    for at in (1, 3, 5):
        time.sleep(max(0, start + at - time.monotonic()))
        after.append(resident_mib(probe.proc.pid))
    return after


def memory(upstream, Probe, Script):
    item = '{"id":123456,"title":"A title of some length","artist":{"name":"Somebody"},"duration":215},'
    big = '{"data":[' + item * ((32 << 20) // len(item)) + '{}]}'
    under = '{"data":[' + ",".join(["0"] * 199_990) + "]}"
    under += " " * ((4 << 20) - 1 - len(under))
    for name, body in (("32 MiB answers", big), ("answers just under the limits", under)):
        for _, path in JSON_SOURCES:
            upstream.script(path, Script(body))
        probe = Probe(upstream.env())
        get(probe, "/now")
        time.sleep(1)
        idle = resident_mib(probe.proc.pid)
        paths = [f"/search?q=q{i}&src={JSON_SOURCES[i % 4][0]}" for i in range(12)]
        burst(probe, paths)
        peak = resident_mib(probe.proc.pid, "VmHWM")
        after = resident_after(probe)
        print(f"twelve {name}: idle {idle:.1f} MiB, peak {peak:.1f} (+{peak - idle:.1f}, goal +64), "
              f"after 1/3/5 s {' / '.join(f'{a:.1f}' for a in after)} (+{after[-1] - idle:.1f}, goal +16); "
              f"load {load()}")
        probe.close()


def many_values(upstream, Probe, Script):
    upstream.script("/dz/search", Script('{"data":[' + ",".join(["{}"] * 199_997) + "]}"))
    probe = Probe(upstream.env())
    get(probe, "/search?q=warm&src=dz")
    time.sleep(1)
    idle = resident_mib(probe.proc.pid)
    rounds = []
    for r in range(10):
        burst(probe, [f"/search?q=r{r}q{i}&src=dz" for i in range(12)])
        rounds.append(resident_mib(probe.proc.pid))
    after = resident_after(probe)
    print(f"twelve 600 kB answers of 199,999 values, ten times: idle {idle:.1f} MiB, after each round "
          f"{' / '.join(f'{a:.0f}' for a in rounds)}, after 1/3/5 s {' / '.join(f'{a:.1f}' for a in after)} "
          f"(+{after[-1] - idle:.1f}, goal +16); load {load()}")
    probe.close()


def open_request(probe, path):
    host, port, full = target(probe, path)
    s = socket.create_connection((host, port))
    s.sendall(f"GET {full} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
    return s


def measure(probe, rounds, timeout=45):
    out = {}
    for path in ("/search?q=a&src=am", "/search?q=a&src=ia", "/now"):
        times, failed = [], 0
        for _ in range(rounds):
            t, status = timed(probe, path, timeout)
            failed += status != 200
            times.append(t)
        out[path] = (statistics.median(times), failed)
    return out


def hostile(upstream, Probe, Script, SilentServer, rounds, delay):
    upstream.script("/it/search", Script(json.dumps({"results": []}), delay=delay))
    upstream.script("/ia/advancedsearch.php", Script(json.dumps({"response": {"docs": []}}), delay=delay))
    upstream.script("/ia/metadata/item1", json.dumps({"files": [{"name": "a.mp3"}]}))
    upstream.script("/ia/download/item1/a.mp3", Script(b"x" * 3600, content_type="audio/mpeg", drip=(1, 1.0)))
    silent = SilentServer()
    probe = Probe({**upstream.env(), "VL_SETTING_DEEZER_API": silent.base + "/dz"})
    get(probe, "/search?q=warm&src=am")
    alone = measure(probe, rounds)

    stop = threading.Event()
    streams = []

    def stream():
        while not stop.is_set():
            try:
                get(probe, "/stream?id=ia:item1", timeout=300)
            except (OSError, http.client.HTTPException):
                pass  # cut for its pace, as it should be

    def typing():
        # The page asks the silent source again at each key and drops the
        # previous question.
        previous = None
        i = 0
        while not stop.is_set():
            if previous:
                previous.close()
            previous = open_request(probe, f"/search?q=q{i}&src=dz")
            i += 1
            if i % 8 == 0:
                stop.wait(2)
            stop.wait(0.3)
        if previous:
            previous.close()

    for _ in range(6):
        streams.append(threading.Thread(target=stream, daemon=True))
    streams.append(threading.Thread(target=typing, daemon=True))
    for t in streams:
        t.start()
    time.sleep(3)
    hostile_times = measure(probe, rounds)
    stop.set()
    print(f"silent source: {silent.opened} connections opened, {silent.closed} closed by the client")
    for path, (ref, _) in alone.items():
        t, failed = hostile_times[path]
        print(f"{path:22s} alone {ref * 1000:7.1f} ms   hostile {t * 1000:7.1f} ms   ratio {t / ref:5.2f} (goal <= 2)"
              f"   failed or over 45 s: {failed}")
    print(f"load {load()}")
    probe.close()
    silent.close()


def crowd(upstream, Probe, Script, SilentServer, rounds):
    upstream.script("/it/search", Script(json.dumps({"results": []})))
    upstream.script("/ia/metadata/item1", json.dumps({"files": [{"name": "a.mp3"}]}))
    upstream.script("/ia/download/item1/a.mp3", Script(b"x" * 400_000, content_type="audio/mpeg", drip=(200, 0.1)))
    silent = SilentServer()
    for name, path in (("40 searches waiting on a silent source", "/search?q=q{}&src=dz"),
                       ("40 streams at 2,000 B/s", "/stream?id=ia:item1")):
        probe = Probe({**upstream.env(), "VL_SETTING_DEEZER_API": silent.base + "/dz"})
        get(probe, "/search?q=warm&src=am")
        alone = statistics.median(timed(probe, "/search?q=a&src=am", 120)[0] for _ in range(rounds))
        callers = [open_request(probe, path.format(i)) for i in range(40)]
        time.sleep(3)
        times = [timed(probe, "/search?q=a&src=am", 120) for _ in range(3)]
        print(f"{name}: an iTunes search alone {alone * 1000:.1f} ms, beside them "
              f"{' / '.join(f'{t:.3f} s' + ('' if status == 200 else f' ({status})') for t, status in times)}; "
              f"load {load()}")
        for s in callers:
            s.close()
        probe.close()
    silent.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=build_dir())
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--delay", type=float, default=0.05)
    ap.add_argument("--skip-memory", action="store_true")
    ap.add_argument("--skip-hostile", action="store_true")
    ap.add_argument("--skip-crowd", action="store_true")
    args = ap.parse_args()
    os.environ["VL_BUILD_DIR"] = os.path.abspath(args.build)
    from conftest import Probe
    from fakes import Script, SilentServer, Upstream

    upstream = Upstream(tempfile.mkdtemp())
    print(f"nproc {os.cpu_count()}, load {load()}")
    if not args.skip_memory:
        memory(upstream, Probe, Script)
        many_values(upstream, Probe, Script)
    if not args.skip_hostile:
        hostile(upstream, Probe, Script, SilentServer, args.rounds, args.delay)
    if not args.skip_crowd:
        crowd(upstream, Probe, Script, SilentServer, args.rounds)
    upstream.close()


if __name__ == "__main__":
    main()
