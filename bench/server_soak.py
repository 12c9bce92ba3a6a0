#!/usr/bin/env python3
"""The server's memory under long mixed load: does it level off?

Starts two servers (the test variant, whose outside lookups point at a
loopback fake) on data folders seeded alike: one under load, one idle as the
reference measured side by side. The load is a mix of what clients do all day:
sign-ins and sign-outs, library reads and saves, profile cards and profile
media, the social feed, chat messages, listens and rooms, the shared
catalogue's list, tickets, streams, uploads and removals, the catalogue
folder's list and audio, and lyrics and artwork lookups with ever new keys.

Every --every seconds it samples both servers' resident size (VmRSS) and the
loaded one's anonymous memory (RssAnon) and threads, and prints a line; at the
end the curve by minute, the growth in each quarter of the run, and the
growth of the last half per hour, beside the idle server's. The last line is
the figures as JSON.

  bench/server_soak.py [--build DIR] [--minutes M] [--every S] [--clients N] [--binary PATH]
"""
import argparse
import hashlib
import http.client
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "server"))
import benchlib  # noqa: E402
from media_fakes import FakeServices  # noqa: E402

PASSWORD = "soak-password"
SALT = "cd" * 24
OWNER_KEY = "account-" + "9" * 48
USERS = 40
MEMBERS = 5  # the owner's friends (the shared catalogue's limit)


def seed(data):
    os.makedirs(data, mode=0o700)
    pw_hash = hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), SALT.encode(), 600000, 32).hex()
    users = {}
    for i in range(USERS):
        name = f"u{i}"
        friends = [f"u{j}" for j in range(1, MEMBERS + 1)] if i == 0 else (["u0"] if i <= MEMBERS else None)
        users[name] = {"Name": name, "StorageID": OWNER_KEY if i == 0 else "account-%048x" % i, "Salt": SALT,
                       "Hash": pw_hash, "Friends": friends}
    with open(os.path.join(data, "store.json"), "w") as f:
        json.dump({"Users": users}, f)


def make_catalog(folder, count=40):
    os.makedirs(folder)
    rng = random.Random(7)
    ids = []
    for i in range(count):
        name = f"Band {i % 6} - Song {i:03d}.mp3"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(rng.randbytes(256 * 1024))
        ids.append("vl:" + hashlib.sha256(name.encode()).hexdigest()[:24])
    return ids


def ffmpeg(path, *args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args, path], check=True, timeout=120)
    with open(path, "rb") as f:
        return f.read()


def make_media(folder):
    os.makedirs(folder)
    tones = [ffmpeg(os.path.join(folder, f"t{i}.wav"), "-f", "lavfi", "-i",
                    f"sine=frequency={300 + 40 * i}:duration=2", "-ar", "22050", "-ac", "1") for i in range(8)]
    pictures = [ffmpeg(os.path.join(folder, f"p{i}.png"), "-f", "lavfi", "-i",
                       f"color=c=0x{i * 30:02x}4080:s=64x64", "-frames:v", "1") for i in range(6)]
    return tones, pictures


class Client:
    """One keep-alive connection from one loopback address; reconnects after an error."""

    def __init__(self, port, source):
        self.port, self.source, self.conn = port, source, None

    def call(self, method, path, body=None, token=None, raw=None, headers=None, timeout=60):
        h = dict(headers or {})
        if token:
            h["Authorization"] = "Bearer " + token
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        if data is not None and body is not None:
            h["Content-Type"] = "application/json"
        for attempt in (0, 1):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout,
                                                       source_address=(self.source, 0))
            try:
                self.conn.request(method, path, body=data, headers=h)
                r = self.conn.getresponse()
                out = r.read()
                if r.getheader("Connection", "").lower() == "close":
                    self.close()
                return r.status, out
            except (OSError, http.client.HTTPException):
                self.close()
                if attempt:
                    return 0, b""
        return 0, b""

    def close(self):
        if self.conn:
            self.conn.close()
        self.conn = None


class Load:
    def __init__(self, port, catalog_ids, tones, pictures, seconds, clients):
        self.port, self.catalog_ids, self.tones, self.pictures = port, catalog_ids, tones, pictures
        self.end = time.monotonic() + seconds
        self.clients = clients
        self.lock = threading.Lock()
        self.counts = {}
        self.failures = {}
        self.sources = iter(f"127.0.{a}.{b}" for a in range(1, 250) for b in range(1, 250))

    def source(self):
        with self.lock:
            return next(self.sources)

    def count(self, kind, status, ok=(200, 204)):
        with self.lock:
            self.counts[kind] = self.counts.get(kind, 0) + 1
            if status not in ok:
                self.failures[kind] = self.failures.get(kind, 0) + 1

    def running(self):
        return time.monotonic() < self.end

    def login(self, c, name):
        status, body = c.call("POST", "/login", {"Login": name, "Password": PASSWORD})
        self.count("login", status)
        return json.loads(body)["token"] if status == 200 else None

    def user_loop(self, index):
        """A member of the community: signs in, works a while, signs out."""
        rng = random.Random(index)
        name = f"u{1 + index % (USERS - 1)}"
        member = name in {f"u{j}" for j in range(1, MEMBERS + 1)}
        while self.running():
            c = Client(self.port, self.source())  # a fresh address: its own attempt budget
            token = self.login(c, name)
            if not token:
                time.sleep(1)
                continue
            for _ in range(rng.randint(40, 120)):
                if not self.running():
                    break
                self.step(c, token, name, member, rng)
                time.sleep(rng.uniform(0.02, 0.1))
            status, _ = c.call("POST", "/logout", token=token)
            self.count("logout", status)
            c.close()

    def step(self, c, token, name, member, rng):
        roll = rng.random()
        if roll < 0.15:
            status, body = c.call("GET", "/library", token=token)
            self.count("library get", status)
            if status == 200 and rng.random() < 0.5:
                rev = json.loads(body).get("Revision", 0)
                tracks = [{"ID": f"dz:{rng.randint(1, 10**6)}", "Title": "T" * rng.randint(1, 40),
                           "Artist": "A", "Album": ""} for _ in range(rng.randint(5, 60))]
                status, _ = c.call("PUT", "/library", {"Revision": rev, "Tracks": tracks,
                                                       "Likes": [t["ID"] for t in tracks[:5]]}, token=token)
                self.count("library put", status, ok=(200, 409))
        elif roll < 0.30:
            status, _ = c.call("GET", "/social", token=token)
            self.count("social", status)
        elif roll < 0.40:
            action = rng.choice([("message", "hello " + "x" * rng.randint(1, 300), ""),
                                 ("listen", str(rng.randint(1, 400)), ""),
                                 ("join", "x", "hall"), ("leave", "x", "hall"), ("message", "in the hall", "hall"),
                                 ("install", "Night", "u1")])
            status, _ = c.call("POST", "/social", {"Kind": action[0], "Value": action[1], "Room": action[2]},
                               token=token)
            self.count("social " + action[0], status, ok=(200, 403, 404))
        elif roll < 0.50:
            status, _ = c.call("GET", "/profile?name=" + rng.choice(["u1", "u2", name]), token=token)
            self.count("profile get", status, ok=(200, 404))
            if rng.random() < 0.3:
                status, body = c.call("POST", "/upload", raw=rng.choice(self.pictures), token=token)
                self.count("profile upload", status)
                frame = {"ID": json.loads(body) if status == 200 else "", "X": 50, "Y": 50, "Zoom": 1}
                empty = {"ID": "", "X": 0, "Y": 0, "Zoom": 0}
                card = {"Display": "Имя %d" % rng.randint(0, 99), "Bio": "b" * rng.randint(0, 200), "Status": "",
                        "Accent": "#AABBCC", "Background": "#000000", "Avatar": frame, "Header": empty,
                        "Artwork": empty, "Align": 0, "Shape": 0, "Size": 120, "Shade": 0, "Radius": 0,
                        "Visible": True}
                status, _ = c.call("PUT", "/profile", card, token=token)
                self.count("profile put", status)
                if frame["ID"]:
                    status, _ = c.call("GET", "/media/profiles/" + frame["ID"])
                    self.count("profile media", status)
        elif roll < 0.62:
            q = rng.choice(["", "band", "song 01", "nothing"])
            status, _ = c.call("GET", "/catalog?q=" + urllib.parse.quote(q))
            self.count("catalog list", status)
            start = rng.randint(0, 200000)
            status, _ = c.call("GET", f"/media/tracks/{rng.choice(self.catalog_ids)}/audio",
                               headers={"Range": f"bytes={start}-{start + rng.randint(0, 60000)}"})
            self.count("catalog audio", status, ok=(206,))
        elif roll < 0.75:
            # Ever new keys, as many different tracks are played.
            key = "%d" % rng.randint(0, 10**9)
            kind = rng.choice(["", "&type=art"])
            status, _ = c.call("GET", f"/enrich?artist=Band{key}&title=Song{key}&duration=200{kind}")
            self.count("enrich", status)
            if rng.random() < 0.2:
                status, _ = c.call("GET", "/commons?q=bach" + key)
                self.count("commons", status)
        elif roll < 0.90 and member:
            q = urllib.parse.urlencode({"shared": "list"})
            status, body = c.call("GET", "/catalog?" + q, token=token)
            self.count("shared list", status)
            tracks = (json.loads(body).get("tracks") or []) if status == 200 else []
            if tracks:
                tid = rng.choice(tracks)["ID"]
                status, body = c.call("GET", "/catalog?" + urllib.parse.urlencode({"shared": "play", "id": tid}),
                                      token=token)
                self.count("shared play", status, ok=(200, 404))
                if status == 200:
                    status, _ = c.call("GET", f"/media/tracks/{tid}/audio?ticket={json.loads(body)}",
                                       headers={"Range": "bytes=0-40000"})
                    self.count("shared stream", status, ok=(206, 200, 404))
        else:
            status, _ = c.call("GET", "/username", token=token)
            self.count("username", status)

    def owner_loop(self):
        """The owner uploads a recording now and then and removes the oldest."""
        rng = random.Random(0)
        c = Client(self.port, self.source())
        token = self.login(c, "u0")
        if token:
            status, _ = c.call("POST", "/social", {"Kind": "create", "Value": "hall", "Room": ""}, token=token)
            self.count("social create", status)
        while self.running() and token:
            tone = rng.choice(self.tones)
            q = urllib.parse.urlencode({"shared": "upload", "title": "Тон", "artist": "Генератор"})
            status, body = c.call("POST", "/catalog?" + q, raw=tone, token=token, timeout=180,
                                  headers={"Content-Type": "application/octet-stream"})
            self.count("shared upload", status)
            status, body = c.call("GET", "/catalog?shared=list", token=token)
            tracks = (json.loads(body).get("tracks") or []) if status == 200 else []
            if len(tracks) > 4:
                q = urllib.parse.urlencode({"shared": "remove", "id": tracks[-1]["ID"]})
                status, _ = c.call("DELETE", "/catalog?" + q, token=token)
                self.count("shared remove", status)
            time.sleep(rng.uniform(2, 6))

    def run(self):
        threads = [threading.Thread(target=self.user_loop, args=(i,), daemon=True) for i in range(self.clients)]
        threads.append(threading.Thread(target=self.owner_loop, daemon=True))
        for t in threads:
            t.start()
        return threads


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=benchlib.build_dir())
    ap.add_argument("--binary", help="server program (default: the test variant in BUILD/test-bin)")
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--every", type=float, default=5, help="seconds between samples")
    ap.add_argument("--clients", type=int, default=12, help="signed-in users working at once")
    ap.add_argument("--server-env", action="append", default=[], metavar="NAME=VALUE",
                    help="environment of both servers (allocator experiments: GLIBC_TUNABLES=...)")
    args = ap.parse_args()
    binary = args.binary or os.path.join(args.build, "test-bin", "vellomar-server")

    work = tempfile.mkdtemp(prefix="vl-soak-")
    fakes = None
    servers = []
    try:
        fakes = FakeServices(work)
        fakes.lyrics = [{"artistName": "Band", "trackName": "Song", "duration": 200, "plainLyrics": "la " * 200,
                         "syncedLyrics": "[00:01]la"}]
        fakes.songs = {"resultCount": 1, "results": [{"artistName": "Band", "trackName": "Song",
                                                      "artworkUrl100": "https://img.test/a/100x100bb.jpg"}]}
        catalog = os.path.join(work, "catalog")
        ids = make_catalog(catalog)
        tones, pictures = make_media(os.path.join(work, "media"))
        env = {"VELLOMAR_CATALOG": catalog, "VELLOMAR_SHARED_OWNER": OWNER_KEY, **fakes.env(),
               **dict(e.split("=", 1) for e in args.server_env)}
        for which in ("loaded", "idle"):
            data = os.path.join(work, which)
            seed(data)
            servers.append(benchlib.Server(binary, data, env=env))
        loaded, idle = servers
        load = Load(loaded.port, ids, tones, pictures, args.minutes * 60, args.clients)
        print(f"server {binary} {' '.join(args.server_env)}; {args.clients} users and the owner for {args.minutes:g} min; "
              f"load average at start {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors", flush=True)
        print("   min  RSS MiB  anon MiB  threads  idle RSS  requests  load", flush=True)
        started = time.monotonic()
        threads = load.run()
        samples = []
        while True:
            t = (time.monotonic() - started) / 60
            with load.lock:
                done = sum(load.counts.values())
            sample = (t, benchlib.resident_mib(loaded.pid), benchlib.resident_mib(loaded.pid, "RssAnon"),
                      len(os.listdir(f"/proc/{loaded.pid}/task")), benchlib.resident_mib(idle.pid), done)
            samples.append(sample)
            print("%6.2f %8.1f %9.1f %8d %9.1f %9d %5.1f" % (*sample, os.getloadavg()[0]), flush=True)
            if not load.running() or loaded.proc.poll() is not None:
                break
            time.sleep(args.every)
        for t in threads:
            t.join(timeout=200)

        print("\ncurve (minute: loaded RSS / idle RSS, MiB)")
        marks = {}
        for s in samples:
            marks.setdefault(int(s[0]), s)
        print("  " + "  ".join("%d: %.1f/%.1f" % (m, s[1], s[4]) for m, s in sorted(marks.items())))
        quarter = len(samples) // 4 or 1
        parts = [samples[i * quarter:(i + 1) * quarter] for i in range(4)]
        growth = [round(p[-1][1] - p[0][1], 1) for p in parts if p]
        half = samples[len(samples) // 2:]
        span_h = max((half[-1][0] - half[0][0]) / 60, 1e-9)
        slope = (half[-1][1] - half[0][1]) / span_h
        idle_slope = (half[-1][4] - half[0][4]) / span_h
        print("\nrequests by kind (failures):")
        for kind in sorted(load.counts):
            print("  %-16s %8d  (%d)" % (kind, load.counts[kind], load.failures.get(kind, 0)))
        print(f"\nRSS start {samples[0][1]:.1f} MiB, peak {max(s[1] for s in samples):.1f}, "
              f"end {samples[-1][1]:.1f}; growth by quarter {growth} MiB; "
              f"last half {slope:+.1f} MiB/h (idle server {idle_slope:+.1f} MiB/h); "
              f"load average at end {os.getloadavg()[0]:.1f}")
        print(json.dumps({"minutes": round(samples[-1][0], 1), "rss_start": round(samples[0][1], 1),
                          "rss_end": round(samples[-1][1], 1), "rss_peak": round(max(s[1] for s in samples), 1),
                          "growth_by_quarter": growth, "last_half_mib_per_hour": round(slope, 1),
                          "idle_last_half_mib_per_hour": round(idle_slope, 1),
                          "requests": sum(load.counts.values()), "failures": sum(load.failures.values())}))
    finally:
        for s in servers:
            s.stop()
        if fakes:
            fakes.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
