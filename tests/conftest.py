"""Shared fixtures of the black-box tests: the real vellomar-server (test
variant) on a loopback port with a temporary data folder."""

import contextlib
import http.client
import json
import os
import pathlib
import resource
import select
import signal
import socket
import subprocess
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("VL_BUILD_DIR", ROOT / "build"))
SERVER_BIN = BUILD / "test-bin" / "vellomar-server"
# Bounds on waits for something that must happen are stretched on a busy
# machine; a passing wait ends as soon as its condition holds.
SLACK = float(os.environ.get("VL_TEST_SLACK", "3"))
LISTEN_TIMEOUT = 20.0 * SLACK


def wait_for(condition, timeout=10.0, interval=0.02):
    """Polls condition() until it is true; fails the test after timeout (stretched by SLACK)."""
    timeout *= SLACK
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("condition not met within %.1f s" % timeout)


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # list of (name, value) as sent
        self.body = body

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def has(self, name):
        return self.header(name) is not None

    @property
    def text(self):
        return self.body.decode("utf-8")

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return "Reply(%d, %r)" % (self.status, self.body[:200])


class Server:
    """One running server process. base is "http://127.0.0.1:PORT"."""

    def __init__(self, data, env=None, args=(), stdin=subprocess.DEVNULL, expect_line=True, preexec_fn=None):
        self.data = pathlib.Path(data)
        self.env = dict(os.environ)
        for key in ("VELLOMAR_PUBLIC", "VELLOMAR_SHARED_OWNER", "SSO_PUBLIC_KEY", "VELLOMAR_CATALOG"):
            self.env.pop(key, None)
        self.env["VELLOMAR_DATA"] = str(self.data)
        self.env["VELLOMAR_ADDR"] = "127.0.0.1:0"
        self.env.update(env or {})
        self.args = list(args)
        self.proc = subprocess.Popen(
            [str(SERVER_BIN), *self.args],
            env=self.env,
            stdin=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            preexec_fn=preexec_fn,  # limits of the process (descriptors, file size)
        )
        self.base = None
        if expect_line:
            self.line = self.read_line()
            self.base = self.line.strip()
            hostport = self.base[len("http://"):]
            self.host, port = hostport.rsplit(":", 1)
            self.port = int(port)

    def read_line(self, timeout=LISTEN_TIMEOUT):
        out = b""
        end = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while not out.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no listen line from the server")
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 1)
            if not chunk:
                err = self.proc.stderr.read().decode(errors="replace")
                raise AssertionError("server ended before its listen line: " + err)
            out += chunk
        return out.decode()

    def connection(self, timeout=30):
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def call(self, method, path, body=None, token=None, origin=None, headers=None, timeout=30):
        """One request on a fresh connection. body: bytes, str, or a value sent as JSON."""
        h = dict(headers or {})
        if token is not None:
            h["Authorization"] = "Bearer " + token
        if origin is not None:
            h["Origin"] = origin
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            h.setdefault("Content-Type", "application/json")
        if isinstance(body, str):
            body = body.encode()
        conn = self.connection(timeout)
        try:
            conn.request(method, path, body=body, headers=h)
            r = conn.getresponse()
            data = r.read()
            return Reply(r.status, r.getheaders(), data)
        finally:
            conn.close()

    def get(self, path, **kw):
        return self.call("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.call("POST", path, body=body, **kw)

    def put(self, path, body=None, **kw):
        return self.call("PUT", path, body=body, **kw)

    def alive(self):
        return self.proc.poll() is None

    def kill(self, sig=signal.SIGKILL):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        self.proc.wait(timeout=10)

    def close(self):
        self.kill()
        for f in (self.proc.stdout, self.proc.stderr):
            if f:
                f.close()


@pytest.fixture
def data_dir(tmp_path):
    """The data folder path; the server creates it."""
    return tmp_path / "data"


@pytest.fixture
def start_server(data_dir):
    """start_server(env=None, args=(), data=None, ...) starts another server
    (for restarts, public mode, child mode); all are stopped at the end."""
    started = []

    def start(env=None, args=(), data=None, **kw):
        s = Server(data or data_dir, env=env, args=args, **kw)
        started.append(s)
        return s

    yield start
    for s in started:
        s.close()


@pytest.fixture
def server(start_server):
    """A fresh server on a system-chosen loopback port with an empty data folder."""
    return start_server()


def raw_exchange(server, data, timeout=10):
    """Sends the bytes as they are, then reads until the server closes the connection."""
    with socket.create_connection((server.host, server.port), timeout=timeout) as sock:
        sock.sendall(data)
        sock.shutdown(socket.SHUT_WR)
        out = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return out
            out += chunk


def answer_to_head(server, head, timeout=10):
    """Sends only a request head (the body it announces is never sent) and
    gives the status and body of the answer the server makes of the head alone."""
    with socket.create_connection((server.host, server.port), timeout=timeout) as sock:
        sock.sendall(head)
        reply = http.client.HTTPResponse(sock)
        reply.begin()
        return reply.status, reply.read()


@contextlib.contextmanager
def writes_refused(pid):
    """While inside, every write of the process to a file fails, as on a full
    disk (a file-size limit of 0; the server ignores the signal it raises)."""
    was = resource.prlimit(pid, resource.RLIMIT_FSIZE)
    resource.prlimit(pid, resource.RLIMIT_FSIZE, (0, was[1]))
    try:
        yield
    finally:
        resource.prlimit(pid, resource.RLIMIT_FSIZE, was)


def assert_refusal(reply, status, text):
    """A plain-text refusal: status, the text and a line feed."""
    assert reply.status == status, reply
    assert reply.header("Content-Type") == "text/plain; charset=utf-8", reply.headers
    assert reply.header("X-Content-Type-Options") == "nosniff", reply.headers
    assert reply.text == text + "\n"
