"""Fixtures of the catalogue server's tests: the scripted upstream, the
forward proxies, the real client in catalogue-only mode and the probe that
runs the server as the windowed client does."""
import os
import pathlib
import select
import subprocess
import time

import pytest

from fakes import ForwardProxy, Upstream, call

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VL_BUILD_DIR", ROOT / "build"))
CLIENT = BUILD / "test-bin" / "vellomar"
PROBE = BUILD / "test-bin" / "catalog-probe"
CATALOG_PORT = 47682
CATALOG_BASE = f"http://127.0.0.1:{CATALOG_PORT}/dev"


def clean_env(extra=None):
    """The environment of a client process: no display, no proxies of the
    machine, no settings but the given ones."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("VL_SETTING_", "VELLOMAR_")) and k.lower() not in
           ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "display", "wayland_display")}
    env.update(extra or {})
    return env


def wait_for(condition, timeout=20.0, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


def listens(pid, port):
    """Whether process pid has a socket listening on 127.0.0.1:port."""
    inodes = set()
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == "0100007F:%04X" % port and fields[3] == "0A":
                inodes.add("socket:[%s]" % fields[9])
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") in inodes:
                return True
        except OSError:
            pass
    return False


class CatalogMode:
    """vellomar --catalog on 127.0.0.1:47682. Another checkout's tests may hold
    the port for a while; the start waits for it."""

    def __init__(self, env):
        deadline = time.monotonic() + 300
        while True:
            self.proc = subprocess.Popen([str(CLIENT), "--catalog"], env=clean_env(env), stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
            if self._serving():
                return
            assert self.proc.wait() == 0
            assert time.monotonic() < deadline, "port 47682 stayed in use"
            time.sleep(1)

    def _serving(self):
        """Whether this process holds the port (and not another checkout's)."""
        while self.proc.poll() is None:
            if listens(self.proc.pid, CATALOG_PORT):
                return True
            time.sleep(0.05)
        return False

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class Probe:
    """The catalogue server in the windowed mode, its cells written through
    the probe program's standard input."""

    def __init__(self, env):
        self.proc = subprocess.Popen([str(PROBE)], env=clean_env(env), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.base = self._line(20)

    def _line(self, timeout):
        fd = self.proc.stdout.fileno()
        out = b""
        end = time.monotonic() + timeout
        while not out.endswith(b"\n"):
            left = end - time.monotonic()
            assert left > 0, "no line from the probe"
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 1)
                assert chunk, "the probe ended: " + self.proc.stderr.read().decode(errors="replace")
                out += chunk
        return out.decode().rstrip("\n")

    def send(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        assert self._line(10) == "ok", line

    def get(self, target, **kw):
        return call(self.base, target, **kw)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            f.close()


@pytest.fixture(scope="module")
def upstream(tmp_path_factory):
    fake = Upstream(str(tmp_path_factory.mktemp("upstream")))
    yield fake
    fake.close()


@pytest.fixture
def fake(upstream):
    """The module's upstream with no scripts and an empty log."""
    upstream.reset()
    return upstream


@pytest.fixture
def proxies():
    """Two logging forward proxies: the relay's stand-in and the user's."""
    made = [ForwardProxy(), ForwardProxy()]
    yield made
    for p in made:
        p.close()


@pytest.fixture
def start_probe(upstream):
    started = []

    def start(env=None):
        p = Probe({**upstream.env(), **(env or {})})
        started.append(p)
        return p

    yield start
    for p in started:
        p.close()
