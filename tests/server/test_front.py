"""Start-up, child mode, fatal exits, the origin policy, pre-flight, the bearer
gate and the transport's handling of bad input, on the real binary."""

import os
import re
import socket
import stat
import subprocess
import time

import pytest

from conftest import SERVER_BIN, Server, assert_refusal, raw_exchange, wait_for

FATAL_LINE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d .+\n$")
ORIGIN = "http://localhost:5173"


def test_listen_line_and_data_folder(server, data_dir):
    assert re.fullmatch(r"http://127\.0\.0\.1:[0-9]+\n", server.line)
    assert stat.S_IMODE(os.stat(data_dir).st_mode) == 0o700
    assert server.get("/library").status == 401
    assert not (data_dir / "store.json").exists()
    server.kill()
    assert server.proc.stdout.read() == b""  # nothing after the line


def test_child_ends_when_its_input_closes(start_server):
    r, w = os.pipe()
    try:
        child = start_server(args=["--child"], env={"VELLOMAR_ADDR": "127.0.0.1:1"}, stdin=r)
    finally:
        os.close(r)
    assert child.port != 1
    assert child.get("/library").status == 401
    os.close(w)
    assert child.proc.wait(timeout=2) == 0


@pytest.mark.parametrize("args", [["--CHILD"], ["x", "--child"]])
def test_not_child_mode_keeps_serving(start_server, args):
    s = start_server(args=args, stdin=subprocess.DEVNULL)
    assert s.get("/library").status == 401
    assert s.alive()


def test_child_with_closed_input_exits_zero(data_dir):
    s = Server(data_dir, args=["--child"], stdin=subprocess.DEVNULL, expect_line=False)
    try:
        assert s.proc.wait(timeout=5) == 0
    finally:
        s.close()


def run_fatal(data_dir, env=None):
    e = dict(os.environ, VELLOMAR_DATA=str(data_dir), VELLOMAR_ADDR="127.0.0.1:0")
    e.update(env or {})
    p = subprocess.run([str(SERVER_BIN)], env=e, capture_output=True, timeout=20, stdin=subprocess.DEVNULL)
    return p


def test_fatal_exits(server, tmp_path):
    taken = run_fatal(tmp_path / "other", {"VELLOMAR_ADDR": "127.0.0.1:%d" % server.port})
    assert taken.returncode == 1
    assert taken.stdout == b""
    assert FATAL_LINE.match(taken.stderr.decode())

    for content in (b"{", b"", b'{"Users":[]}'):
        d = tmp_path / ("bad%d" % len(content))
        d.mkdir()
        (d / "store.json").write_bytes(content)
        p = run_fatal(d)
        assert p.returncode == 1, content
        assert p.stdout == b""
        assert FATAL_LINE.match(p.stderr.decode())

    blocker = tmp_path / "file"
    blocker.write_text("x")
    p = run_fatal(blocker / "data")
    assert p.returncode == 1
    assert FATAL_LINE.match(p.stderr.decode())


def test_store_with_other_case_and_unknown_keys_loads(start_server, data_dir):
    data_dir.mkdir(mode=0o700)
    (data_dir / "store.json").write_text('{"users":{"a":{"name":"a","Whatever":[1]}},"Later":{}}')
    s = start_server()
    assert s.get("/library").status == 401


def test_preflight_answers_any_path(server):
    for path in ("/x", "/library", "/music/start", "/media/tracks/a/audio"):
        r = server.call("OPTIONS", path, origin=ORIGIN)
        assert r.status == 204, path
        assert r.header("Access-Control-Allow-Origin") == ORIGIN
        assert r.header("Access-Control-Allow-Headers") == "Authorization, Content-Type"
        assert r.header("Access-Control-Allow-Methods") == "GET, POST, PUT, DELETE, OPTIONS"
        assert r.header("Cache-Control") == "no-store"
        assert r.body == b""


ORIGINS = [
    # origin, admitted outside public mode, admitted in public mode
    ("vlui://localhost", True, True),
    ("http://vlui.localhost", True, True),
    ("https://vlui.localhost", True, True),
    ("http://localhost:5173", True, False),
    ("http://127.0.0.1:5173", True, False),
    ("http://evil.test:5173", False, False),
    ("http://localhost:5173/", False, False),
    ("HTTP://LOCALHOST:5173", False, False),
    ("https://VLUI.localhost", False, False),
    ("http://evil.test", False, False),
]


@pytest.mark.parametrize("public", [False, True])
def test_origin_table(start_server, public):
    s = start_server(env={"VELLOMAR_PUBLIC": "1"} if public else {})
    for origin, local, pub in ORIGINS:
        admitted = pub if public else local
        r = s.get("/library", origin=origin)
        if admitted:
            assert_refusal(r, 401, "Войдите в аккаунт")
            assert r.header("Access-Control-Allow-Origin") == origin
            assert r.header("Cache-Control") == "no-store"
        else:
            assert_refusal(r, 403, "Источник недоступен")
            assert not r.has("Access-Control-Allow-Origin"), origin
            assert not r.has("Cache-Control"), origin
    plain = s.get("/library")
    assert plain.status == 401 and not plain.has("Access-Control-Allow-Origin")


def test_public_mode_refuses_password_routes(start_server):
    s = start_server(env={"VELLOMAR_PUBLIC": "1"})
    for route in ("login", "register", "recover"):
        assert_refusal(s.post("/" + route, {"login": "a", "password": "password1"}), 403,
                       "Используйте вход Vellomar")


def test_gate_before_unknown_routes(server):
    for method, path in (("GET", "/library"), ("GET", "/nothing"), ("HEAD", "/library"),
                         ("DELETE", "/social"), ("GET", "//library")):
        r = server.call(method, path)
        assert r.status == 401, (method, path)
        if method != "HEAD":
            assert_refusal(r, 401, "Войдите в аккаунт")
    for token in ("bogus", "Bearer bogus", "bearer bogus"):
        r = server.get("/library", headers={"Authorization": token})
        assert_refusal(r, 401, "Войдите в аккаунт")


def test_bad_input_is_refused_and_the_server_lives(server):
    cases = [
        (b"NONSENSE\r\n\r\n", b"HTTP/1.1 400 "),
        (b"GET /library HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n", b"HTTP/1.1 400 "),
        (b"GET /bad%zz HTTP/1.1\r\nHost: x\r\n\r\n", b"HTTP/1.1 400 "),
        (b"GET /library HTTP/1.1\r\nHost: x\r\nX: " + b"a" * (2 << 20) + b"\r\n\r\n", b"HTTP/1.1 431 "),
        (b"POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", b"HTTP/1.1 400 "),
        (b"GET /\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n", b"HTTP/1.1 "),
    ]
    for request, start in cases:
        assert raw_exchange(server, request).startswith(start), request[:40]
    deep = b"[" * 100000
    r = server.post("/login", deep)
    assert r.status in (400, 404)
    assert server.get("/library").status == 401
    assert server.alive()


def test_keep_alive_and_pipelining(server):
    reply = raw_exchange(server, b"GET /a HTTP/1.1\r\nHost: x\r\n\r\n" * 3)
    assert reply.count(b"HTTP/1.1 401 ") == 3


def test_expect_continue_is_answered(server):
    with socket.create_connection((server.host, server.port), timeout=10) as sock:
        sock.sendall(b"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n")
        first = sock.recv(100)
        assert first.startswith(b"HTTP/1.1 100 Continue\r\n\r\n")


def test_unfinished_request_is_dropped_after_the_read_time(server):
    with socket.create_connection((server.host, server.port), timeout=30) as sock:
        sock.sendall(b"GET /library HTTP/1.1\r\nHost: x\r\n")
        began = time.monotonic()
        assert sock.recv(100) == b""
        waited = time.monotonic() - began
        assert 10 <= waited <= 20, waited


def test_many_connections_at_once(server):
    socks = [socket.create_connection((server.host, server.port), timeout=10) for _ in range(200)]
    try:
        for s in socks:
            s.sendall(b"GET /library HTTP/1.1\r\nHost: x\r\n\r\n")
        for s in socks:
            assert s.recv(100).startswith(b"HTTP/1.1 401 ")
    finally:
        for s in socks:
            s.close()
