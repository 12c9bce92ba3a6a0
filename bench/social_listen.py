#!/usr/bin/python3
"""Listen stream against feed reads on vellomar-server.

For each store size the benchmark writes a store of that many accounts, starts
the real server on it, signs in a few of them and then, for a fixed time, lets
writer threads post "listen" actions (each one a store commit) while reader
threads fetch the social feed. It prints commits per second, listen and feed
latencies, and the feed's p99 beside nginx serving the same feed bytes as a
static file.

    /usr/bin/python3 bench/social_listen.py [--accounts 1000,10000] [--seconds 10]
"""
import argparse
import hashlib
import http.client
import json
import multiprocessing
import os
import random
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "benchmark-password"


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    k = min(len(values) - 1, max(0, int(round(p / 100.0 * (len(values) - 1)))))
    return values[k]


def make_store(path, accounts, tracks_per_account):
    salt = secrets.token_hex(24)
    digest = hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), salt.encode(), 600000, 32).hex()
    rng = random.Random(7)
    month = time.strftime("%Y-%m", time.gmtime())
    empty_frame = {"ID": "", "X": 0, "Y": 0, "Zoom": 0}
    users = {}
    for i in range(accounts):
        name = "u%05d" % i
        tracks = [{"ID": "dz:%d" % (i * 1000 + t), "Title": "Track %d" % t, "Artist": "Artist %d" % (t % 17),
                   "Album": "Album %d" % (t % 5)} for t in range(tracks_per_account)]
        seconds = rng.randrange(1, 500000)
        users[name] = {
            "Identity": "", "Provider": "", "StorageID": "account-" + secrets.token_hex(24), "MediaOwner": "",
            "Profile": {"Display": name, "Bio": "", "Status": "", "Accent": "#AABBCC", "Background": "#000000",
                        "Avatar": empty_frame, "Header": empty_frame, "Artwork": empty_frame,
                        "Align": 0, "Shape": 0, "Size": 120, "Shade": 0, "Radius": 0, "Visible": True},
            "Total": {"Count": seconds // 200 + 1, "Seconds": seconds},
            "Month": {"Count": 1, "Seconds": seconds // 10}, "MonthKey": month,
            "Name": name, "Mail": "", "Salt": salt, "Hash": digest, "Recovery": "",
            "Library": {"Revision": 1, "Artists": ["Artist 1"], "Likes": [t["ID"] for t in tracks],
                        "Albums": None, "Tracks": tracks, "Lists": None,
                        "Privacy": {"stats": rng.choice([0, 0, 1, 2])}},
            "Friends": ["u%05d" % ((i + 1) % accounts)], "Requests": None,
        }
    store = {"Shared": None, "Users": users,
             "Messages": [{"Name": "u00000", "Text": "message %d" % m, "Room": "", "At": 0} for m in range(200)],
             "Rooms": [{"Name": "room %d" % r, "Owner": "u00000", "Members": ["u00000"]} for r in range(20)],
             "Themes": [{"Name": "theme %d" % t, "Author": "u00001", "Palette": "Nord", "Downloads": t}
                        for t in range(50)]}
    with open(path, "w") as f:
        json.dump(store, f, separators=(",", ":"), ensure_ascii=False)
    return os.path.getsize(path)


class Server:
    def __init__(self, binary, data):
        env = dict(os.environ, VELLOMAR_DATA=data, VELLOMAR_ADDR="127.0.0.1:0")
        self.proc = subprocess.Popen([binary], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode().strip()
        if not line.startswith("http://"):
            raise SystemExit("server did not start: %r" % line)
        host, port = line[len("http://"):].split(":")
        self.host, self.port = host, int(port)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def request(conn, method, path, body=None, token=None):
    headers = {}
    if token:
        headers["Authorization"] = "Bearer " + token
    if body is not None:
        body = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    conn.request(method, path, body=body, headers=headers)
    resp = conn.getresponse()
    return resp.status, resp.read()


def login(server, name, source):
    # Sign-ins are limited per client address, so spread them over loopback addresses.
    conn = http.client.HTTPConnection(server.host, server.port, timeout=120, source_address=(source, 0))
    status, body = request(conn, "POST", "/login", {"Login": name, "Password": PASSWORD})
    conn.close()
    if status != 200:
        raise SystemExit("login of %s failed: %d %r" % (name, status, body[:200]))
    return json.loads(body)["token"]


def writer_process(host, port, token, stop_at, out):
    conn = http.client.HTTPConnection(host, port, timeout=120)
    lat, errors = [], 0
    while time.time() < stop_at:
        t0 = time.perf_counter()
        status, _ = request(conn, "POST", "/social", {"Kind": "listen", "Value": "180"}, token)
        lat.append(time.perf_counter() - t0)
        errors += status != 200
    out.put((lat, errors))


def run_mix(host, port, writers, readers, seconds, path_feed="/social"):
    """Writers run in processes of their own so that the readers' latencies are
    not the client's own lock contention."""
    stop_at = time.time() + seconds
    ctx = multiprocessing.get_context("fork")
    out = ctx.Queue()
    procs = [ctx.Process(target=writer_process, args=(host, port, t, stop_at, out)) for t in writers]
    feed_lat, errors = [], []
    lock = threading.Lock()
    last_feed = [b""]

    def reader(token):
        conn = http.client.HTTPConnection(host, port, timeout=120)
        mine = []
        while time.time() < stop_at:
            t0 = time.perf_counter()
            status, body = request(conn, "GET", path_feed, None, token)
            mine.append(time.perf_counter() - t0)
            if status != 200:
                errors.append((status, body[:100]))
            last_feed[0] = body
        with lock:
            feed_lat.extend(mine)

    threads = [threading.Thread(target=reader, args=(t,)) for t in readers]
    started = time.monotonic()
    for p in procs:
        p.start()
    for t in threads:
        t.start()
    listen_lat = []
    for _ in procs:
        lat, bad = out.get()
        listen_lat.extend(lat)
        errors.extend([("listen", bad)] if bad else [])
    for t in threads:
        t.join()
    for p in procs:
        p.join()
    return time.monotonic() - started, listen_lat, feed_lat, errors, last_feed[0]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def nginx_feed_p99(body, readers, seconds):
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.path.exists(nginx):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "social"), "wb") as f:
            f.write(body)
        port = free_port()
        conf = os.path.join(tmp, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""worker_processes 1; pid %(t)s/nginx.pid; error_log %(t)s/error.log;
events { worker_connections 256; }
http { access_log off; client_body_temp_path %(t)s; proxy_temp_path %(t)s; fastcgi_temp_path %(t)s;
  uwsgi_temp_path %(t)s; scgi_temp_path %(t)s; default_type application/json;
  server { listen 127.0.0.1:%(p)d; root %(t)s; location / { } } }
""" % {"t": tmp, "p": port})
        proc = subprocess.Popen([nginx, "-p", tmp, "-c", conf, "-g", "daemon off;"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
                    break
                except OSError:
                    time.sleep(0.02)
            _, _, lat, errors, _ = run_mix("127.0.0.1", port, [], [None] * len(readers), seconds)
            return percentile(lat, 99) if not errors else None
        finally:
            proc.kill()
            proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--accounts", default="1000,10000")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--writers", type=int, default=32)
    ap.add_argument("--readers", type=int, default=4)
    ap.add_argument("--tracks", type=int, default=20, help="library tracks per account")
    ap.add_argument("--binary", default=os.path.join(os.environ.get("VL_BUILD_DIR", os.path.join(ROOT, "build")),
                                                     "bin", "vellomar-server"))
    args = ap.parse_args()

    print("%8s %10s %11s %11s %11s %11s %11s %12s" % ("accounts", "store MB", "commits/s", "listen p50",
                                                     "listen p99", "feed p50", "feed p99", "nginx p99"))
    for accounts in [int(a) for a in args.accounts.split(",")]:
        with tempfile.TemporaryDirectory() as tmp:
            data = os.path.join(tmp, "data")
            os.makedirs(data, mode=0o700)
            size = make_store(os.path.join(data, "store.json"), accounts, args.tracks)
            server = Server(args.binary, data)
            try:
                n = args.writers + args.readers
                tokens = [login(server, "u%05d" % (i * (accounts // n)), "127.0.%d.%d" % (1 + i // 10, 2 + i % 10))
                          for i in range(n)]
                run_mix(server.host, server.port, tokens[:2], tokens[2:3], 1)  # warm-up
                elapsed, listens, feeds, errors, body = run_mix(server.host, server.port, tokens[:args.writers],
                                                                tokens[args.writers:], args.seconds)
            finally:
                server.stop()
            if errors:
                print("errors: %d, first %r" % (len(errors), errors[0]), file=sys.stderr)
            ref = nginx_feed_p99(body, tokens[args.writers:], min(args.seconds, 5))
            print("%8d %10.1f %11.1f %9.2fms %9.2fms %9.2fms %9.2fms %10s" % (
                accounts, size / 1e6, len(listens) / elapsed, percentile(listens, 50) * 1e3,
                percentile(listens, 99) * 1e3, percentile(feeds, 50) * 1e3, percentile(feeds, 99) * 1e3,
                "%.2fms" % (ref * 1e3) if ref is not None else "-"), flush=True)


if __name__ == "__main__":
    main()
