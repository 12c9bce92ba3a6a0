#!/usr/bin/env python3
"""A fresh client's requests while the server holds a connection flood: many
idle kept-alive connections (each has made one request and waits) and
slowloris sockets (each sends a head a byte at a time and is opened again when
the server closes it at the read time-out).

Starts build/bin/vellomar-server, opens the flood, then times fresh clients
one after another, each on a new connection with one GET. Prints p50, p99 and
the slowest of them and how many were not answered within the probe time-out;
the goal is p99 under 100 ms with 10,000 idle connections and 1,100 slowloris
sockets. The last line is the figures as JSON, for bench/before_after.py.

  bench/connection_flood.py [--build DIR] [--idle 10000] [--slowloris 1100] [--probes 300]
"""
import argparse
import json
import os
import resource
import selectors
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

REQUEST = b"GET /library HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
SLOW_HEAD = b"GET /library HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "


def read_answer(sock):
    """Reads one whole answer (its head's Content-Length long); False on a close."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return False
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = int(head.lower().split(b"content-length: ", 1)[1].split(b"\r\n", 1)[0])
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return False
        body += chunk
    return True


def open_idle(port, count, timeout):
    """Connections that each made one request, read its answer and now wait."""
    held = []
    batch = 500
    while len(held) < count:
        socks = []
        for _ in range(min(batch, count - len(held))):
            s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
            s.sendall(REQUEST)
            socks.append(s)
        for s in socks:
            try:
                if read_answer(s):
                    held.append(s)
                    continue
            except OSError:
                pass
            s.close()
    return held


class Slowloris(threading.Thread):
    """Holds `count` sockets that send a head one byte every second or so, and
    opens a new one for each that the server closes."""

    def __init__(self, port, count):
        super().__init__(daemon=True)
        self.port, self.count = port, count
        self.sel = selectors.DefaultSelector()
        self.stop = threading.Event()
        self.reopened = 0

    def add(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        s.sendall(SLOW_HEAD)
        s.setblocking(False)
        self.sel.register(s, selectors.EVENT_READ)

    def run(self):
        for _ in range(self.count):
            self.add()
        while not self.stop.is_set():
            for key, _ in self.sel.select(timeout=1.0):
                s = key.fileobj
                try:
                    gone = s.recv(4096) == b""
                except OSError:
                    gone = True
                if gone:
                    self.sel.unregister(s)
                    s.close()
                    self.add()
                    self.reopened += 1
            for key in list(self.sel.get_map().values()):
                try:
                    key.fileobj.send(b"a")
                except OSError:
                    pass
        for key in list(self.sel.get_map().values()):
            key.fileobj.close()

    def held(self):
        return len(self.sel.get_map())


def probe(port, timeout):
    t = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(REQUEST)
            if not read_answer(s):
                return None
    except OSError:
        return None
    return time.perf_counter() - t


def probes(port, args):
    out = []
    for _ in range(args.probes):
        out.append(probe(port, args.probe_timeout))
        time.sleep(args.interval)
    return out


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.environ.get("VL_BUILD_DIR", os.path.join(here, "..", "build")))
    ap.add_argument("--idle", type=int, default=10000)
    ap.add_argument("--slowloris", type=int, default=1100)
    ap.add_argument("--probes", type=int, default=300)
    ap.add_argument("--probe-timeout", type=float, default=5.0)
    ap.add_argument("--interval", type=float, default=0.05,
                    help="pause between probes, so they span the slowloris sockets' closing and reopening")
    args = ap.parse_args()

    need = args.idle + args.slowloris + 256
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < need:
        sys.exit(f"this bench holds {need} descriptors; the limit is {hard}")
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, need), hard))

    data = tempfile.mkdtemp(prefix="vl-bench-conn-")
    server = benchlib.Server(os.path.join(args.build, "bin", "vellomar-server"), os.path.join(data, "d"))
    port = server.port
    idle, slow = [], None
    try:
        alone = probes(port, args)
        rss_alone = benchlib.resident_mib(server.pid)
        t = time.perf_counter()
        idle = open_idle(port, args.idle, args.probe_timeout)
        opened = time.perf_counter() - t
        slow = Slowloris(port, args.slowloris)
        slow.start()
        while slow.held() < args.slowloris and slow.is_alive():
            time.sleep(0.05)
        flooded = probes(port, args)
        rss_flood = benchlib.resident_mib(server.pid)
        still_idle = sum(1 for s in idle if not _closed(s))

        figures = {}
        for name, times in (("alone", alone), ("flood", flooded)):
            answered = [x for x in times if x is not None]
            p50, p99 = benchlib.percentile(answered, 50), benchlib.percentile(answered, 99)
            worst = max(answered) if answered else float("nan")
            print(f"{name:<6} fresh clients: p50 {p50 * 1e3:7.2f} ms  p99 {p99 * 1e3:7.2f} ms  "
                  f"slowest {worst * 1e3:7.2f} ms  unanswered {len(times) - len(answered)} of {len(times)}")
            figures[f"{name}_p50_ms"] = p50 * 1e3
            figures[f"{name}_p99_ms"] = p99 * 1e3
            figures[f"{name}_unanswered"] = len(times) - len(answered)
        print(f"held: {len(idle)} idle opened in {opened:.1f} s ({still_idle} still open after the probes), "
              f"{slow.held()} slowloris ({slow.reopened} opened again after the server closed them)")
        print(f"server memory: {rss_alone:.0f} MiB alone, {rss_flood:.0f} MiB holding the flood")
        figures["idle_open"] = still_idle
        figures["rss_flood_mib"] = rss_flood
        print("RESULT " + json.dumps(figures))
    finally:
        if slow:
            slow.stop.set()
            slow.join()
        for s in idle:
            s.close()
        server.stop()
        shutil.rmtree(data, ignore_errors=True)


def _closed(sock):
    """Whether the server has closed this idle connection."""
    sock.setblocking(False)
    try:
        return sock.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True
    finally:
        sock.setblocking(True)


if __name__ == "__main__":
    sys.exit(main())
