#!/usr/bin/python3
"""vellomar-server at scale: stores of many accounts, changes from many
writers, reads beside them, the feed and small routes against nginx, and the
catalogue folder of many files.

For each store size the bench writes a store of that many accounts (20 liked
tracks each), starts the real server on it and measures, in alternating
rounds with medians:
  - a reference: a durable write (temporary file, flush, rename, flush of the
    folder) of a file of the store's size and of a 200-byte file, in the
    store's folder;
  - one and 32 writers for each kind of change (library PUT, profile PUT, a
    social action, a listen): changes per second and the median wait;
  - reads (GET library, GET social) alone and beside the 32 writers;
  - the feed, GET library and GET catalog with 32 connections against nginx
    serving the same bytes, both on the same two processors;
  - resident memory after start and the highest seen, and start-up time.
Then, with a catalogue folder of --catalog-files files: the scan against a
readdir + sort + lstat of the folder, searches against nginx serving the
same answers, and the slowest catalogue request while the folder is rescanned
against the median.

Writers and readers run outside the server's two processors where the
machine has four or more, and the readers on a processor of their own.
`--server-env NAME=VALUE` starts the server with a setting (repeatable);
`--each-env NAME=VALUE` measures the writers a second time on a server
started with that setting as well (one save per change, say), in the same
run.

    /usr/bin/python3 bench/store_scale.py [--accounts 1000,10000,50000] [--seconds 5] [--rounds 3]

With `--compare BINARY` it measures only the writers and reads, of the
`--binary` server and of BINARY on copies of each store, in alternating
rounds (before and after a change, on a shared machine).
"""
import argparse
import http.client
import json
import multiprocessing
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import account_name, percentile, request  # noqa: E402

KINDS = ("library", "profile", "social", "listen")
WRITERS = 32
COUNTS = [1, WRITERS]  # writer counts measured (--writers)
READERS = 2  # one for GET library, one for GET social
SMALL_FILE = 200
# Bounds on waits for the bench's own workers, so that one that fails or hangs
# ends the bench instead of stopping it for ever: the writers' first read of a
# large store on a busy machine, the last change of a phase beyond its
# seconds, and a burst of sign-ins (hashed one after another, some refused
# and tried again).
READY_WAIT_S = 300
PHASE_SLACK_S = 300
SIGN_IN_WAIT_S = 900
# A writer ends once it has given its figures; one still there after this is ended.
WRITER_END_S = 10


def durable_write(path, data):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)
    os.rename(tmp, path)
    dfd = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(dfd)
    finally:
        os.close(dfd)


def reference_writes(folder, size, rounds):
    big, small = [], []
    data = os.urandom(size)
    for _ in range(rounds):
        for sink, payload, name in ((big, data, "reference-big"), (small, data[:SMALL_FILE], "reference-small")):
            path = os.path.join(folder, name)
            t = time.perf_counter()
            durable_write(path, payload)
            sink.append(time.perf_counter() - t)
            os.unlink(path)
    return statistics.median(big), statistics.median(small)


# ---- writers: one process each, so that the clients' own locks do not show ----

def writer(host, port, token, name, kind, ready, start, stop_after, out):
    conn = http.client.HTTPConnection(host, port, timeout=600)

    def get(path):
        status, raw = request(conn, "GET", path, None, token)
        if status != 200:
            raise benchlib.BenchError(f"{kind} writer {name}: GET {path}: {status} {raw[:200]!r}")
        return json.loads(raw)

    body = None
    if kind == "library":
        body = get("/library")
    elif kind == "profile":
        body = get("/profile?name=" + name)
    ready.put(1)
    if not start.wait(READY_WAIT_S):
        raise benchlib.BenchError(f"{kind} writer {name}: not started within {READY_WAIT_S} s")
    stop_at = time.monotonic() + stop_after
    waits, errors, n, failures = [], 0, 0, {}
    while time.monotonic() < stop_at:
        n += 1
        if kind == "library":
            path, method, payload = "/library", "PUT", body
            body["Artists"] = ["Artist %d" % (n % 7)]
        elif kind == "profile":
            path, method, payload = "/profile", "PUT", body
            body["Bio"] = "bio %d" % n
        elif kind == "social":
            path, method, payload = "/social", "POST", {"Kind": "install", "Value": "theme 3", "Room": account_name(1)}
        else:
            path, method, payload = "/social", "POST", {"Kind": "listen", "Value": "180"}
        t = time.perf_counter()
        try:
            status, raw = request(conn, method, path, payload, token)
        except (OSError, http.client.HTTPException) as e:
            # Counted, and the next change goes on a new connection.
            conn.close()
            status, raw = type(e).__name__, b""
        waits.append(time.perf_counter() - t)
        if status != 200:
            failures[status] = failures.get(status, 0) + 1
            errors += 1
            if kind == "library" and status == 409:
                body["Revision"] = get("/library")["Revision"]
            continue
        if kind == "library":
            body["Revision"] = int(raw)
    if failures:
        print(f"{kind} writer: {failures}", file=sys.stderr, flush=True)
    out.put((waits, errors))


def write_phase(server, accounts, kind, count, seconds, read_tokens, cpus):
    """`count` writers of one kind for `seconds`, with one reader of each read
    route beside them (or alone with count 0). Gives changes/s, the writers'
    median wait, errors and the readers' loadgen fields."""
    ctx = multiprocessing.get_context("fork")
    ready, out, start = ctx.Queue(), ctx.Queue(), ctx.Event()
    procs = [ctx.Process(target=writer, name=f"{kind} writer {name}", daemon=True,
                         args=(server.host, server.port, token, name, kind, ready, start, seconds, out))
             for name, token in accounts[:count]]
    # The readers get a processor of their own: their wait is the server's,
    # not a turn behind 32 writer processes on the same processor.
    reader_cpus, writer_cpus = (cpus, cpus)
    if cpus and len(cpus) > 1:
        reader_cpus, writer_cpus = {max(cpus)}, set(cpus) - {max(cpus)}

    def read(route, token):
        return route, benchlib.run_load(server.port, seconds, 1, ["/" + route],
                                        headers=["Authorization: Bearer " + token], cpus=reader_cpus)

    readers = benchlib.Threads()
    try:
        for p in procs:
            p.start()
            if writer_cpus:
                os.sched_setaffinity(p.pid, writer_cpus)
        benchlib.gather(ready, procs, len(procs), f"{kind} writers getting ready", READY_WAIT_S)
        for route, token in zip(("library", "social"), read_tokens):
            readers.start(f"GET {route} reader", read, route, token)
        start.set()
        waits, errors = [], 0
        for w, e in benchlib.gather(out, procs, len(procs), f"{kind} writers", seconds + PHASE_SLACK_S):
            waits.extend(w)
            errors += e
        reads = dict(readers.join(seconds + benchlib.LOAD_SLACK_S))
    finally:
        benchlib.stop_processes(procs, WRITER_END_S)
    rate = len(waits) / seconds if count else 0
    return rate, (statistics.median(waits) if waits else float("nan")), errors, reads


def measure_writes(server, tokens, read_tokens, seconds, rounds, cpus, kinds=KINDS):
    """Alternating rounds over kinds and writer counts; reads alone in each
    round too. Gives medians by (kind, count) and by read route."""
    runs = {}
    for _ in range(rounds):
        for route, fields in write_phase(server, tokens, "listen", 0, seconds, read_tokens, cpus)[3].items():
            runs.setdefault(("alone", route), []).append(fields)
        for kind in kinds:
            for count in COUNTS:
                rate, wait, errors, reads = write_phase(server, tokens, kind, count, seconds, read_tokens, cpus)
                runs.setdefault((kind, count), []).append((rate, wait, errors))
                if count == WRITERS:
                    for route, fields in reads.items():
                        runs.setdefault(("beside", route), []).append(fields)
    summary = {}
    for key, values in runs.items():
        if key[0] in ("alone", "beside"):
            summary[key] = {f: statistics.median(v[f] for v in values) for f in ("p50_us", "p99_us", "rps", "errors")}
        else:
            summary[key] = (statistics.median(v[0] for v in values), statistics.median(v[1] for v in values),
                            sum(v[2] for v in values))
    return summary


# ---- against nginx on the same processors ----

def against_nginx(server, token, routes, seconds, rounds, server_cpus, client_cpus):
    """Each route's body fetched once and served by nginx too; 32 connections
    on each in alternating rounds. Gives route -> (server rps, nginx rps,
    server p50 us, nginx p50 us, body bytes)."""
    www = tempfile.mkdtemp(prefix="vl-bench-www-")
    bodies = {}
    conn = http.client.HTTPConnection(server.host, server.port, timeout=120)
    for route in routes:
        status, body = request(conn, "GET", route, None, token)
        if status != 200:
            raise benchlib.BenchError(f"GET {route}: {status} {body[:200]!r}")
        bodies[route] = body
        with open(os.path.join(www, route.strip("/")), "wb") as f:
            f.write(body)
    conn.close()
    os.chmod(www, 0o755)
    benchlib.pin(server.pid, server_cpus)
    nginx = benchlib.Nginx(www, cpus=server_cpus, locations="location / { }")
    results = {}
    try:
        header = ["Authorization: Bearer " + token]
        for route in routes:
            ours, theirs = [], []
            benchlib.run_load(server.port, 0.5, WRITERS, [route], header, client_cpus)
            benchlib.run_load(nginx.port, 0.5, WRITERS, [route], header, client_cpus)
            for _ in range(rounds):
                ours.append(benchlib.run_load(server.port, seconds, WRITERS, [route], header, client_cpus))
                theirs.append(benchlib.run_load(nginx.port, seconds, WRITERS, [route], header, client_cpus))
            med = lambda runs, f: statistics.median(r[f] for r in runs)  # noqa: E731
            results[route] = (med(ours, "rps"), med(theirs, "rps"), med(ours, "p50_us"), med(theirs, "p50_us"),
                              len(bodies[route]), sum(r["errors"] for r in ours + theirs))
    finally:
        nginx.stop()
        benchlib.pin(server.pid, None)
        shutil.rmtree(www, ignore_errors=True)
    return results


def processors():
    """The server's two processors and the clients' others (no pinning on a
    small machine)."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 4:
        return None, None
    return set(cpus[:2]), set(cpus[2:])


def sign_in(server, count):
    """Sessions of `count` accounts spread over the store, from many loopback
    addresses; sign-ins hash slowly, so several run at once."""
    names = [account_name(i) for i in range(count)]

    def one(i):
        return benchlib.login(server.host, server.port, names[i], "127.0.%d.%d" % (1 + i // 10, 2 + i % 10))

    tokens = benchlib.in_threads(one, range(count), "sign-in", SIGN_IN_WAIT_S)
    return list(zip(names, tokens))


def store_size(args, accounts, server_cpus, client_cpus, catalog):
    print(f"\n== {accounts:,} accounts", flush=True)
    with tempfile.TemporaryDirectory(prefix="vl-bench-store-", dir=args.folder) as tmp:
        data = os.path.join(tmp, "data")
        os.makedirs(data, mode=0o700)
        size = benchlib.make_store(os.path.join(data, "store.json"), accounts, args.tracks)
        big, small = reference_writes(data, size, max(args.rounds, 5))
        print(f"store {size / 1e6:.1f} MB; reference durable write: store's size {big * 1e3:.1f} ms, "
              f"{SMALL_FILE} bytes {small * 1e3:.2f} ms; load average {os.getloadavg()[0]:.0f}", flush=True)

        env = dict(e.split("=", 1) for e in args.server_env)
        env["VELLOMAR_CATALOG"] = catalog
        modes = [("", env)]
        if args.each_env:
            modes.append((" [" + " ".join(args.each_env) + "]", {**env, **dict(e.split("=", 1) for e in args.each_env)}))
        for label, mode_env in modes:
            startups = []
            for _ in range(2):
                server = benchlib.Server(args.binary, data, mode_env)
                startups.append(server.startup)
                if len(startups) < 2:
                    server.stop()
            try:
                rss_start = benchlib.resident_mib(server.pid)
                users = sign_in(server, WRITERS + READERS)
                # Sign-ins hash on every processor; the changes and reads on the server's own.
                benchlib.pin(server.pid, server_cpus)
                tokens, read_tokens = users[:WRITERS], [t for _, t in users[WRITERS:]]
                print(f"start-up{label} {statistics.median(startups) * 1e3:.0f} ms; resident after start "
                      f"{rss_start:.0f} MiB", flush=True)
                kinds = () if "writes" in args.skip.split(",") else KINDS
                w = measure_writes(server, tokens, read_tokens, args.seconds, args.rounds, client_cpus, kinds)
                hwm = benchlib.resident_mib(server.pid, "VmHWM")
                print(f"{'change' + label:<24} {'writers':>7} {'changes/s':>10} {'median wait':>12} "
                      f"{'x ref':>6} {'errors':>6}")
                for kind in kinds:
                    for count in COUNTS:
                        rate, wait, errors = w[(kind, count)]
                        print(f"{kind:<24} {count:>7} {rate:>10.1f} {wait * 1e3:>10.1f}ms {wait / big:>6.2f} "
                              f"{errors:>6}")
                print(f"{'read':<24} {'p50 alone':>10} {'p99 alone':>10} {'p99 beside':>11} {'ratio':>6}")
                for route in ("library", "social") if WRITERS in COUNTS and kinds else ():
                    a, b = w[("alone", route)], w[("beside", route)]
                    print(f"{'GET ' + route:<24} {a['p50_us'] / 1e3:>8.2f}ms {a['p99_us'] / 1e3:>8.2f}ms "
                          f"{b['p99_us'] / 1e3:>9.2f}ms {b['p99_us'] / a['p99_us']:>6.2f}")
                print(f"resident: after start {rss_start:.0f} MiB, highest {hwm:.0f} MiB "
                      f"({hwm / rss_start:.2f}x); load average {os.getloadavg()[0]:.0f}", flush=True)
                if label:
                    continue
                feed_p50 = w[("alone", "social")]["p50_us"]
                vs = against_nginx(server, read_tokens[0], ["/social", "/library", "/catalog"], args.seconds,
                                   args.rounds, server_cpus, client_cpus)
                print(f"{'route (32 connections)':<24} {'bytes':>7} {'server req/s':>13} {'nginx req/s':>12} "
                      f"{'ratio':>6} {'p50':>9} {'nginx p50':>10}")
                for route, (ours, theirs, p50, np50, size_b, errors) in vs.items():
                    note = f"  errors {errors:.0f}" if errors else ""
                    print(f"GET {route:<20} {size_b:>7} {ours:>13.0f} {theirs:>12.0f} "
                          f"{ours / theirs if theirs else float('nan'):>6.2f} "
                          f"{p50 / 1e3:>7.2f}ms {np50 / 1e3:>8.2f}ms{note}", flush=True)
            finally:
                server.stop()
        return feed_p50


def compare(args, accounts, server_cpus, client_cpus, catalog):
    """The writes and reads of two server programs on copies of one store, in
    alternating rounds: figures of each and their ratio (second / first)."""
    print(f"\n== {accounts:,} accounts: {args.binary} against {args.compare}", flush=True)
    with tempfile.TemporaryDirectory(prefix="vl-bench-store-", dir=args.folder) as tmp:
        datas = [os.path.join(tmp, "data-a"), os.path.join(tmp, "data-b")]
        for d in datas:
            os.makedirs(d, mode=0o700)
        size = benchlib.make_store(os.path.join(datas[0], "store.json"), accounts, args.tracks)
        shutil.copyfile(os.path.join(datas[0], "store.json"), os.path.join(datas[1], "store.json"))
        big, small = reference_writes(datas[0], size, max(args.rounds, 5))
        print(f"store {size / 1e6:.1f} MB; reference durable write: store's size {big * 1e3:.1f} ms, "
              f"{SMALL_FILE} bytes {small * 1e3:.2f} ms; load average {os.getloadavg()[0]:.0f}", flush=True)
        env = dict(e.split("=", 1) for e in args.server_env)
        env["VELLOMAR_CATALOG"] = catalog
        kinds = () if "writes" in args.skip.split(",") else KINDS
        servers, results = [], [[], []]
        try:
            for binary, data in zip((args.binary, args.compare), datas):
                servers.append(benchlib.Server(binary, data, env))
            users = [sign_in(server, WRITERS + READERS) for server in servers]
            for server in servers:
                benchlib.pin(server.pid, server_cpus)
            refs = [big]
            for r in range(args.rounds):
                # The reference again in every round: on a shared machine the disk's pace drifts.
                refs.append(reference_writes(datas[0], size, 3)[0])
                for i in ((0, 1) if r % 2 == 0 else (1, 0)):
                    tokens, read_tokens = users[i][:WRITERS], [t for _, t in users[i][WRITERS:]]
                    results[i].append(measure_writes(servers[i], tokens, read_tokens, args.seconds, 1,
                                                     client_cpus, kinds))
            hwm = [benchlib.resident_mib(server.pid, "VmHWM") for server in servers]
        finally:
            for server in servers:
                server.stop()
        big = statistics.median(refs)
        print(f"load average after: {os.getloadavg()[0]:.0f}; reference of the store's size over the rounds: "
              f"median {big * 1e3:.1f} ms ({', '.join(f'{r * 1e3:.0f}' for r in refs)})")
        med = statistics.median

        def figure(i, key, pick):
            return med(pick(run[key]) for run in results[i])

        print(f"{'change':<10} {'writers':>7} {'changes/s':>19} {'median wait x ref':>23} {'ratio':>6}")
        for kind in kinds:
            for count in COUNTS:
                rates = [figure(i, (kind, count), lambda v: v[0]) for i in (0, 1)]
                waits = [figure(i, (kind, count), lambda v: v[1]) / big for i in (0, 1)]
                print(f"{kind:<10} {count:>7} {rates[0]:>9.1f} {rates[1]:>9.1f} {waits[0]:>11.2f} {waits[1]:>11.2f} "
                      f"{waits[1] / waits[0]:>6.2f}")
        print(f"{'read':<10} {'p99 alone ms':>19} {'p99 beside ms':>19} {'beside/alone':>15}")
        for route in ("library", "social") if WRITERS in COUNTS and kinds else ():
            alone = [figure(i, ("alone", route), lambda v: v["p99_us"]) / 1e3 for i in (0, 1)]
            beside = [figure(i, ("beside", route), lambda v: v["p99_us"]) / 1e3 for i in (0, 1)]
            print(f"GET {route:<6} {alone[0]:>9.2f} {alone[1]:>9.2f} {beside[0]:>9.2f} {beside[1]:>9.2f} "
                  f"{beside[0] / alone[0]:>7.2f} {beside[1] / alone[1]:>7.2f}")
        print(f"highest resident: {hwm[0]:.0f} MiB, {hwm[1]:.0f} MiB", flush=True)


# ---- the catalogue folder ----

def catalog_queries(folder):
    """Searches a person might type: artists, titles, parts of words, Cyrillic."""
    return ["artist 12", "artist 7", "title 19", "title 1234", "live", "кино", "звёзды 4", "ночь",
            "песня", "город 1", "tist 3", "e 5", "(live)", "title 9999", "nothing like this", "a"]


def rescan_windows(pid, stop, windows):
    """Records when the server's background scan thread runs."""
    scanning_since = None
    task = f"/proc/{pid}/task"
    while not stop.is_set():
        found = False
        try:
            for tid in os.listdir(task):
                try:
                    with open(f"{task}/{tid}/comm") as f:
                        if f.read().strip() == "catalog-scan":
                            found = True
                            break
                except OSError:
                    pass
        except OSError:
            break
        now = time.monotonic()
        if found and scanning_since is None:
            scanning_since = now
        elif not found and scanning_since is not None:
            windows.append((scanning_since, now))
            scanning_since = None
        time.sleep(0.002)


def catalogue(args, server_cpus, client_cpus):
    print(f"\n== catalogue folder of {args.catalog_files:,} files; load average {os.getloadavg()[0]:.0f}", flush=True)
    with tempfile.TemporaryDirectory(prefix="vl-bench-catalog-", dir=args.folder) as tmp:
        os.chmod(tmp, 0o711)  # nginx's workers reach www inside
        folder = os.path.join(tmp, "catalog")
        scan = subprocess.run([os.path.join(benchlib.build_dir(), "bench", "vs_catalog_bench"),
                               str(args.catalog_files), folder, str(max(args.rounds, 5))],
                              check=True, capture_output=True, text=True).stdout
        print("\n".join(l for l in scan.splitlines() if not l.startswith("search")), flush=True)
        data = os.path.join(tmp, "data")
        os.makedirs(data, mode=0o700)
        server = benchlib.Server(args.binary, data, {"VELLOMAR_CATALOG": folder})
        www = os.path.join(tmp, "www")
        os.makedirs(os.path.join(www, "answers"))
        try:
            conn = http.client.HTTPConnection(server.host, server.port, timeout=120)
            paths, media = [], []
            for q in catalog_queries(folder):
                enc = urllib.parse.quote(q, safe="")
                status, body = request(conn, "GET", "/catalog?q=" + enc)
                if status != 200:
                    raise benchlib.BenchError(f"catalogue search {q!r}: {status} {body[:200]!r}")
                with open(os.path.join(www, "answers", enc), "wb") as f:
                    f.write(body)
                paths.append("/catalog?q=" + enc)
                media += ["/media/tracks/%s/cover" % e["ID"] for e in json.loads(body)[:3] if e["Cover"]]
            conn.close()
            for dirpath, _, files in os.walk(www):
                os.chmod(dirpath, 0o755)
                for f in files:
                    os.chmod(os.path.join(dirpath, f), 0o644)

            benchlib.pin(server.pid, server_cpus)
            nginx = benchlib.Nginx(www, cpus=server_cpus, locations="location = /catalog { try_files /answers/$arg_q =404; }")
            try:
                ours, theirs = [], []
                benchlib.run_load(server.port, 0.5, WRITERS, paths, (), client_cpus)
                benchlib.run_load(nginx.port, 0.5, WRITERS, paths, (), client_cpus)
                for _ in range(args.rounds):
                    ours.append(benchlib.run_load(server.port, args.seconds, WRITERS, paths, (), client_cpus))
                    theirs.append(benchlib.run_load(nginx.port, args.seconds, WRITERS, paths, (), client_cpus))
            finally:
                nginx.stop()
            o = statistics.median(r["rps"] for r in ours)
            t = statistics.median(r["rps"] for r in theirs)
            errors = sum(r["errors"] for r in ours + theirs)
            print(f"search ({len(paths)} queries, 32 connections): server {o:.0f} req/s, nginx {t:.0f} req/s, "
                  f"ratio {o / t if t else float('nan'):.2f}" + (f", {errors:.0f} errors" if errors else ""),
                  flush=True)

            # Requests of every catalogue kind across two rescans.
            mix = paths + ["/catalog"] * 4 + media
            stop, windows = threading.Event(), []
            watcher = benchlib.Threads()
            watcher.start("rescan watcher", rescan_windows, server.pid, stop, windows)
            bucket_ms = 20
            buckets = os.path.join(tmp, "buckets")
            began = time.monotonic()
            try:
                fields = benchlib.run_load(server.port, args.rescan_seconds, 4, mix, (), client_cpus,
                                           (bucket_ms, buckets))
            finally:
                stop.set()
            watcher.join(benchlib.LOAD_SLACK_S)
            during, outside = [], []
            with open(buckets) as f:
                for line in f:
                    at, _, slowest = (int(x) for x in line.split())
                    start = began + at / 1000
                    end = start + bucket_ms / 1000
                    hit = any(s - 0.005 < end and start < e + 0.005 for s, e in windows)
                    (during if hit else outside).append(slowest)
            med = fields["p50_us"]
            scans = ", ".join(f"{(e - s) * 1e3:.0f} ms" for s, e in windows) or "none"
            print(f"rescans seen: {scans}; catalogue requests: median {med / 1e3:.2f} ms, "
                  f"p99.9 {fields['p999_us'] / 1e3:.2f} ms, {fields['errors']:.0f} errors", flush=True)
            # On a busy machine any moment may hold a slow request: the slowest
            # of each window during rescans beside those of the other windows.
            print(f"slowest request of a {bucket_ms} ms window: during rescans {max(during, default=0) / 1e3:.2f} ms "
                  f"({max(during, default=0) / med:.2f}x the median); other windows: median "
                  f"{percentile(outside, 50) / 1e3:.2f} ms, p99 {percentile(outside, 99) / 1e3:.2f} ms, "
                  f"slowest {max(outside, default=0) / 1e3:.2f} ms; load average {os.getloadavg()[0]:.0f}", flush=True)
        finally:
            benchlib.pin(server.pid, None)
            server.stop()



def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--accounts", default="1000,10000,50000")
    ap.add_argument("--seconds", type=float, default=5, help="length of each measured phase")
    ap.add_argument("--rounds", type=int, default=3, help="alternating rounds; medians are printed")
    ap.add_argument("--tracks", type=int, default=20, help="library tracks per account")
    ap.add_argument("--catalog-files", type=int, default=20000)
    ap.add_argument("--rescan-seconds", type=float, default=45, help="catalogue load across two rescans")
    ap.add_argument("--server-env", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--each-env", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--folder", default=None, help="where stores are written (default: the temporary folder)")
    ap.add_argument("--writers", default="1,32", help="writer counts measured (32 also measures reads beside)")
    ap.add_argument("--skip", default="", help="comma-separated parts to leave out: stores, writes, catalogue")
    ap.add_argument("--binary", default=os.path.join(benchlib.build_dir(), "bin", "vellomar-server"))
    ap.add_argument("--compare", metavar="BINARY", help="a second server program: only the writes and reads of "
                    "both, in alternating rounds on copies of each store")
    args = ap.parse_args()
    COUNTS[:] = [int(c) for c in args.writers.split(",")]
    for p in (args.binary, os.path.join(benchlib.build_dir(), "bench", "vl_loadgen")):
        if not os.path.exists(p):
            raise benchlib.BenchError(f"missing {p}: build first")
    skip = set(filter(None, args.skip.split(",")))
    server_cpus, client_cpus = processors()
    print(f"processors: server and nginx {sorted(server_cpus) if server_cpus else 'all'}, "
          f"clients {sorted(client_cpus) if client_cpus else 'all'} (readers on the last); "
          f"{args.rounds} rounds of {args.seconds:g} s")

    with tempfile.TemporaryDirectory(prefix="vl-bench-small-catalog-") as small:
        # GET catalog among the small routes: a short list.
        for i in range(12):
            with open(os.path.join(small, f"Artist {i} - Song {i}.mp3"), "wb") as f:
                f.write(b"x")
        if args.compare:
            for accounts in [int(a) for a in args.accounts.split(",")]:
                compare(args, accounts, server_cpus, client_cpus, small)
            return
        if "catalogue" not in skip:
            catalogue(args, server_cpus, client_cpus)
        if "stores" not in skip:
            feed = {}
            for accounts in [int(a) for a in args.accounts.split(",")]:
                feed[accounts] = store_size(args, accounts, server_cpus, client_cpus, small)
            if len(feed) > 1:
                lo, hi = min(feed), max(feed)
                print(f"\nfeed p50 alone: {feed[hi] / 1e3:.2f} ms at {hi:,} accounts, {feed[lo] / 1e3:.2f} ms at "
                      f"{lo:,} ({feed[hi] / feed[lo]:.2f}x)")


if __name__ == "__main__":
    benchlib.run(main)
