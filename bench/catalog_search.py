#!/usr/bin/python3
"""Searches through the client's catalogue server against the same upstream
fetched directly, in one run on loopback.

The scripted HTTPS upstream of the tests answers a 25-track Deezer fixture
after a fixed delay. The reference is six clients fetching that fixture
straight from the upstream (the most six workers can do); then 6, 12 and 24
clients search "/search?src=dz" through the catalogue server. Prints
searches/s of each, the ratio to the reference, the upstream connections
opened per 1,000 searches, and the server's resident memory before and after
10,000 searches without delay.

    bench/catalog_search.py [--build build] [--seconds 10] [--delay 0.1]
"""
import argparse
import http.client
import json
import os
import ssl
import sys
import tempfile
import threading
import time

from benchlib import ROOT, build_dir, resident_mib

sys.path.insert(0, os.path.join(ROOT, "tests", "catalog"))


def fixture():
    items = [{"id": 3135556 + i, "title": f"Track {i}", "duration": 200 + i, "rank": 100000 - i,
              "artist": {"id": 27, "name": "Daft Punk", "picture": "https://img.test/a.jpg"},
              "album": {"id": 302127, "title": "Discovery", "cover_medium": f"https://img.test/c/{i}.jpg"}}
             for i in range(25)]
    return json.dumps({"data": items, "total": 25, "next": "https://api.test/search?index=25"})


def run_clients(n, fetch, seconds=None, total=None):
    """n threads repeat fetch(conn) for the given time, or until total
    requests are made; gives (done, errors)."""
    stop = time.monotonic() + seconds if seconds else None
    left = [total]
    lock = threading.Lock()
    counts = [[0, 0] for _ in range(n)]

    def more():
        if stop:
            return time.monotonic() < stop
        with lock:
            left[0] -= 1
            return left[0] >= 0

    def loop(slot):
        conn = None
        while more():
            try:
                conn, ok = fetch(conn)
            except OSError:
                conn, ok = None, False
            counts[slot][0 if ok else 1] += 1

    threads = [threading.Thread(target=loop, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(c[0] for c in counts), sum(c[1] for c in counts)


def direct(upstream, context):
    def fetch(conn):
        conn = conn or http.client.HTTPSConnection("127.0.0.1", upstream.port, context=context, timeout=30)
        conn.request("GET", "/dz/search?q=daft+punk&limit=25")
        r = conn.getresponse()
        r.read()
        return conn, r.status == 200
    return fetch


def through(probe):
    host, port = probe.base[len("http://"):].split("/")[0].split(":")
    path = "/" + probe.base.split("/", 3)[3] + "/search?q=daft%20punk&src=dz"

    def fetch(conn):
        conn = conn or http.client.HTTPConnection(host, int(port), timeout=30)
        conn.request("GET", path)
        r = conn.getresponse()
        r.read()
        return conn, r.status == 200
    return fetch


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=build_dir())
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--delay", type=float, default=0.1)
    args = ap.parse_args()
    os.environ["VL_BUILD_DIR"] = os.path.abspath(args.build)
    from conftest import Probe
    from fakes import Script, Upstream

    folder = tempfile.mkdtemp()
    upstream = Upstream(folder)
    body = fixture()
    upstream.script("/dz/search", Script(body, delay=args.delay))
    context = ssl.create_default_context(cafile=upstream.ca)
    probe = Probe(upstream.env())
    print(f"nproc {os.cpu_count()}, upstream delay {args.delay * 1000:.0f} ms, {args.seconds:.0f} s per run")

    done, errors = run_clients(6, direct(upstream, context), seconds=args.seconds)
    reference = done / args.seconds
    print(f"reference: 6 clients straight to the upstream  {reference:7.1f} /s  errors {errors}")
    for n in (6, 12, 24):
        done, errors = run_clients(n, through(probe), seconds=args.seconds)
        rate = done / args.seconds
        print(f"catalogue: {n:2d} clients                        {rate:7.1f} /s  errors {errors}  "
              f"ratio {rate / reference:.2f}")

    # A fresh server, so that every connection it opens is counted.
    probe.close()
    probe = Probe(upstream.env())
    upstream.script("/dz/search", Script(body))
    with upstream.lock:
        opened = upstream.connections
    search = through(probe)
    search(None)
    before = resident_mib(probe.proc.pid)
    done, errors = run_clients(6, search, total=10000)
    with upstream.lock:
        opened = upstream.connections - opened
    after = resident_mib(probe.proc.pid)
    print(f"10,000 searches (6 clients, no delay): errors {errors}, upstream connections opened {opened} "
          f"({opened * 1000 / max(done, 1):.2f} per 1,000)")
    print(f"resident memory: {before:.1f} MiB before, {after:.1f} MiB after ({after - before:+.1f} MiB)")
    probe.close()
    upstream.close()


if __name__ == "__main__":
    main()
