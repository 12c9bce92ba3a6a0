#!/usr/bin/python3
"""The catalogue-only client (`vellomar --catalog`) under hostile upstreams for
a given time, best on the sanitizer build (build-asan, -DVL_SANITIZE=ON).

One scripted HTTPS upstream stands in for every source. Each request the walk
makes names, in its query or item id, how the upstream is to answer it: well,
slowly, never, endlessly, a byte a second, with a giant or malformed body,
a length or range that lies, a redirect loop, a broken chunked body, a header
bomb, a connection dropped mid-body. Eight walkers send searches, artist lists,
"/stream" downloads (read whole, in part or abandoned, with and without
ranges), "/now", "/obs" and odd targets, each with a time limit.

Findings: every sanitizer report, every end of the process (it is started
again and the walk goes on), every record in its crash log, every answer the
walk could not get because the port was closed. The walk also times "/now"
alone before the walk (the reference) and during it, and prints the ratio,
the load of the machine and the process's peak memory.

The client listens on the fixed port 47682; where user namespaces are allowed
the walk runs in a private network namespace so that it holds no port other
tests wait for.

    bench/catalog_hostile_walk.py --minutes 30 [--build build-asan] [--seed 1] [--out DIR]
"""
import argparse
import faulthandler
import gzip
import http.client
import importlib.util
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "catalog"))

from fakes import Script, Upstream  # noqa: E402

PORT = 47682
BASE = "/dev"
WALKERS = 8
REQUEST_LIMIT = 90.0  # seconds a walker waits for one answer
STREAM_READ_CAP = 96 << 20  # bytes a walker reads of one download at most
SOURCES = {
    "dz": "/dz/search", "am": "/it/search", "ym": "/ym/search", "ia": "/ia/advancedsearch.php",
    "yt": "/yt/results", "ytm": "/ytm/youtubei/v1/search", "sp": "/sp/v1/search", "sc": "/sc/tracks",
}
KINDS = ["ok", "slow", "silent", "endless", "trickle", "giant", "deep", "garbage", "truncated", "badutf8",
         "numbers", "longer", "shorter", "dropped", "redirect_loop", "redirect_far", "bad_location", "status",
         "html", "gzip_bomb", "bad_chunks", "header_bomb", "wrong_types", "empty"]
STREAM_KINDS = ["ok", "slow", "endless", "trickle", "longer", "shorter", "dropped", "range_lie", "range_none",
                "range_huge", "redirect_loop", "redirect_far", "status", "bad_chunks", "giant_announce"]


def deezer(n):
    return {"data": [{"id": i, "title": f"T{i}", "duration": 200, "artist": {"name": "A"},
                      "album": {"title": "L", "cover_medium": "http://img.test/c.jpg"}} for i in range(n)]}


def itunes(n):
    return {"results": [{"trackId": i, "trackName": "T", "artistName": "A", "collectionName": "L",
                         "trackTimeMillis": 200000, "artworkUrl100": "http://i.test/100x100bb/1.jpg"}
                        for i in range(n)]}


def yandex(n):
    return {"result": {"tracks": {"results": [{"id": i, "title": "T", "durationMs": 1000, "artists": [{"name": "A"}],
                                              "albums": [{"id": 1, "title": "L"}], "coverUri": "img1.test/g/%%"}
                                             for i in range(n)]}}}


def archive(n):
    return {"response": {"docs": [{"identifier": f"x{i}", "title": "T", "creator": "C"} for i in range(n)]}}


def youtube(n):
    videos = [{"videoRenderer": {"videoId": "vid%08d" % i, "title": {"runs": [{"text": "T"}]},
                                 "ownerText": {"runs": [{"text": "O"}]}, "lengthText": {"simpleText": "3:45"},
                                 "thumbnail": {"thumbnails": [{"url": "S"}]}}} for i in range(n)]
    data = {"contents": {"twoColumnSearchResultsRenderer": {"primaryContents": {"sectionListRenderer": {
        "contents": [{"itemSectionRenderer": {"contents": videos}}]}}}}}
    return "<html><script>var ytInitialData = " + json.dumps(data) + ";window.x=1;</script>"


def youtube_music(n):
    return {"contents": [{"musicResponsiveListItemRenderer": {
        "playlistItemData": {"videoId": "id%09d" % i},
        "flexColumns": [
            {"musicResponsiveListItemFlexColumnRenderer": {"text": {"runs": [{"text": "T"}]}}},
            {"musicResponsiveListItemFlexColumnRenderer": {"text": {"runs": [{"text": "A"}, {"text": " • "},
                                                                             {"text": "3:45"}]}}}]}}
        for i in range(n)]}


def spotify(n):
    return {"tracks": {"items": [{"id": "s%d" % i, "name": "T", "duration_ms": 1000, "artists": [{"name": "A"}],
                                  "album": {"name": "L", "images": [{"url": "u"}]}} for i in range(n)]}}


def soundcloud(n):
    return [{"id": i, "title": "T", "duration": 1000, "user": {"username": "A"}, "permalink_url": "http://sc.test/x"}
            for i in range(n)]


MAKERS = {"dz": deezer, "am": itunes, "ym": yandex, "ia": archive, "yt": youtube, "ytm": youtube_music,
          "sp": spotify, "sc": soundcloud}


def body_of(src, n):
    value = MAKERS[src](n)
    return value.encode() if isinstance(value, str) else json.dumps(value).encode()


class Endless:
    """A body without end: `piece` again and again, sliced as the fake sends it."""

    def __init__(self, piece):
        self.piece = piece

    def __len__(self):
        return 1 << 40

    def __getitem__(self, part):
        size = part.stop - part.start
        reps = size // len(self.piece) + 1
        return (self.piece * reps)[:size]


class Giants:
    """Large valid answers, made once per source and size."""

    def __init__(self):
        self.made = {}
        self.lock = threading.Lock()

    def get(self, src, mib):
        with self.lock:
            key = (src, mib)
            if key not in self.made:
                one = len(body_of(src, 100)) / 100
                self.made[key] = body_of(src, int(mib * (1 << 20) / one))
            return self.made[key]


GIANTS = Giants()
BOMB = gzip.compress(b"\0" * (256 << 20), 9)


def hostile(kind, src, path, rng, base, alt_base, full_target):
    """The upstream's answer of a kind, for a search source's path."""
    good = body_of(src, rng.randint(0, 40))
    ctype = "text/html" if src == "yt" else "application/json"
    if kind == "ok":
        return Script(good, content_type=ctype)
    if kind == "slow":
        return Script(good, content_type=ctype, delay=rng.uniform(1, 25))
    if kind == "silent":
        return Script(good, content_type=ctype, delay=rng.uniform(30, 120))
    if kind == "endless":
        return Script(Endless(good[:-2] + b","), content_type=ctype, length=False, drip=(1 << 14, 0.01))
    if kind == "trickle":
        return Script(Endless(b" "), content_type=ctype, length=rng.random() < 0.5, drip=(1, 1.0))
    if kind == "giant":
        return Script(GIANTS.get(src, rng.choice([2, 8, 8, 32])), content_type=ctype)
    if kind == "deep":
        depth = rng.choice([200, 10000, 1000000])
        return Script(b"[" * depth + b"]" * depth, content_type=ctype)
    if kind == "garbage":
        return Script(rng.randbytes(rng.randint(1, 200000)), content_type=ctype)
    if kind == "truncated":
        return Script(good[:rng.randint(0, max(0, len(good) - 1))], content_type=ctype)
    if kind == "badutf8":
        return Script(good.replace(b'"T', b'"\xff\xfe\xc0\x80', 5).replace(b'"A"', b'"\xed\xa0\x80"'),
                      content_type=ctype)
    if kind == "numbers":
        return Script(re.sub(rb'"id": (\d+)', lambda m: rng.choice(
            [b'"id": 1e99999', b'"id": -0', b'"id": 18446744073709551616', b'"id": 1.5e-400',
             b'"id": 123456789012345678901234567890', b'"id": -9223372036854775809']), good), content_type=ctype)
    if kind == "wrong_types":
        return Script(re.sub(rb'"(title|name|duration|artist|album)": ', lambda m: m.group(0) + rng.choice(
            [b"null, \"x\": ", b"[], \"x\": ", b"{}, \"x\": "]), good), content_type=ctype)
    if kind == "longer":
        return Script(good, content_type=ctype, announce=len(good) + rng.randint(1, 1 << 20))
    if kind == "shorter":
        return Script(good, content_type=ctype, announce=max(0, len(good) - rng.randint(1, 100)))
    if kind == "dropped":
        return Script(good, content_type=ctype, stop_after=rng.randint(0, len(good)))
    if kind == "redirect_loop":
        return Script(status=rng.choice([301, 302, 307, 308]), content_type="text/plain",
                      headers=[("Location", full_target)])
    if kind == "redirect_far":
        return Script(status=302, content_type="text/plain",
                      headers=[("Location", alt_base + full_target)])
    if kind == "bad_location":
        return Script(status=302, content_type="text/plain", headers=[("Location", rng.choice(
            ["", "http://[::1", "ftp://x/", "//", "http://127.0.0.1:1/", "x" * 70000, "\x7f\x01",
             "https://127.0.0.1:0/"]))])
    if kind == "status":
        return Script(good, status=rng.choice([100, 199, 204, 206, 304, 400, 404, 416, 500, 502, 599, 999]),
                      content_type=ctype)
    if kind == "html":
        return Script(b"<html><body>Service unavailable</body></html>", content_type="text/html")
    if kind == "gzip_bomb":
        return Script(BOMB, content_type=ctype, headers=[("Content-Encoding", "gzip")])
    if kind == "bad_chunks":
        return Script(rng.choice([b"fffffffffffffffff\r\nabc", b"5\r\nab", b"-1\r\n\r\n", b"0x10\r\n" + b"a" * 16,
                                  b"4\r\n{\"a\"\r\nffffffff\r\n" + b"a" * 1000]),
                      content_type=ctype, length=False, headers=[("Transfer-Encoding", "chunked")])
    if kind == "header_bomb":
        if rng.random() < 0.5:
            return Script(good, content_type=ctype, headers=[("X-Pad", "a" * (1 << 20))])
        return Script(good, content_type=ctype, headers=[("X-Pad-%d" % i, "a" * 64) for i in range(20000)])
    if kind == "empty":
        return Script(b"", content_type=ctype)
    raise ValueError(kind)


def stream_hostile(kind, rng, full_target, alt_base, data):
    """The answer of the archive's download of a "/stream" request."""
    if kind == "ok":
        return ranged_answer(data, None, None)
    if kind == "slow":
        return Script(data, content_type="audio/mpeg", drip=(1 << 14, 0.05))
    if kind == "endless":
        return Script(Endless(b"\xff\xfb\x90\x64" * 4096), content_type="audio/mpeg", length=False,
                      drip=(1 << 14, 0.005))
    if kind == "trickle":
        return Script(Endless(b"\0"), content_type="audio/mpeg", length=rng.random() < 0.5, drip=(1, 1.0))
    if kind == "longer":
        return Script(data, content_type="audio/mpeg", announce=len(data) + rng.randint(1, 1 << 24))
    if kind == "shorter":
        return Script(data, content_type="audio/mpeg", announce=rng.randint(0, len(data) - 1))
    if kind == "dropped":
        return Script(data, content_type="audio/mpeg", stop_after=rng.randint(0, len(data)))
    if kind == "range_lie":
        first = rng.randint(0, len(data) - 1)
        return Script(data[first:], status=206, content_type="audio/mpeg", headers=[
            ("Accept-Ranges", "bytes"),
            ("Content-Range", rng.choice([f"bytes {first}-{first + 9}/{len(data)}", "bytes 0-0/1",
                                          f"bytes {first}-{len(data) * 5}/{len(data)}", "bytes */*", "garbage",
                                          f"bytes 0-{len(data)}/-5"]))])
    if kind == "range_none":
        return Script(data, status=206, content_type="audio/mpeg")
    if kind == "range_huge":
        return Script(data[:1000], status=206, content_type="audio/mpeg", announce=1 << 40,
                      headers=[("Content-Range", f"bytes 0-{(1 << 40) - 1}/{1 << 41}")])
    if kind == "giant_announce":
        return Script(data[:100000], content_type="audio/mpeg", announce=(1 << 62))
    if kind == "redirect_loop":
        return Script(status=302, content_type="text/plain", headers=[("Location", full_target)])
    if kind == "redirect_far":
        return Script(status=302, content_type="text/plain", headers=[("Location", alt_base + full_target)])
    if kind == "status":
        return Script(data[:1000], status=rng.choice([200, 204, 304, 404, 416, 500, 599]), content_type="audio/mpeg")
    if kind == "bad_chunks":
        return Script(b"10\r\n" + b"a" * 16 + b"\r\nzz\r\n", content_type="audio/mpeg", length=False,
                      headers=[("Transfer-Encoding", "chunked")])
    raise ValueError(kind)


def ranged_answer(data, first, last):
    return Script(data, content_type="audio/mpeg", headers=[("Accept-Ranges", "bytes")])


class Routes(dict):
    """The fake's scripts by path prefix: each answer is chosen from the
    request's own query or item id, so concurrent requests never share one."""

    def __init__(self, choose):
        super().__init__()
        self.choose = choose

    def get(self, path, default=None):
        return self.choose


class Walk:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.rng = random.Random(args.seed)
        self.lock = threading.Lock()
        self.counts = {}
        self.statuses = {}
        self.refused = 0
        self.ends = []
        self.actions = 0
        self.stop_at = 0.0
        self.now_times = []
        self.upstream = Upstream(str(folder))
        self.upstream.scripts = Routes(self.answer)
        self.data = os.urandom(3 << 20)
        self.client = None
        self.starts = 0

    # The upstream's side.
    def answer(self, hit):
        query = urllib.parse.parse_qs(hit.query)
        rng = random.Random(hit.target)
        full = hit.target
        if hit.path.startswith("/ia/metadata/"):
            kind = hit.path.rsplit("/", 1)[1].split("-")[0]
            meta_kind = kind[1:] if kind.startswith("m") else "ok"
            files = json.dumps({"files": [{"name": "a.mp3"}]}).encode()
            if meta_kind == "ok":
                return Script(files)
            return hostile(meta_kind, "ia", hit.path, rng, self.upstream.base, self.upstream.alt_base, full) \
                if meta_kind in KINDS else Script(files)
        if hit.path.startswith("/ia/download/"):
            kind = hit.path.split("/")[3].split("-")[0]
            kind = "ok" if kind.startswith("m") else kind
            return stream_hostile(kind, rng, full, self.upstream.alt_base, self.data)
        for src, path in SOURCES.items():
            if hit.path.startswith(path) or (src == "dz" and hit.path.startswith("/dz/")):
                words = (query.get("q") or query.get("term") or query.get("text") or query.get("search_query")
                         or [""])[0]
                if src == "ytm":
                    try:
                        words = json.loads(hit.body).get("query", "")
                    except ValueError:
                        words = ""
                kind = words.split("-")[0]
                if kind not in KINDS:
                    kind = "ok"
                return hostile(kind, src, hit.path, rng, self.upstream.base, self.upstream.alt_base, full)
        return Script(b"", 404, content_type="text/plain")

    # The client's side.
    def start_client(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VL_SETTING_", "VELLOMAR_")) and k.lower() not in
               ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "display", "wayland_display")}
        env.update(self.upstream.env())
        env.update({
            "VELLOMAR_SPOTIFY_TOKEN": "t1", "VELLOMAR_SOUNDCLOUD_TOKEN": "t2",
            "XDG_STATE_HOME": str(self.folder / "state"), "HOME": str(self.folder / "home"),
            "ASAN_OPTIONS": f"log_path={self.folder}/asan:detect_leaks=0:handle_abort=1",
            "UBSAN_OPTIONS": f"log_path={self.folder}/ubsan:print_stacktrace=1",
        })
        self.starts += 1
        self.stderr = open(self.folder / f"client-{self.starts}.err", "wb")
        self.client = subprocess.Popen([str(self.args.build / "test-bin" / "vellomar"), "--catalog"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=self.stderr)
        deadline = time.monotonic() + 300
        while True:
            try:
                with socket.create_connection(("127.0.0.1", PORT), timeout=1):
                    pass
                if listens(self.client.pid, PORT):
                    return
            except OSError:
                pass
            if self.client.poll() is not None:
                if time.monotonic() > deadline:
                    sys.exit("port 47682 stayed in use")
                time.sleep(1)
                self.client = subprocess.Popen(self.client.args, env=env, stdout=subprocess.DEVNULL,
                                               stderr=self.stderr)
            time.sleep(0.05)

    def request(self, target, headers=(), read_cap=None, method="GET"):
        """One request; gives (status, bytes read) or raises OSError."""
        conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=REQUEST_LIMIT)
        try:
            conn.putrequest(method, BASE + target, skip_accept_encoding=True)
            for k, v in headers:
                conn.putheader(k, v)
            conn.endheaders()
            r = conn.getresponse()
            got = 0
            cap = read_cap if read_cap is not None else STREAM_READ_CAP
            # A body that trickles keeps every read alive: the whole answer has a limit too.
            deadline = time.monotonic() + REQUEST_LIMIT
            while got < cap and time.monotonic() < deadline:
                piece = r.read1(min(1 << 16, cap - got))
                if not piece:
                    break
                got += len(piece)
            return r.status, got
        finally:
            conn.close()

    def one_action(self, rng, n):
        roll = rng.random()
        if roll < 0.55:
            src = rng.choice(list(SOURCES))
            kind = self.pick(rng, KINDS)
            target = f"/search?q={kind}-{n}&src={src}"
            name = f"search:{kind}"
            cap = None
        elif roll < 0.62:
            kind = self.pick(rng, KINDS)
            target = f"/artists?q={kind}-{n}" if rng.random() < 0.8 else "/artists"
            name = f"artists:{kind}"
            cap = None
        elif roll < 0.85:
            meta = rng.random() < 0.3
            kind = self.pick(rng, KINDS if meta else STREAM_KINDS)
            ident = (f"m{kind}" if meta else kind) + f"-{n}"
            target = f"/stream?id=ia:{ident}"
            name = f"stream:{'meta-' if meta else ''}{kind}"
            # Read whole, read a little and leave, or leave at once.
            cap = rng.choice([None, None, 1, 4096, 1 << 20])
            headers = []
            if rng.random() < 0.4:
                headers.append(("Range", rng.choice(["bytes=0-", "bytes=100-200", "bytes=5000000-", "bytes=-5",
                                                     "bytes=0-" + "9" * 40, "bytes=1-2,3-4"])))
            return name, lambda: self.request(target, headers, cap)
        elif roll < 0.95:
            target = rng.choice(["/now", "/obs"])
            name = target
            cap = None
        else:
            target = rng.choice(["/search?q=&src=dz", "/search?q=" + "a" * 600 + "&src=dz", "/stream?id=ia:",
                                 "/stream?id=ia:../../x", "/search?q=a&src=zz", "/%00", "/search?q=%ff%fe&src=ym"])
            name = "odd"
            cap = None
        return name, lambda: self.request(target, (), cap)

    def pick(self, rng, kinds):
        # One giant answer at a time, from the first walker only: a dozen at
        # once would take more memory under the sanitizers than the machine has.
        kind = rng.choice(kinds)
        while kind == "giant" and threading.current_thread().name != "walker-0":
            kind = rng.choice(kinds)
        return kind

    def walker(self, index):
        rng = random.Random(self.args.seed * 1000 + index)
        n = 0
        while time.monotonic() < self.stop_at:
            n += 1
            name, act = self.one_action(rng, index * 10_000_000 + n)
            try:
                status, _ = act()
                key = (name, status)
            except (OSError, http.client.HTTPException) as e:
                key = (name, type(e).__name__)
                if isinstance(e, ConnectionRefusedError):
                    with self.lock:
                        self.refused += 1
            with self.lock:
                self.actions += 1
                self.statuses[key] = self.statuses.get(key, 0) + 1

    def watchdog(self):
        while time.monotonic() < self.stop_at:
            code = self.client.poll()
            if code is not None:
                with self.lock:
                    self.ends.append((time.strftime("%H:%M:%S"), code))
                print(f"the catalogue client ended with {code}; starting it again", file=sys.stderr, flush=True)
                self.start_client()
            else:
                try:
                    started = time.monotonic()
                    self.request("/now")
                    self.now_times.append(time.monotonic() - started)
                except (OSError, http.client.HTTPException):
                    pass
            time.sleep(1)

    def reference(self, rounds=30):
        times = []
        for _ in range(rounds):
            started = time.monotonic()
            self.request("/now")
            times.append(time.monotonic() - started)
        return times

    def run(self):
        signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
        faulthandler.register(signal.SIGUSR1)  # where each walker waits, on demand
        try:
            self.walk()
        finally:
            if self.client and self.client.poll() is None:
                self.client.kill()
                self.client.wait()

    def walk(self):
        self.start_client()
        alone = self.reference()
        self.stop_at = time.monotonic() + self.args.minutes * 60
        started = time.monotonic()
        threads = [threading.Thread(target=self.walker, args=(i,), name=f"walker-{i}", daemon=True)
                   for i in range(WALKERS)]
        threads.append(threading.Thread(target=self.watchdog, daemon=True))
        for t in threads:
            t.start()
        next_note = time.monotonic() + 60
        while any(t.is_alive() for t in threads):
            time.sleep(1)
            if time.monotonic() > next_note:
                next_note += 60
                with self.lock:
                    print(f"{(time.monotonic() - started) / 60:.0f} min: {self.actions} actions, "
                          f"{len(self.ends)} ends, load {os.getloadavg()[0]:.1f}", file=sys.stderr, flush=True)
        minutes = (time.monotonic() - started) / 60
        peak = resident_peak(self.client.pid) if self.client.poll() is None else float("nan")
        self.client.kill()
        self.client.wait()
        self.report(minutes, alone, peak)

    def report(self, minutes, alone, peak):
        reports = sorted(p.name for p in self.folder.iterdir() if p.name.startswith(("asan.", "ubsan.")))
        crash_logs = list((self.folder / "state").rglob("*.log"))
        records = sum(open(p, errors="replace").read().count("fatal signal") for p in crash_logs)
        stderr_reports = []
        for p in self.folder.glob("client-*.err"):
            text = p.read_text(errors="replace")
            if "runtime error:" in text or "ERROR: AddressSanitizer" in text:
                stderr_reports.append(p.name)
        kinds = {}
        for (name, status), count in self.statuses.items():
            kinds.setdefault(name, {})[str(status)] = count
        med = lambda xs: sorted(xs)[len(xs) // 2] if xs else float("nan")  # noqa: E731
        print(json.dumps({
            "minutes": round(minutes, 1),
            "actions": self.actions,
            "client_ends": self.ends,
            "connections_refused": self.refused,
            "sanitizer_reports": reports + stderr_reports,
            "crash_records": records,
            "now_ms_alone_median": round(med(alone) * 1000, 2),
            "now_ms_during_median": round(med(self.now_times) * 1000, 2),
            "now_ms_during_max": round(max(self.now_times, default=float("nan")) * 1000, 2),
            "now_ratio": round(med(self.now_times) / med(alone), 2) if alone and self.now_times else None,
            "peak_resident_mib": round(peak, 1),
            "load": [round(x, 1) for x in os.getloadavg()],
            "cpus": os.cpu_count(),
            "folder": str(self.folder),
            "by_action": kinds,
        }, indent=1))


def resident_peak(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def listens(pid, port):
    """tests/catalog's check that the process (not another checkout's) holds the port."""
    loader_spec = importlib.util.spec_from_file_location("catalog_conftest", ROOT / "tests" / "catalog" / "conftest.py")
    module = importlib.util.module_from_spec(loader_spec)
    loader_spec.loader.exec_module(module)
    return module.listens(pid, port)


def in_private_network(argv):
    """Runs this script again in a user and network namespace of its own, with
    loopback up; False when the system does not allow it."""
    unshare, ip = shutil.which("unshare"), shutil.which("ip") or "/usr/sbin/ip"
    if not unshare or not os.path.exists(ip):
        return False
    probe = subprocess.run([unshare, "-rn", ip, "link", "set", "lo", "up"], capture_output=True)
    if probe.returncode != 0:
        return False
    os.execv(unshare, [unshare, "-rn", "sh", "-c", f'"{ip}" link set lo up && exec "$0" "$@"', sys.executable,
                       *argv, "--in-namespace"])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, required=True, help="how long the walk runs")
    parser.add_argument("--build", type=Path, default=ROOT / "build-asan", help="build folder (test-bin/vellomar)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", type=Path, help="folder kept for logs and sanitizer reports")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.build = args.build.resolve()
    if not args.in_namespace:
        in_private_network([str(Path(__file__).resolve()), *sys.argv[1:]])
    folder = args.out or Path(tempfile.mkdtemp(prefix="vl-hostile-walk-"))
    folder.mkdir(parents=True, exist_ok=True)
    Walk(args, folder.resolve()).run()


if __name__ == "__main__":
    main()
