#!/usr/bin/python3
"""Internet Archive audio through the catalogue server's "/stream" against the
same file fetched straight from the archive, in one run on loopback.

nginx serves a 64 MiB file and the item's metadata over TLS (a throw-away
CA). The same client (curl) downloads the file straight from nginx and
through "/stream" of the client in catalogue-only mode, whole and as random
1 MiB ranges, with 1 and 6 transfers at once. Variants run in alternating
turns; each figure is the median of the rounds. Prints MB/s of each and the
ratio to the direct download, the time to the first byte of a ranged request
beside the direct one (one upstream exchange once the item's metadata is kept,
two for its first request) and the client's resident memory growth during six
whole streams at once. The load average is printed after every round.

Several clients can be compared in the same run (for example two builds
with different transfer buffers): --client PATH --client PATH. With --perf
FILE the first client is profiled afterwards (perf record -g, one whole
stream and the ranges of one and six at once) and the top of the profile
printed.

    bench/catalog_stream.py [--build build] [--client PATH]... [--rounds 3] [--ranges 24] [--perf FILE]
"""
import argparse
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from benchlib import ROOT, Nginx, build_dir, resident_mib

sys.path.insert(0, os.path.join(ROOT, "tests", "catalog"))

SIZE = 64 << 20
PIECE = 1 << 20


def curl(urls, ca, ranges=None):
    """One curl process over the urls in turn (one connection reused);
    gives [(bytes, seconds to the first byte, seconds in all)]."""
    args = ["curl"]
    for i, url in enumerate(urls):
        if i:
            args.append("--next")  # options end here; the connection stays
        args += ["-s", "--http1.1", "--cacert", ca, "-o", "/dev/null", "-w",
                 "%{size_download} %{time_starttransfer} %{time_total}\\n", url]
        if ranges:
            args += ["-r", ranges[i]]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return [tuple(float(x) for x in line.split()) for line in out.splitlines()]


def parallel(n, job):
    """n jobs at once; gives (wall seconds, their results)."""
    results = [None] * n

    def one(i):
        results[i] = job(i)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start, results


def measure(url, ca, streams, ranges_each, rng):
    """MB/s of `streams` whole downloads at once, MB/s of `streams` clients
    fetching random 1 MiB ranges, and those ranges' times to the first byte."""
    wall, results = parallel(streams, lambda i: curl([url], ca))
    assert all(r[0][0] == SIZE for r in results), results
    whole = streams * SIZE / wall / 1e6
    starts = [[rng.randrange(0, SIZE - PIECE) for _ in range(ranges_each)] for _ in range(streams)]
    wall, results = parallel(streams, lambda i: curl([url] * ranges_each, ca,
                                                     [f"{s}-{s + PIECE - 1}" for s in starts[i]]))
    assert all(b == PIECE for r in results for b, _, _ in r), results
    ranged = streams * ranges_each * PIECE / wall / 1e6
    first_byte_ms = [t * 1000 for r in results for _, t, _ in r]
    return whole, ranged, first_byte_ms


class Catalog:
    """One client binary in catalogue-only mode, pointed at nginx."""

    def __init__(self, binary, env):
        import conftest
        conftest.CLIENT = Path(binary)
        self.mode = conftest.CatalogMode(env)
        self.pid = self.mode.proc.pid

    def close(self):
        self.mode.close()


def peak_growth(pid, work):
    """Runs work while sampling the process's resident memory; gives the
    highest growth over the start in MiB."""
    before = resident_mib(pid)
    peak = [before]
    done = threading.Event()

    def sample():
        while not done.is_set():
            try:
                peak[0] = max(peak[0], resident_mib(pid))
            except OSError:
                return
            time.sleep(0.01)

    t = threading.Thread(target=sample)
    t.start()
    try:
        work()
    finally:
        done.set()
        t.join()
    return peak[0] - before


def profile(binary, env, url, ca, ranges, out):
    """perf record -g of one client while it streams; prints the profile's top."""
    catalog = Catalog(binary, env)
    try:
        perf = subprocess.Popen(["perf", "record", "-q", "-g", "-o", out, "-p", str(catalog.pid)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # perf attaches to every thread
        for streams in (1, 6):
            measure(url, ca, streams, ranges, random.Random(2))
        perf.send_signal(signal.SIGINT)
        perf.wait()
    finally:
        catalog.close()
    report = subprocess.run(["perf", "report", "-i", out, "--no-children", "--percent-limit", "1", "--stdio",
                             "-g", "none", "--sort", "dso,symbol"], capture_output=True, text=True).stdout
    print(f"profile of {binary} (perf report -i {out}):")
    print("\n".join(line for line in report.splitlines() if line.strip() and not line.startswith("#")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=build_dir())
    ap.add_argument("--client", action="append", default=None)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--ranges", type=int, default=24)
    ap.add_argument("--perf", metavar="FILE")
    args = ap.parse_args()
    os.environ["VL_BUILD_DIR"] = os.path.abspath(args.build)
    clients = args.client or [os.path.join(args.build, "test-bin", "vellomar")]
    from conftest import CATALOG_BASE
    from fakes import make_ca_and_certificate

    folder = Path(tempfile.mkdtemp(prefix="vl-catalog-stream-"))
    folder.chmod(0o755)  # nginx's workers run as another user
    ca, cert, key = make_ca_and_certificate(str(folder))
    www = folder / "www"
    (www / "ia" / "metadata").mkdir(parents=True)
    (www / "ia" / "download" / "item1").mkdir(parents=True)
    (www / "ia" / "metadata" / "item1").write_text(json.dumps({"files": [{"name": "cover.jpg"},
                                                                         {"name": "Side A.mp3"}]}))
    (www / "ia" / "download" / "item1" / "Side A.mp3").write_bytes(os.urandom(SIZE))
    nginx = Nginx(str(www), tls=(cert, key))
    env = {"VL_SETTING_ARCHIVE_BASE": f"https://127.0.0.1:{nginx.port}/ia", "VL_SETTING_OUTBOUND_CA_FILE": ca}
    direct_url = f"https://127.0.0.1:{nginx.port}/ia/download/item1/Side%20A.mp3"
    stream_url = f"{CATALOG_BASE}/stream?id=ia:item1"

    variants = ["direct"] + [f"stream{i}" for i in range(len(clients))]
    figures = {v: {} for v in variants}
    memory = {v: [] for v in variants[1:]}
    rng = random.Random(1)
    loads = [os.getloadavg()[0]]
    try:
        for round_ in range(args.rounds):
            order = variants[round_ % len(variants):] + variants[:round_ % len(variants)]
            for v in order:
                catalog = None
                if v != "direct":
                    catalog = Catalog(clients[int(v[len("stream"):])], env)
                try:
                    url = direct_url if v == "direct" else stream_url
                    for streams in (1, 6):
                        whole, ranged, ttfb = measure(url, ca, streams, args.ranges, rng)
                        for k, x in ((f"whole_{streams}", whole), (f"ranges_{streams}", ranged)):
                            figures[v].setdefault(k, []).append(x)
                        figures[v].setdefault(f"first_byte_ms_{streams}", []).extend(ttfb)
                    if catalog:
                        memory[v].append(peak_growth(catalog.pid, lambda: parallel(6, lambda i: curl([url], ca))))
                finally:
                    if catalog:
                        catalog.close()
            loads.append(os.getloadavg()[0])
            print(f"round {round_ + 1} done, load average {loads[-1]:.1f}", flush=True)
        if args.perf:
            profile(clients[0], env, stream_url, ca, args.ranges, args.perf)
    finally:
        nginx.stop()
        shutil.rmtree(folder, ignore_errors=True)

    print(f"nproc {os.cpu_count()}, {args.rounds} rounds, load average {' → '.join(f'{x:.1f}' for x in loads)}")
    summary = {"nproc": os.cpu_count(), "load": loads}
    for v in variants:
        name = "direct from nginx" if v == "direct" else f"/stream of {clients[int(v[6:])]}"
        print(name)
        for k in ("whole_1", "whole_6", "ranges_1", "ranges_6"):
            mbs = statistics.median(figures[v][k])
            ratio = mbs / statistics.median(figures["direct"][k])
            summary[f"{v}_{k}_MB_s"] = round(mbs, 1)
            tail = "" if v == "direct" else f"  ratio {ratio:.2f}"
            print(f"  {k.replace('_', ', ')} at once: {mbs:8.1f} MB/s{tail}")
        for s in (1, 6):
            times = sorted(figures[v][f"first_byte_ms_{s}"])
            p50, p99 = times[len(times) // 2], times[min(len(times) - 1, int(len(times) * 0.99))]
            summary[f"{v}_first_byte_ms_{s}"] = [round(p50, 2), round(p99, 2)]
            direct = statistics.median(figures["direct"][f"first_byte_ms_{s}"])
            tail = "" if v == "direct" else f"  p50 {p50 / direct:.1f}× direct"
            print(f"  first byte of a 1 MiB range, {s} at once: p50 {p50:.2f} ms, p99 {p99:.2f} ms{tail}")
        if v != "direct":
            grow = max(memory[v])
            summary[f"{v}_rss_growth_6_streams_mib"] = round(grow, 1)
            print(f"  resident memory growth during six whole streams: {grow:.1f} MiB ({grow / 6:.1f} per stream)")
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
