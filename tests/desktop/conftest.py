"""Harness for the desktop client: its own X display and session bus, a probe
page served in place of the interface, and a loopback harness that the page
reports to and takes its steps from."""
import collections
import http.server
import json
import os
import re
import select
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

import pytest

BUILD = Path(os.environ.get("VL_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
CLIENT = BUILD / "test-bin" / "vellomar"
XWATCH = BUILD / "test-bin" / "xwatch"
PROBE = Path(__file__).resolve().parent / "probe"
FAKE_TRAY_HOST = Path(__file__).resolve().parent / "fake_tray_host.py"
ARTEFACTS = BUILD / "test-artefacts" / "desktop"
# A web process starting on a machine busy with builds can take many seconds;
# waits end as soon as their condition holds, so a longer bound costs a
# passing test nothing.
SLACK = float(os.environ.get("VL_TEST_SLACK", "3"))
# How long a page's request for its next step is held open when there is none.
STEP_POLL_S = 20



def accept_each(sock, handle):
    """Serves a listening socket on a thread of its own: each connection goes to
    handle(conn) on a thread of its own, until the socket is closed."""

    def serve():
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            threading.Thread(target=handle, args=(conn,), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()

def wait_for(predicate, timeout=20.0, step=0.05, what="condition"):
    deadline = time.monotonic() + timeout * SLACK
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


def wait_on(cond, predicate, timeout, what):
    """Waits under a condition variable until predicate() gives a true value."""
    deadline = time.monotonic() + timeout * SLACK
    with cond:
        while True:
            value = predicate()
            if value:
                return value
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {what}")
            cond.wait(left)


def _read_line(fd):
    data = b""
    while not data.endswith(b"\n"):
        chunk = os.read(fd, 1)
        if not chunk:
            break
        data += chunk
    return data.decode().strip()


def start_display_and_bus(screen="1920x1080x24"):
    """An X server and a session bus: their environment and the processes to end."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + _read_line(r)
    os.close(r)
    r, w = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={w}"],
                           pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    address = _read_line(r)
    os.close(r)
    return {"DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": address}, (bus, xvfb)


@pytest.fixture(scope="module")
def desktop_session(request):
    """An X server and a session bus for the tests of one file; a file may name
    its screen with SCREEN = "WxHxD"."""
    session, processes = start_display_and_bus(getattr(request.module, "SCREEN", "1920x1080x24"))
    yield session
    for p in processes:
        p.terminate()
        p.wait(timeout=10)


class Steps:
    """The steps waiting for the pages of one label (a window)."""

    def __init__(self, cond):
        self.cond = cond
        self.waiting = collections.deque()

    def put(self, step):
        with self.cond:
            self.waiting.append(step)
            self.cond.notify_all()


def byte_range(header, size):
    """The (first, last) byte of a file of `size` bytes that a Range header of
    one range asks for; None for the whole file (no header, or one of another
    form), () when the range lies past the end."""
    m = re.fullmatch(r"bytes=(\d*)-(\d*)", (header or "").strip())
    if not m or m.groups() == ("", ""):
        return None
    first, last = m.groups()
    if not first:  # the last `last` bytes
        return (max(0, size - int(last)), size - 1) if int(last) and size else ()
    if last and int(last) < int(first):
        return None  # not a range at all
    first, last = int(first), min(int(last), size - 1) if last else size - 1
    return (first, last) if first < size else ()


def peer_gone(sock):
    """Whether the other end has closed a connection that waits for an answer
    (a page waiting for one sends nothing more)."""
    try:
        readable, _, _ = select.select([sock], [], [], 0)
        return bool(readable) and sock.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


class Harness:
    """The loopback end the probe page talks to.

    Each page load polls for its steps on a channel of its own (the `page` it
    names in /ready and /next): once a newer page of the same label has said
    ready, an older page's poll gets no more steps, and a poll whose page has
    gone (its client killed, say) takes none either. So a step is never lost to
    a page that can no longer run it."""

    def __init__(self):
        self.cond = threading.Condition()
        self.steps = {"main": Steps(self.cond), "overlay": Steps(self.cond)}
        self.pages = {}  # label -> the page id of the newest page that said ready
        self.polling = 0  # polls waiting for a step
        self.results = {}
        self.events = []
        self.ready = []
        self.files = {}  # path -> (content type, bytes) served to the page
        self.next_id = 0
        harness = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _send(self, body=b"", status=200):
                self.send_response(status)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                if self.path.startswith("/next"):
                    query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                    label = "overlay" if query.get("label") == ["overlay"] else "main"
                    step = harness.next_step(label, (query.get("page") or [None])[0], self.connection)
                    if step is None:
                        self.close_connection = True
                        return
                    self._send(json.dumps(step).encode())
                elif self.path in harness.files:
                    # Media elements ask for ranges as they buffer and seek:
                    # each gets the bytes it asked for, as from a real server.
                    ctype, body = harness.files[self.path]
                    span = byte_range(self.headers.get("Range"), len(body))
                    if span == ():
                        self.send_response(416)
                        self.send_header("Content-Range", f"bytes */{len(body)}")
                        body = b""
                    elif span:
                        self.send_response(206)
                        self.send_header("Content-Range", f"bytes {span[0]}-{span[1]}/{len(body)}")
                        body = body[span[0]:span[1] + 1]
                    else:
                        self.send_response(200)
                    self.send_header("Content-Type", ctype)
                    self.send_header("Content-Length", str(len(body)))
                    self.send_header("Accept-Ranges", "bytes")
                    self.send_header("Access-Control-Allow-Origin", "*")
                    self.end_headers()
                    self.wfile.write(body)
                else:
                    self._send(b"{}", 404)

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"null")
                with harness.cond:
                    if self.path == "/result":
                        harness.results[body["id"]] = body
                    elif self.path == "/event":
                        harness.events.append(body)
                    elif self.path == "/ready":
                        harness.ready.append(body)
                        if isinstance(body, dict) and body.get("page") and body.get("label") in harness.steps:
                            harness.pages[body["label"]] = body["page"]
                    harness.cond.notify_all()
                self._send(b"{}")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def next_step(self, label, page, connection):
        """The next step for a page's poll: idle when there is none within the
        poll's time or a newer page has taken the label over; None when the
        page is gone (the step stays for the next poll)."""
        steps = self.steps[label]
        stale = lambda: page is not None and self.pages.get(label, page) != page  # noqa: E731
        with self.cond:
            self.polling += 1
            self.cond.notify_all()
            try:
                self.cond.wait_for(lambda: stale() or steps.waiting, STEP_POLL_S)
            finally:
                self.polling -= 1
            if stale() or not steps.waiting:
                return {"kind": "idle"}
            if peer_gone(connection):
                return None
            return steps.waiting.popleft()

    def wait(self, predicate, timeout=20.0, what="harness condition"):
        return wait_on(self.cond, predicate, timeout, what)

    def run(self, step, label="main", timeout=20.0):
        with self.cond:
            self.next_id += 1
            step = dict(step, id=self.next_id)
        self.steps[label].put(step)
        return self.wait(lambda: self.results.get(step["id"]), timeout, f"step {step}")

    def invoke(self, cmd, args=None, label="main"):
        step = {"kind": "invoke", "cmd": cmd}
        if args is not None:
            step["args"] = args
        return self.run(step, label)

    def events_of(self, name):
        with self.cond:
            return [e["payload"] for e in self.events if e["event"] == name]

    def close(self):
        self.server.shutdown()


class Client:
    """One run of the desktop client with its own home, runtime folder and probe page."""

    def __init__(self, session, tmp_path, program=None, env=None, args=(), home=None, harness=None):
        self.home = home or tmp_path / "home"
        self.runtime = self.home / "run"
        self.runtime.mkdir(parents=True, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        # A client reaches a sound server only when its test gives it one: it
        # never starts one of its own that would outlive the test.
        pulse = self.home / ".config" / "pulse"
        pulse.mkdir(parents=True, exist_ok=True)
        (pulse / "client.conf").write_text("autospawn = no\n")
        # A socket's name takes at most 107 bytes, and pytest's folders under a
        # longer TMPDIR or user name pass that: the client reaches the runtime
        # folder through a short link.
        self.runtime_link = Path(tempfile.mkdtemp(prefix="vl-", dir="/tmp")) / "run"
        self.runtime_link.symlink_to(self.runtime)
        self.harness = harness or Harness()
        self.assets = tmp_path / "probe"
        if not self.assets.exists():
            shutil.copytree(PROBE, self.assets)
        (self.assets / "config.json").write_text(json.dumps({"harness": f"http://127.0.0.1:{self.harness.port}"}))
        self.program = str(program or CLIENT)
        self.env = self.base_env(session)
        self.env.update(env or {})
        self.proc = subprocess.Popen([self.program, *args], env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def base_env(self, session):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VELLOMAR_", "VL_SETTING_", "XDG_", "DESKTOP_STARTUP"))}
        env.update(session)
        env.update({
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime_link),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "VL_SETTING_UI_ASSETS_DIR": str(self.assets),
        })
        return env

    def start_again(self, args=(), env=None, program=None):
        """Another start in the same session (the single-instance case)."""
        e = dict(self.env)
        e.update(env or {})
        return subprocess.Popen([str(program or self.program), *args], env=e, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def wait_ready(self, count=1, timeout=30):
        self.harness.wait(lambda: len([r for r in self.harness.ready if r["label"] == "main"]) >= count
                          or self.proc.poll() is not None, timeout, "probe page")
        assert self.proc.poll() is None, self.proc.stderr.read().decode()
        return self.harness.ready[-1]

    def gdbus(self, *args):
        out = subprocess.run(["gdbus", "call", "--session", *args], env=self.env, capture_output=True,
                             text=True, timeout=10)
        assert out.returncode == 0, out.stderr
        return out.stdout.strip()

    @property
    def tray_name(self):
        return f"org.kde.StatusNotifierItem-{self.proc.pid}-1"

    def window_id(self, title="Vellomar"):
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True).stdout
        for line in out.splitlines():
            if f'"{title}": ("vellomar"' in line:
                return line.split()[0]
        return None

    def window(self, title="Vellomar"):
        wid = self.window_id(title)
        if not wid:
            return None
        info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True, text=True).stdout
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                k, _, v = line.strip().partition(":")
                fields[k.strip()] = v.strip()
        return fields

    def placed_window(self):
        """The main window once it is on the screen: it waits beyond the edge until its page has drawn."""
        return wait_for(lambda: (w := self.window()) and int(w["Absolute upper-left X"]) >= 0 and w,
                        what="main window on the screen")

    def wait_exit(self, timeout=15):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the client did not end")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(timeout=10 * SLACK)
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()
        self.harness.close()
        shutil.rmtree(self.runtime_link.parent, ignore_errors=True)


@pytest.fixture
def start_client(desktop_session, tmp_path):
    clients = []

    def start(**kw):
        c = Client(desktop_session, tmp_path, **kw)
        clients.append(c)
        return c

    yield start
    for c in clients:
        c.stop()


@pytest.fixture
def tray_host(desktop_session):
    """Starts a fake tray host for a running client and returns once the client has registered with it."""
    hosts = []

    def start(client):
        host = subprocess.Popen([sys.executable, str(FAKE_TRAY_HOST)], env=client.env, stdout=subprocess.PIPE,
                                text=True)
        hosts.append(host)
        assert host.stdout.readline().strip() == "ready"
        assert host.stdout.readline().split() == ["item", client.tray_name]
        return host

    yield start
    for host in hosts:
        if host.poll() is None:
            host.terminate()
            host.wait(timeout=10)
        host.stdout.close()
