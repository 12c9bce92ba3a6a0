"""Pieces the server benchmarks share: ports, the server and nginx started on
loopback (each stopped by its own process id only), the load generator,
stores of many accounts, requests retried when the server asks for it, and
workers whose failures reach the bench.

A bench that cannot go on raises BenchError, never sys.exit: in a worker
thread sys.exit only ends that thread, silently, and whoever waits for its
result waits for ever. `run` turns a BenchError into a message and exit
status 1."""
import email.utils
import hashlib
import http.client
import json
import os
import queue
import random
import secrets
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "benchmark-password"
# Answers that ask the client to come back later, and how often a request is
# tried before the bench gives up.
RETRY_STATUSES = (429, 503)
RETRY_TRIES = 8
# The wait after an answer that names none (no Retry-After): doubled after
# each try, with a little spread so that a refused burst does not come back
# all at once.
RETRY_FIRST_WAIT_S = 0.5
# No single wait is longer, hinted or not (a minute's attempt limit fits).
RETRY_LONGEST_WAIT_S = 65
# How long nginx may take to listen, and the server to load its store and
# name its address.
LISTEN_WAIT_S = 10
START_WAIT_S = 120
# How long a waiting bench looks away between looks at its workers.
POLL_S = 0.2
# The time a load generator may take beyond the seconds it was asked for.
LOAD_SLACK_S = 60


class BenchError(Exception):
    """The bench cannot go on; the message says why."""


def run(main):
    """Runs a bench's main: a BenchError ends it with its message on stderr
    and exit status 1."""
    try:
        return main()
    except BenchError as e:
        sys.exit(f"{os.path.basename(sys.argv[0])}: {e}")


def build_dir():
    return os.environ.get("VL_BUILD_DIR", os.path.join(ROOT, "build"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, what):
    deadline = time.monotonic() + LISTEN_WAIT_S
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise BenchError(f"{what} ended at start")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise BenchError(f"{what} did not listen within {LISTEN_WAIT_S} s")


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
        # It names its address once its store is loaded.
        named, _, _ = select.select([self.proc.stdout], [], [], START_WAIT_S)
        line = self.proc.stdout.readline().decode().strip() if named else f"nothing within {START_WAIT_S} s"
        self.startup = time.perf_counter() - started
        if not line.startswith("http://"):
            self.stop()
            raise BenchError(f"server did not start: {line!r}")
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
            raise BenchError("nginx is missing: run scripts/setup --bench")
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
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + LOAD_SLACK_S,
                              preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    except subprocess.TimeoutExpired:
        raise BenchError(f"the load generator on port {port} did not end within {seconds + LOAD_SLACK_S:g} s")
    finally:
        if tmp:
            os.unlink(tmp)
    if done.returncode != 0:
        raise BenchError(f"the load generator on port {port} ended with status {done.returncode}: "
                         f"{done.stderr.strip()[-300:]}")
    out = done.stdout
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


def retry_wait(retry_after, tried):
    """Seconds to wait after the `tried`th refusal: the answer's Retry-After
    (seconds, or an HTTP date) when it has a usable one, else a doubling wait."""
    wait = None
    if retry_after:
        retry_after = retry_after.strip()
        if retry_after.isdigit():
            wait = int(retry_after)
        else:
            try:
                wait = email.utils.parsedate_to_datetime(retry_after).timestamp() - time.time()
            except (TypeError, ValueError, OverflowError):
                wait = None
    if wait is None:
        wait = RETRY_FIRST_WAIT_S * 2 ** (tried - 1) * random.uniform(1, 1.25)
    return min(max(wait, 0.0), RETRY_LONGEST_WAIT_S)


def retrying(send, what, tries=RETRY_TRIES, sleep=time.sleep):
    """send() gives (status, Retry-After or None, body); an answer that asks to
    come back later (429, 503) is tried again after the wait it names, at most
    `tries` times in all. Gives the first other answer's (status, body);
    raises BenchError when every try was refused."""
    for tried in range(1, tries + 1):
        status, retry_after, body = send()
        if status not in RETRY_STATUSES:
            return status, body
        if tried < tries:
            sleep(retry_wait(retry_after, tried))
    raise BenchError(f"{what}: still refused after {tries} tries: {status} {body[:200]!r}")


def login(host, port, name, source):
    """A session of a store account. Sign-ins are limited per client address,
    so callers spread them over loopback addresses; a sign-in the server
    refuses for now (its hashing queue full, say) is tried again."""

    def send():
        conn = http.client.HTTPConnection(host, port, timeout=300, source_address=(source, 0))
        try:
            conn.request("POST", "/login", body=json.dumps({"Login": name, "Password": PASSWORD}).encode(),
                         headers={"Content-Type": "application/json"})
            resp = conn.getresponse()
            return resp.status, resp.getheader("Retry-After"), resp.read()
        finally:
            conn.close()

    status, body = retrying(send, f"login of {name}")
    if status != 200:
        raise BenchError(f"login of {name} failed: {status} {body[:200]!r}")
    return json.loads(body)["token"]


class Threads:
    """Worker threads whose failures reach the thread that waits for them: an
    exception (SystemExit too) in one is raised by `watch` or `join` as a
    BenchError naming it, at once, without waiting for the others."""

    def __init__(self):
        self._results = {}
        self._names = []
        self._seen = 0
        self._ended = queue.Queue()

    def start(self, name, target, *args):
        def work():
            try:
                self._results[name] = (True, target(*args))
            except BaseException as e:  # SystemExit too: threading would drop it silently
                if not isinstance(e, BenchError):
                    traceback.print_exc()
                self._results[name] = (False, e)
            finally:
                self._ended.put(name)

        self._names.append(name)
        threading.Thread(target=work, name=name, daemon=True).start()

    def _wait(self, deadline):
        """Waits for workers to end until `deadline`; false when some still run then."""
        while self._seen < len(self._names):
            try:
                name = self._ended.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return False
            self._seen += 1
            ok, value = self._results[name]
            if not ok:
                raise BenchError(f"{name}: {describe(value)}") from value
        return True

    def watch(self, seconds):
        """Lets the workers run for `seconds`, or less when one fails."""
        self._wait(time.monotonic() + seconds)

    def join(self, timeout):
        """Each worker's result, in the order they were started; a worker
        still running after `timeout` seconds is a failure too."""
        if not self._wait(time.monotonic() + timeout):
            running = [n for n in self._names if n not in self._results]
            raise BenchError(f"{', '.join(running[:5])} still running after {timeout:g} s")
        return [self._results[n][1] for n in self._names]


def in_threads(target, items, what, timeout):
    """target(item) for each item, all at once on threads of their own; gives
    the results in order, or raises the first failure as a BenchError."""
    workers = Threads()
    for i, item in enumerate(items):
        workers.start(f"{what} {i}", target, item)
    return workers.join(timeout)


def describe(error):
    if isinstance(error, BenchError):
        return str(error)
    if isinstance(error, SystemExit):
        return f"exited: {error.code}"
    return f"{type(error).__name__}: {error}"


def gather(source, procs, count, what, timeout):
    """`count` items that the processes `procs` put on the queue `source`.
    Raises BenchError instead of waiting for ever: when one of them has ended
    with a failure, when all have ended without giving them, or after
    `timeout` seconds."""
    got = []
    deadline = time.monotonic() + timeout
    while len(got) < count:
        try:
            got.append(source.get(timeout=POLL_S))
            continue
        except queue.Empty:
            pass
        failed = [p for p in procs if p.exitcode not in (None, 0)]
        if failed:
            raise BenchError(f"{what}: {failed[0].name} ended with status {failed[0].exitcode} "
                             f"({len(failed)} of {len(procs)} failed)")
        if all(p.exitcode is not None for p in procs):
            # What a worker puts reaches the queue before it ends: one more look.
            try:
                got.append(source.get(timeout=POLL_S))
                continue
            except queue.Empty:
                raise BenchError(f"{what}: the workers ended having given {len(got)} of {count}") from None
        if time.monotonic() > deadline:
            raise BenchError(f"{what}: {len(got)} of {count} after {timeout:g} s")
    return got


def stop_processes(procs, grace=0.0):
    """Gives `procs` (multiprocessing workers) `grace` seconds to end, then
    ends those still running, each by its own handle."""
    started = [p for p in procs if p.pid is not None]
    deadline = time.monotonic() + grace
    for p in started:
        p.join(timeout=max(0.0, deadline - time.monotonic()))
    for p in started:
        if p.exitcode is None:
            p.terminate()
    for p in started:
        p.join(timeout=5)
        if p.exitcode is None:
            p.kill()
            p.join()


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
