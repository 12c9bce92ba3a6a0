"""Pieces the server benchmarks share: ports, the server and nginx started on
loopback (each stopped by its own process id only), the load generator, and
stores of many accounts."""
import hashlib
import http.client
import json
import os
import random
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "benchmark-password"


def build_dir():
    return os.environ.get("VL_BUILD_DIR", os.path.join(ROOT, "build"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, what):
    deadline = time.time() + 10
    while time.time() < deadline:
        if proc.poll() is not None:
            sys.exit(f"{what} ended at start")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"{what} did not listen")


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, max(0, int(round(p / 100.0 * (len(values) - 1)))))]


def pin(pid, cpus):
    """Every thread of a process onto these processors (None: all of them)."""
    cpus = cpus if cpus is not None else range(os.cpu_count())
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            os.sched_setaffinity(int(tid), set(cpus))
        except OSError:
            pass  # a thread that ended meanwhile


def resident_mib(pid, key="VmRSS"):
    """Resident size now (VmRSS) or the highest so far (VmHWM), in MiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


class Server:
    """vellomar-server on 127.0.0.1 with a data folder of its own."""

    def __init__(self, binary, data, env=None, cpus=None):
        full = dict(os.environ, VELLOMAR_DATA=data, VELLOMAR_ADDR="127.0.0.1:0", **(env or {}))
        full.pop("VELLOMAR_PUBLIC", None)
        started = time.perf_counter()
        self.proc = subprocess.Popen([binary], env=full, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL,
                                     preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
        line = self.proc.stdout.readline().decode().strip()
        self.startup = time.perf_counter() - started
        if not line.startswith("http://"):
            self.stop()
            sys.exit(f"server did not start: {line!r}")
        self.host, port = line[len("http://"):].rsplit(":", 1)
        self.port = int(port)

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def nginx_binary():
    """The one scripts/setup --bench unpacked into .tools/nginx, else one on the search path."""
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    unpacked = os.path.join(top, ".tools", "nginx", "usr", "sbin", "nginx")
    if os.path.exists(unpacked):
        return unpacked
    return shutil.which("nginx") or unpacked


class Nginx:
    """nginx with a configuration, pid file and port of its own, serving `www`;
    `locations` is nginx text placed in its server block; with `tls` (a
    certificate file and its key) it serves https."""

    def __init__(self, www, cpus=None, workers=None, locations="", tls=None):
        binary = nginx_binary()
        if not os.path.exists(binary):
            sys.exit("nginx is missing: run scripts/setup --bench")
        self.dir = tempfile.mkdtemp(prefix="vl-bench-nginx-")
        self.port = free_port()
        workers = workers or (len(cpus) if cpus else "auto")
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""
worker_processes {workers};
pid {self.dir}/nginx.pid;
daemon off;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 10000000;
  keepalive_timeout 60s;
  default_type application/json;
  client_body_temp_path {self.dir}/body;
  proxy_temp_path {self.dir}/proxy;
  fastcgi_temp_path {self.dir}/fastcgi;
  uwsgi_temp_path {self.dir}/uwsgi;
  scgi_temp_path {self.dir}/scgi;
  server {{
    listen 127.0.0.1:{self.port}{" ssl" if tls else ""};
    {f"ssl_certificate {tls[0]}; ssl_certificate_key {tls[1]};" if tls else ""}
    root {www};
    {locations}
  }}
}}
""")
        self.proc = subprocess.Popen([binary, "-p", self.dir, "-c", conf, "-e", os.path.join(self.dir, "error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
        wait_port(self.port, self.proc, "nginx")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        try:
            with open(os.path.join(self.dir, "error.log")) as f:
                problems = [l for l in f if "[emerg]" in l or "[alert]" in l or "[crit]" in l]
            if problems:
                print("nginx: " + "".join(problems[-3:]), end="", file=sys.stderr)
        except OSError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


def run_load(port, seconds, connections, targets, headers=(), cpus=None, buckets=None):
    """The load generator against 127.0.0.1:port; `targets` is a file of
    "PATH SIZE MODE" lines or a list of paths. Gives its key=value fields."""
    loadgen = os.path.join(build_dir(), "bench", "vl_loadgen")
    tmp = None
    if not isinstance(targets, str):
        fd, tmp = tempfile.mkstemp(prefix="vl-bench-targets-")
        with os.fdopen(fd, "w") as f:
            f.write("".join(f"{t} 0 whole\n" for t in targets))
        targets = tmp
    cmd = [loadgen]
    for h in headers:
        cmd += ["-H", h]
    if buckets:
        cmd += ["-B", str(buckets[0]), buckets[1]]
    cmd += ["127.0.0.1", str(port), str(seconds), str(connections), targets]
    try:
        out = subprocess.run(cmd, check=True, capture_output=True, text=True,
                             preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None).stdout
    finally:
        if tmp:
            os.unlink(tmp)
    fields = dict(kv.split("=") for kv in out.split())
    return {k: float(v) for k, v in fields.items()}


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


def login(host, port, name, source):
    """A session of a store account. Sign-ins are limited per client address,
    so callers spread them over loopback addresses."""
    conn = http.client.HTTPConnection(host, port, timeout=300, source_address=(source, 0))
    status, body = request(conn, "POST", "/login", {"Login": name, "Password": PASSWORD})
    conn.close()
    if status != 200:
        sys.exit(f"login of {name} failed: {status} {body[:200]!r}")
    return json.loads(body)["token"]


def account_name(i):
    return "u%05d" % i


def make_store(path, accounts, tracks_per_account=20):
    """A store of `accounts` password accounts (one password for all), each
    with a library of liked tracks, listens on both boards, a friend and a
    "stats" privacy; chat messages, rooms and themes besides. Gives its size."""
    salt = secrets.token_hex(24)
    digest = hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), salt.encode(), 600000, 32).hex()
    rng = random.Random(7)
    month = time.strftime("%Y-%m", time.gmtime())
    empty_frame = {"ID": "", "X": 0, "Y": 0, "Zoom": 0}
    users = {}
    for i in range(accounts):
        name = account_name(i)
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
            "Friends": [account_name((i + 1) % accounts)], "Requests": None,
        }
    store = {"Shared": None, "Users": users,
             "Messages": [{"Name": account_name(0), "Text": "message %d" % m, "Room": "", "At": 0} for m in range(200)],
             "Rooms": [{"Name": "room %d" % r, "Owner": account_name(0), "Members": [account_name(0)]}
                       for r in range(20)],
             "Themes": [{"Name": "theme %d" % t, "Author": account_name(1), "Palette": "Nord", "Downloads": t}
                        for t in range(50)]}
    with open(path, "w") as f:
        json.dump(store, f, separators=(",", ":"), ensure_ascii=False)
    return os.path.getsize(path)
