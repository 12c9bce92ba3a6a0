"""Catalogue-only mode: the loopback catalogue server on its fixed port,
without a display."""
import http.client
import os
import socket
import subprocess

import pytest

from conftest import CLIENT, wait_for

PORT = 47682


def get(path, method="GET", body=None):
    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=5)
    conn.request(method, path, body=body)
    r = conn.getresponse()
    body = r.read()
    headers = r.getheaders()
    conn.close()
    return r.status, headers, body


def env_without_display(home=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    if home:
        (home / "run").mkdir(mode=0o700, exist_ok=True)
        env.update({"HOME": str(home), "XDG_RUNTIME_DIR": str(home / "run")})
    return env


def test_catalog_mode_serves_without_a_display():
    proc = subprocess.Popen([str(CLIENT), "--catalog"], env=env_without_display(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        def up():
            if proc.poll() is not None:
                return "ended"
            try:
                return get("/dev/now")
            except OSError:
                return None
        answer = wait_for(up, what="catalogue server")
        if answer == "ended":
            # Another program holds the fixed port; the client then ends quietly, as it must.
            assert (proc.wait(), proc.stdout.read(), proc.stderr.read()) == (0, b"", b"")
            pytest.skip("port 47682 is in use by another program")
        status, headers, body = answer
        assert (status, body) == (200, b"null")
        assert headers[:3] == [("Content-Type", "application/json"), ("Access-Control-Allow-Origin", "*"),
                               ("Cache-Control", "no-store")]
        for method in ("HEAD", "POST", "OPTIONS", "FOO"):
            status, _, body = get("/dev/now", method)
            assert status == 200 and body == (b"" if method == "HEAD" else b"null"), method
        # A request body is never read: the answer is the same.
        assert get("/dev/now", "POST", b"x" * 100000)[::2] == (200, b"null")
        for path in ("/now", "/dev", "/dev/now/", "/devices", "/dev/NOW", "/dev/x"):
            status, headers, body = get(path)
            assert (status, body) == (404, b""), path
            assert ("Content-Type", "text/plain") in headers and ("Access-Control-Allow-Origin", "*") in headers
        # Dot segments and backslashes resolve before the prefix is matched.
        assert get("/x/../dev/%2e/now")[2] == b"null"
        assert get("/dev\\now")[2] == b"null"
        # A target that makes no address: the server component's bare 500.
        s = socket.create_connection(("127.0.0.1", PORT))
        s.sendall(b"GET :x/ HTTP/1.1\r\nHost: a\r\n\r\n")
        head = s.recv(4096).decode()
        s.close()
        assert head.startswith("HTTP/1.1 500") and "Access-Control-Allow-Origin" not in head

        # A second catalogue-only start finds the port taken and ends quietly.
        second = subprocess.run([str(CLIENT), "--catalog"], env=env_without_display(), capture_output=True,
                                timeout=10)
        assert (second.returncode, second.stdout, second.stderr) == (0, b"", b"")
    finally:
        proc.kill()
        proc.wait()


def test_only_the_exact_first_argument_selects_catalog_mode(tmp_path):
    for args in (["--CATALOG"], ["x", "--catalog"]):
        out = subprocess.run([str(CLIENT), *args], env=env_without_display(tmp_path), capture_output=True, timeout=10)
        assert out.returncode == 101, args
        assert out.stderr.decode().startswith("Vellomar startup"), args
