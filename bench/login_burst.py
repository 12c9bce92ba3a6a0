#!/usr/bin/env python3
"""Library reads with and without a burst of password logins beside them.

Starts build/bin/vellomar-server on a temporary data folder, registers a reader
and a few login users, then measures GET /library latency for one reader alone
and while several clients log in back to back. Prints p50/p99 of both runs and
their ratios. Logins come from distinct loopback addresses so the per-address
attempt limit does not cut the burst short.

  bench/login_burst.py [--build DIR] [--seconds S] [--loggers N]
"""
import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def start(binary, data):
    env = dict(os.environ, VELLOMAR_DATA=data, VELLOMAR_ADDR="127.0.0.1:0")
    env.pop("VELLOMAR_PUBLIC", None)
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    line = proc.stdout.readline().decode().strip()
    host, port = line.removeprefix("http://").rsplit(":", 1)
    return proc, host, int(port)


class Client:
    def __init__(self, host, port, source="127.0.0.1"):
        self.conn = http.client.HTTPConnection(host, port, timeout=60, source_address=(source, 0))

    def call(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = None if body is None else json.dumps(body).encode()
        self.conn.request(method, path, body=data, headers=headers)
        resp = self.conn.getresponse()
        return resp.status, resp.read()


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


def read_run(client, token, seconds):
    times = []
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        t = time.perf_counter()
        status, _ = client.call("GET", "/library", token=token)
        times.append(time.perf_counter() - t)
        assert status == 200, status
    return times


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.environ.get("VL_BUILD_DIR", os.path.join(here, "..", "build")))
    ap.add_argument("--seconds", type=float, default=5.0, help="length of each measured run")
    ap.add_argument("--loggers", type=int, default=4)
    args = ap.parse_args()
    binary = os.path.join(args.build, "bin", "vellomar-server")
    data = tempfile.mkdtemp(prefix="vl-bench-")
    proc, host, port = start(binary, os.path.join(data, "d"))
    try:
        # Registration is counted too: spread it over addresses as well.
        setup = [Client(host, port, f"127.0.1.{i + 1}") for i in range(args.loggers + 1)]
        status, body = setup[0].call("POST", "/register", {"Login": "reader", "Password": "password1"})
        assert status == 200, body
        token = json.loads(body)["token"]
        tracks = [{"ID": f"dz:{i}", "Title": f"Track {i}", "Artist": "Artist", "Album": "Album"} for i in range(500)]
        status, body = setup[0].call("PUT", "/library", {"Revision": 0, "Tracks": tracks,
                                                        "Likes": [t["ID"] for t in tracks]}, token=token)
        assert status == 200, body
        for i in range(args.loggers):
            status, body = setup[i + 1].call("POST", "/register", {"Login": f"user{i}", "Password": "password1"})
            assert status == 200, body

        reader = Client(host, port)
        read_run(reader, token, 0.5)  # warm up
        alone = read_run(reader, token, args.seconds)

        stop = threading.Event()
        logins = [0]
        lock = threading.Lock()

        def burst(i):
            # Each thread owns a block of addresses, 11 logins each: under the limit.
            n = 0
            while not stop.is_set():
                client = Client(host, port, f"127.2.{i}.{n // 11 + 1}")
                status, body = client.call("POST", "/login", {"Login": f"user{i}", "Password": "password1"})
                assert status == 200, (status, body)
                n += 1
                with lock:
                    logins[0] += 1

        threads = [threading.Thread(target=burst, args=(i,), daemon=True) for i in range(args.loggers)]
        for t in threads:
            t.start()
        time.sleep(0.5)  # let the burst get going before measuring
        t0 = time.perf_counter()
        busy = read_run(reader, token, args.seconds)
        elapsed = time.perf_counter() - t0
        stop.set()
        for t in threads:
            t.join()

        a50, a99 = percentile(alone, 0.50), percentile(alone, 0.99)
        b50, b99 = percentile(busy, 0.50), percentile(busy, 0.99)
        print(f"library reads alone:        p50 {a50 * 1e3:8.3f} ms  p99 {a99 * 1e3:8.3f} ms  ({len(alone)} reads)")
        print(f"library reads during burst: p50 {b50 * 1e3:8.3f} ms  p99 {b99 * 1e3:8.3f} ms  "
              f"({len(busy)} reads, {logins[0]} logins from {args.loggers} clients, {logins[0] / elapsed:.1f}/s)")
        print(f"ratio burst/alone:          p50 {b50 / a50:8.2f}x    p99 {b99 / a99:8.2f}x")
        print(f"mean alone {statistics.mean(alone) * 1e3:.3f} ms, during burst {statistics.mean(busy) * 1e3:.3f} ms")
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
