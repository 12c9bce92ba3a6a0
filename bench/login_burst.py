#!/usr/bin/env python3
"""Other users' requests beside password work: library reads and logins of
one user alone, during a burst of logins from many clients, and during a flood
of account changes with wrong current passwords from one signed-in account
(the guesses of a stolen token).

Starts build/bin/vellomar-server on a temporary data folder, registers the
accounts, and measures GET /library and POST /login latency in each phase.
Prints p50/p99 of each phase and their ratios to the phase alone; the goal
is a flood ratio of at most 2 at p99. Logins come from distinct loopback
addresses so the per-address attempt limit does not cut them short. The last
line is the figures as JSON, for bench/before_after.py.

  bench/login_burst.py [--build DIR] [--seconds S] [--loggers N] [--flood N] [--server-cpus N]

With --server-cpus N the server runs on the first N processors and this
benchmark's own clients on the rest, so that the figures show the server's
sharing between routes rather than the clients' CPU taken from it.
"""
import argparse
import asyncio
import http.client
import itertools
import json
import multiprocessing
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402


class Client:
    def __init__(self, host, port, source="127.0.0.1"):
        self.conn = http.client.HTTPConnection(host, port, timeout=120, source_address=(source, 0))

    def call(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = None if body is None else json.dumps(body).encode()
        self.conn.request(method, path, body=data, headers=headers)
        resp = self.conn.getresponse()
        self.retry_after = resp.getheader("Retry-After")
        return resp.status, resp.read()


LOGINS = itertools.count()
# How long the bench waits for its measuring and background threads beyond a
# phase's end (each request has its own bound besides).
JOIN_SLACK_S = 180


class Measure:
    """Library reads of one user and logins of another, each back to back on
    a thread of its own, until stopped."""

    def __init__(self, host, port, token):
        self.host, self.port, self.token = host, port, token
        self.reads, self.logins = [], []
        self.refused = 0  # logins the server refused for now (its hashing queue full)
        self.stop = threading.Event()

    def read_loop(self):
        client = Client(self.host, self.port)
        while not self.stop.is_set():
            t = time.perf_counter()
            status, body = client.call("GET", "/library", token=self.token)
            self.reads.append(time.perf_counter() - t)
            if status != 200:
                raise benchlib.BenchError(f"GET /library: {status} {body[:200]!r}")

    def login_loop(self):
        refused_in_a_row = 0
        while not self.stop.is_set():
            # 11 logins per address, over every phase: under its limit.
            n = next(LOGINS)
            client = Client(self.host, self.port, f"127.3.{n // 2750 + 1}.{n // 11 % 250 + 1}")
            t = time.perf_counter()
            status, body = client.call("POST", "/login", {"Login": "other", "Password": "password1"})
            if status in benchlib.RETRY_STATUSES:
                # Counted beside the figures, and tried again after a wait.
                self.refused += 1
                refused_in_a_row += 1
                time.sleep(benchlib.retry_wait(client.retry_after, refused_in_a_row))
                continue
            refused_in_a_row = 0
            self.logins.append(time.perf_counter() - t)
            if status != 200:
                raise benchlib.BenchError(f"POST /login: {status} {body[:200]!r}")

    def run(self, seconds):
        threads = benchlib.Threads()
        threads.start("library reads", self.read_loop)
        threads.start("logins", self.login_loop)
        try:
            threads.watch(seconds)
        finally:
            self.stop.set()
        threads.join(JOIN_SLACK_S)
        return self


def background(target, count):
    stop = threading.Event()
    done = [0]
    lock = threading.Lock()

    def loop(i):
        for _ in target(i, stop):
            with lock:
                done[0] += 1

    threads = benchlib.Threads()
    for i in range(count):
        threads.start(f"background client {i}", loop, i)
    return stop, threads, done


def guess_flood(host, port, token, count, stop, done):
    """`count` connections from one address, each sending account changes
    with a wrong current password back to back until `stop` is set."""
    body = json.dumps({"Secret": "wrong-guess", "Password": "password9"}).encode()
    request = (f"POST /account HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\n"
               f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body

    async def one():
        reader, writer = await asyncio.open_connection(host, port, local_addr=("127.4.0.1", 0))
        while not stop.is_set():
            writer.write(request)
            head = await reader.readuntil(b"\r\n\r\n")
            status = int(head.split(b" ", 2)[1])
            assert status in (403, 429), status
            length = int(head.lower().split(b"content-length: ", 1)[1].split(b"\r\n", 1)[0])
            await reader.readexactly(length)
            with done.get_lock():
                done.value += 1
        writer.close()

    async def all_of_them():
        await asyncio.gather(*(one() for _ in range(count)))

    asyncio.run(all_of_them())


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.environ.get("VL_BUILD_DIR", os.path.join(here, "..", "build")))
    ap.add_argument("--seconds", type=float, default=5.0, help="length of each measured phase")
    ap.add_argument("--loggers", type=int, default=4, help="clients logging in back to back in the burst")
    ap.add_argument("--flood", type=int, default=200, help="concurrent wrong-password account changes")
    ap.add_argument("--server-cpus", type=int, default=0, help="processors of the server alone (0: all shared)")
    args = ap.parse_args()
    binary = os.path.join(args.build, "bin", "vellomar-server")
    data = tempfile.mkdtemp(prefix="vl-bench-")
    cpus = sorted(os.sched_getaffinity(0))
    server_cpus = cpus[:args.server_cpus] if 0 < args.server_cpus < len(cpus) else None
    server = benchlib.Server(binary, os.path.join(data, "d"), cpus=server_cpus)
    if server_cpus:
        os.sched_setaffinity(0, set(cpus[args.server_cpus:]))
    host, port = server.host, server.port
    try:
        # Registration is counted too: spread it over addresses as well.
        names = ["reader", "other", "victim"] + [f"user{i}" for i in range(args.loggers)]
        tokens = {}
        for i, name in enumerate(names):
            status, body = Client(host, port, f"127.0.1.{i + 1}").call(
                "POST", "/register", {"Login": name, "Password": "password1"})
            assert status == 200, body
            tokens[name] = json.loads(body)["token"]
        tracks = [{"ID": f"dz:{i}", "Title": f"Track {i}", "Artist": "Artist", "Album": "Album"} for i in range(500)]
        status, body = Client(host, port).call("PUT", "/library", {"Revision": 0, "Tracks": tracks,
                                                                  "Likes": [t["ID"] for t in tracks]},
                                               token=tokens["reader"])
        assert status == 200, body

        Measure(host, port, tokens["reader"]).run(0.5)  # warm up
        phases = {"alone": Measure(host, port, tokens["reader"]).run(args.seconds)}

        def logins(i, stop):
            # Each thread owns a block of addresses, 11 logins each: under the limit.
            n = 0
            while not stop.is_set():
                client = Client(host, port, f"127.2.{i}.{n // 11 + 1}")
                status, body = client.call("POST", "/login", {"Login": f"user{i}", "Password": "password1"})
                if status != 200:
                    raise benchlib.BenchError(f"POST /login of user{i}: {status} {body[:200]!r}")
                n += 1
                yield

        counts = {}
        stop, threads, done = background(logins, args.loggers)
        time.sleep(0.5)  # let it get going before measuring
        before, t0 = done[0], time.perf_counter()
        try:
            phases["burst"] = Measure(host, port, tokens["reader"]).run(args.seconds)
            counts["burst"] = (done[0] - before) / (time.perf_counter() - t0)
        finally:
            stop.set()
        threads.join(JOIN_SLACK_S)

        # The flood runs in a process of its own, so that its clients do not
        # take this process's turns from the measuring threads.
        stop = multiprocessing.Event()
        done = multiprocessing.Value("q", 0)
        flood = multiprocessing.Process(target=guess_flood, args=(host, port, tokens["victim"], args.flood, stop, done))
        flood.start()
        try:
            time.sleep(1.0)
            before, t0 = done.value, time.perf_counter()
            phases["flood"] = Measure(host, port, tokens["reader"]).run(args.seconds)
            counts["flood"] = (done.value - before) / (time.perf_counter() - t0)
        finally:
            stop.set()
            benchlib.stop_processes([flood], JOIN_SLACK_S)
        if flood.exitcode != 0:
            raise benchlib.BenchError(f"the flood ended with status {flood.exitcode}")

        figures = {}
        alone = phases["alone"]
        for name, m in phases.items():
            r50, r99 = benchlib.percentile(m.reads, 50), benchlib.percentile(m.reads, 99)
            l50, l99 = benchlib.percentile(m.logins, 50), benchlib.percentile(m.logins, 99)
            note = ""
            if name == "burst":
                note = f"  ({counts[name]:.1f} logins/s from {args.loggers} clients)"
            elif name == "flood":
                note = f"  ({counts[name]:.0f} guesses/s from {args.flood} clients)"
            if m.refused:
                note += f"  ({m.refused} logins refused for now)"
            print(f"{name:<6} library reads p50 {r50 * 1e3:8.3f} ms  p99 {r99 * 1e3:8.3f} ms ({len(m.reads)})   "
                  f"logins p50 {l50 * 1e3:8.1f} ms  p99 {l99 * 1e3:8.1f} ms ({len(m.logins)}){note}")
            figures[f"{name}_reads_p99_ms"] = r99 * 1e3
            figures[f"{name}_logins_p99_ms"] = l99 * 1e3
        for name in ("burst", "flood"):
            m = phases[name]
            rr = benchlib.percentile(m.reads, 99) / benchlib.percentile(alone.reads, 99)
            lr = benchlib.percentile(m.logins, 99) / benchlib.percentile(alone.logins, 99)
            print(f"{name}/alone p99: library reads {rr:6.2f}x, logins {lr:6.2f}x")
            figures[f"{name}_reads_p99_ratio"] = rr
            figures[f"{name}_logins_p99_ratio"] = lr
        print("RESULT " + json.dumps(figures))
    finally:
        server.stop()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(benchlib.run(main))
