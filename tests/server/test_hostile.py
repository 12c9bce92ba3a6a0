"""Hostile HTTP against the real server: header fields past the parser's own
limit, HEAD answers on a kept-alive connection, request smuggling through
Transfer-Encoding and Host, bodies that are refused before they are read, and
connection floods."""

import hashlib
import http.client
import json
import resource
import select
import socket

import pytest

from conftest import answer_to_head, assert_refusal, raw_exchange, wait_for
from shared_helpers import OWNER_KEY, login, seed, shared_call

SIGN_IN = "Войдите в аккаунт"


@pytest.mark.parametrize("field", [
    b"X-Long: " + b"a" * 65534,
    b"X-Long: " + b"a" * 70000,
    b"N" * 70000 + b": v",
], ids=["value-65534", "value-70000", "name-70000"])
def test_header_fields_past_the_parsers_limit(server, field):
    reply = raw_exchange(server, b"GET /library HTTP/1.1\r\nHost: x\r\n" + field + b"\r\n\r\n")
    assert reply.startswith(b"HTTP/1.1 431 "), reply[:100]
    assert b"Connection: close" in reply
    assert server.alive()
    assert server.get("/library").status == 401


def test_head_answers_carry_no_body(start_server, data_dir, tmp_path):
    catalog = tmp_path / "catalog"
    catalog.mkdir()
    track = bytes(range(256)) * 16
    (catalog / "Artist - Title.mp3").write_bytes(track)
    track_id = "vl:" + hashlib.sha256(b"Artist - Title.mp3").hexdigest()[:24]
    shared_id = "vl:" + "ab" * 12
    seed(data_dir, [{"ID": shared_id, "Title": "T", "Artist": "A", "Format": "MP3", "duration": 1}])
    (data_dir / "shared").mkdir(mode=0o700)
    shared_audio = b"\xff\xfb" + bytes(3000)
    (data_dir / "shared" / (shared_id[3:] + ".mp3")).write_bytes(shared_audio)
    server = start_server(env={"VELLOMAR_CATALOG": str(catalog), "VELLOMAR_SHARED_OWNER": OWNER_KEY})
    owner = login(server, "owner")
    picture = b"\x89PNG\r\n\x1a\n" + bytes(500)
    name = server.post("/upload", picture, token=owner).json()
    ticket = shared_call(server, "GET", "play", owner, id=shared_id).json()

    sizes = {
        "/media/tracks/%s/audio" % track_id: len(track),
        "/media/profiles/" + name: len(picture),
        "/media/tracks/%s/audio?ticket=%s" % (shared_id, ticket): len(shared_audio),
        "/catalog": None,  # a JSON answer
    }
    # One kept-alive connection: each address asked with GET and then HEAD,
    # and a last GET after them all. Had any HEAD answer carried a body, the
    # answers after it would be read from that body.
    asked = []
    for path in sizes:
        asked += [("GET", path), ("HEAD", path)]
    asked.append(("GET", "/catalog"))
    data = b"".join(("%s %s HTTP/1.1\r\nHost: x\r\n%s\r\n" % (
        method, path, "Connection: close\r\n" if i == len(asked) - 1 else "")).encode()
        for i, (method, path) in enumerate(asked))
    stream = raw_exchange(server, data)
    answers = []
    for method, path in asked:
        assert stream.startswith(b"HTTP/1.1 200 "), (method, path, stream[:80])
        head, stream = stream.split(b"\r\n\r\n", 1)
        headers = dict(line.split(": ", 1) for line in head.decode().split("\r\n")[1:])
        length = int(headers["Content-Length"])
        body = b""
        if method == "GET":
            body, stream = stream[:length], stream[length:]
        answers.append((headers, body))
    assert stream == b""
    for i, path in enumerate(sizes):
        (got, body), (head, empty) = answers[2 * i], answers[2 * i + 1]
        assert head["Content-Length"] == str(len(body)), path
        assert head["Content-Type"] == got["Content-Type"], path
        if sizes[path] is not None:
            assert len(body) == sizes[path], path
    assert json.loads(answers[-1][1])[0]["ID"] == track_id


SMUGGLED = b"GET /library HTTP/1.1\r\nHost: x\r\n\r\n"


@pytest.mark.parametrize("codings, status", [
    (b"Transfer-Encoding: gzip", 400),
    (b"Transfer-Encoding: chunked, gzip", 400),
    (b"Transfer-Encoding: identity", 400),
    (b"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip", 400),
    (b"Transfer-Encoding: chunked, chunked", 400),
    (b"Transfer-Encoding: chunked;q=1", 400),
    (b"Transfer-Encoding: ,", 400),
    (b"Transfer-Encoding: gzip, chunked", 501),
    (b"Content-Length: 5\r\nTransfer-Encoding: chunked", 400),
])
def test_transfer_encoding_that_cannot_frame_the_body(server, codings, status):
    body = b"5\r\nhello\r\n0\r\n\r\n"
    reply = raw_exchange(server, b"POST /login HTTP/1.1\r\nHost: x\r\n" + codings + b"\r\n\r\n" + body + SMUGGLED)
    assert reply.startswith(b"HTTP/1.1 %d " % status), reply[:100]
    assert b"Connection: close" in reply
    # What followed was never taken for a request of its own.
    assert reply.count(b"HTTP/1.1 ") == 1, reply


def test_transfer_encoding_in_http_1_0(server):
    reply = raw_exchange(server, b"POST /login HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + SMUGGLED)
    assert reply.startswith(b"HTTP/1.1 400 ") and reply.count(b"HTTP/1.1 ") == 1, reply


@pytest.mark.parametrize("head, status", [
    (b"GET /library HTTP/1.1\r\n", 400),
    (b"GET /library HTTP/1.1\r\nHost: x\r\nHost: x\r\n", 400),
    (b"GET /library HTTP/1.1\r\nHost: x\r\nhost: y\r\n", 400),
    (b"GET /library HTTP/1.1\r\nHost: a b\r\n", 400),
    (b"GET /library HTTP/1.1\r\nHost: a/b\r\n", 400),
    (b"GET /library HTTP/1.1\r\nHost: x:8o\r\n", 400),
    (b"GET /library HTTP/1.1\r\nHost: [::1\r\n", 400),
    (b"GET /library HTTP/1.1\r\nHost: 127.0.0.1:47681\r\n", 401),
    (b"GET /library HTTP/1.1\r\nHost: [::1]:47681\r\n", 401),
    (b"GET /library HTTP/1.1\r\nHost: vlui.localhost\r\n", 401),
    (b"GET /library HTTP/1.1\r\nHost: \r\n", 401),
    (b"GET /library HTTP/1.0\r\n", 401),
    (b"\r\nGET /library HTTP/1.1\r\nHost: x\r\n", 401),
])
def test_host_and_the_request_line(server, head, status):
    reply = raw_exchange(server, head + b"Connection: close\r\n\r\n")
    assert reply.startswith(b"HTTP/1.1 %d " % status), (head, reply[:100])


def test_bodies_refused_before_they_are_read(server):
    """A request that needs a session gets its 401 without a byte of its body
    being sent: the server answers the head alone."""
    for method, path, size in (("PUT", "/library", 2 << 20), ("POST", "/social", 1 << 20),
                               ("POST", "/upload", 16 << 20), ("POST", "/nothing", 1 << 20)):
        head = ("%s %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (method, path, size)).encode()
        status, body = answer_to_head(server, head)
        assert (status, body.decode()) == (401, SIGN_IN + "\n"), path


def test_bodies_in_memory_are_bounded(server):
    token = server.post("/register", {"Login": "reader", "Password": "password1"}).json()["token"]
    head = ("PUT /library HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\nContent-Length: %d\r\n\r\n"
            % (token, 2 << 20)).encode()
    # Each head promises a 2 MiB body and sends none of it; together they
    # pass the bound, and the requests past it are refused at once.
    socks = [socket.create_connection((server.host, server.port), timeout=10) for _ in range(140)]
    try:
        for s in socks:
            s.sendall(head)
        refused = set()

        def answered():
            ready, _, _ = select.select([s for s in socks if s not in refused], [], [], 0.2)
            for s in ready:
                reply = http.client.HTTPResponse(s)
                reply.begin()
                assert reply.status == 503, reply.status
                refused.add(s)
            return len(refused) >= 1 and not ready

        wait_for(answered, timeout=20)
        assert len(refused) < len(socks)
    finally:
        for s in socks:
            s.close()
    # Their share is given back once they are gone.
    wait_for(lambda: server.put("/library", {"Revision": 0}, token=token).status == 200, timeout=20)


def raise_own_file_limit(need):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < need:
        pytest.skip("the test needs %d descriptors" % need)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, need), hard))


def test_a_fresh_client_gets_in_past_idle_connections(start_server):
    """1,100 idle kept-alive connections against a server whose descriptor
    limit gives it fewer slots than that: each newcomer closes the one that
    has waited longest, and a fresh client is answered at once."""
    raise_own_file_limit(1400)

    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (1200, 1200))

    server = start_server(preexec_fn=limit)
    request = b"GET /library HTTP/1.1\r\nHost: x\r\n\r\n"
    idle = []
    try:
        for _ in range(1100):
            s = socket.create_connection((server.host, server.port), timeout=20)
            s.sendall(request)
            reply = http.client.HTTPResponse(s)
            reply.begin()
            assert reply.status == 401
            reply.read()
            idle.append(s)
        fresh = server.get("/library", timeout=20)
        assert_refusal(fresh, 401, SIGN_IN)
        # The first ones were closed to make room; the last ones are still served.
        idle[0].settimeout(20)
        assert idle[0].recv(1) == b""
        idle[-1].sendall(request)
        reply = http.client.HTTPResponse(idle[-1])
        reply.begin()
        assert reply.status == 401
    finally:
        for s in idle:
            s.close()
