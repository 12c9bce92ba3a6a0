"""The streaming transport on the wire: music_transport as the page calls it,
the loopback CONNECT proxy it publishes, and the tunnels through a fake relay
(TLS with a throw-away CA, RFC 6455 by hand)."""
import concurrent.futures
import json
import os
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from certs import CertAuthority
from conftest import SLACK, Client, wait_for
from fake_relay import EchoServer, FakeRelay, Loop
from fake_site import FakeSite
from relay_wire import (BAD_GATEWAY, ESTABLISHED, FORBIDDEN, TOKEN, accepts, close_on_exec, connect,
                        listening_ports, open_tunnel, read_exactly, read_until_end, tcp_sockets)

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "catalog"))
from fakes import call  # noqa: E402


AUDIO = bytes(range(256)) * 40


def catalogue_upstream(host, path, headers):
    """Deezer's API behind the relay; the iTunes search and the Internet
    Archive reached directly."""
    if host == "api.deezer.com" and path.startswith("/search?"):
        return 200, "application/json", json.dumps({"data": [{"id": 7, "title": "T", "artist": {"name": "A"}}]}), []
    if host == "localhost" and path.startswith("/it/search?"):
        return 200, "application/json", json.dumps({"results": [{"trackId": 9, "trackName": "U",
                                                                 "artistName": "B"}]}), []
    if host == "localhost" and path == "/ia/metadata/item1":
        return 200, "application/json", json.dumps({"files": [{"name": "a.mp3"}]}), []
    if host == "localhost" and path == "/ia/download/item1/a.mp3":
        return 200, "audio/mpeg", AUDIO, []
    return None


@pytest.fixture(scope="module")
def rig(desktop_session, tmp_path_factory):
    folder = tmp_path_factory.mktemp("relay")
    ca = CertAuthority(folder / "ca")
    loop = Loop()
    relay_cert = ca.leaf("relay", ["localhost"])
    relay = FakeRelay(*relay_cert, loop=loop)
    echo = EchoServer(loop)
    site = FakeSite(*ca.leaf("site", ["api.deezer.com", "localhost"]), catalogue_upstream)
    client = Client(desktop_session, folder, env={
        "VL_SETTING_RELAY_ENDPOINT": f"wss://localhost:{relay.port}/music/player",
        "VL_SETTING_OUTBOUND_CA_FILE": ca.cert,
        "VL_SETTING_ITUNES_SEARCH": f"https://localhost:{site.address[1]}/it/search",
        "VL_SETTING_ARCHIVE_BASE": f"https://localhost:{site.address[1]}/ia",
    })
    client.wait_ready()
    yield {"ca": ca, "relay": relay, "relay_cert": relay_cert, "echo": echo, "site": site, "client": client,
           "loop": loop}
    client.stop()
    site.close()
    relay.stop()
    loop.stop()


def answer(result):
    return result["value"] if result["ok"] else ("error", result["error"])


def transport(rig, session=TOKEN, profile="abc"):
    """Calls music_transport; answers it and the port the call opened (None when none)."""
    client = rig["client"]
    before = listening_ports(client.proc.pid)
    got = answer(client.harness.invoke("music_transport", {"session": session, "profile": profile}))
    new = listening_ports(client.proc.pid) - before
    assert len(new) <= 1
    return got, (new.pop() if new else None)


def join(rig, *hosts, mode="ok"):
    for host in hosts:
        rig["relay"].joins[host] = rig["echo"].address
        rig["relay"].modes[host] = mode


def test_transport_ports_and_refusals(rig):
    client = rig["client"]
    got, first = transport(rig)
    assert got is None and first is not None
    assert accepts(first)

    # The same token again: a new port, and the old one closes.
    got, second = transport(rig)
    assert got is None and second not in (None, first)
    wait_for(lambda: not accepts(first), what="the old port to close")

    # Refused tokens leave the running proxy serving.
    for bad in (TOKEN[:47], TOKEN + "0", "g" + TOKEN[1:], " " + TOKEN[1:]):
        assert transport(rig, bad) == (("error", "Войдите в Vellomar"), None)
    join(rig, "www.deezer.com")
    tunnel = open_tunnel(second, "www.deezer.com")

    # Every socket of the proxy and its tunnels is close-on-exec.
    pid = client.proc.pid
    sockets = tcp_sockets(pid)
    assert any(port == second for port, _, _ in sockets)
    assert all(close_on_exec(pid, fd) for _, _, fd in sockets), sockets

    # Sign-out: the port and its tunnels close.
    assert transport(rig, "", None) == (None, None)
    assert read_until_end(tunnel)[1]
    wait_for(lambda: not accepts(second), what="the port to close at sign-out")


POLICY = [
    ("+", "CONNECT www.deezer.com:443 HTTP/1.1", "www.deezer.com"),
    ("+", "CONNECT deezer.com:443 HTTP/1.0", "deezer.com"),
    ("+", "\t CONNECT  cdn-1.x.dzcdn.net:443\fHTTP/1.1 ", "cdn-1.x.dzcdn.net"),
    ("+", "CONNECT A--1.-x-.123.sndcdn.com:443 HTTP/1.1", "A--1.-x-.123.sndcdn.com"),
    ("+", "CONNECT API.soundcloud.com:443 HTTP/1.1", "API.soundcloud.com"),
    ("+", "CONNECT " + "a." + "b" * 240 + ".deezer.com:443 HTTP/1.1", "a." + "b" * 240 + ".deezer.com"),
    ("-", "connect www.deezer.com:443 HTTP/1.1", None),
    ("-", "CONNECT\vwww.deezer.com:443 HTTP/1.1", None),
    ("-", "CONNECT www.deezer.com:0443 HTTP/1.1", None),
    ("-", "CONNECT www.deezer.com:443 HTTP/2", None),
    ("-", "CONNECT www.deezer.com:443 HTTP/1.1 x", None),
    ("-", "CONNECT " + "a." + "b" * 241 + ".deezer.com:443 HTTP/1.1", None),
    ("-", "CONNECT www.DEEZER.com:443 HTTP/1.1", None),
    ("-", "CONNECT deezer.com.evil.net:443 HTTP/1.1", None),
    ("-", "CONNECT 127.0.0.1:443 HTTP/1.1", None),
    ("-", "GET http://www.deezer.com/ HTTP/1.1", None),
    ("-", "", None),
]


def test_policy_on_the_wire(rig):
    relay = rig["relay"]
    _, port = transport(rig)

    def one(row):
        verdict, line, host = row
        s = connect(port, line.encode() + b"\r\nHost: x\r\nProxy-Authorization: Basic eDp5\r\n\r\n")
        # An open tunnel stays open: only its answer is read.
        data, ended = (read_exactly(s, len(ESTABLISHED)), True) if verdict == "+" else read_until_end(s, 5)
        s.close()
        return row, data, ended

    before = len(relay.records)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(one, POLICY))
    for (verdict, line, host), data, ended in results:
        if verdict == "+":
            assert data == ESTABLISHED and ended, line
            conns = relay.wait(lambda records: [r for r in records if r["event"] == "head" and r["host"] == host],
                               what=f"the relay opening for {host}")
            assert conns[-1]["path"] == "/music/player?host=" + host
        else:
            assert data == FORBIDDEN and ended, line
    # Only the accepted rows reached the relay.
    heads = [r for r in relay.records[before:] if r["event"] == "head"]
    assert sorted(r["host"] for r in heads) == sorted(host for v, _, host in POLICY if v == "+")


def test_heads_and_their_time_limit(rig):
    join(rig, "www.deezer.com")
    _, port = transport(rig)

    def timed(send):
        s = connect(port)
        start = time.monotonic()
        send(s)
        # A tunnel that opens stays open: only its answer is read.
        data, ended = (read_exactly(s, len(ESTABLISHED)), False) if send is slow else read_until_end(s, 8)
        s.close()
        return data, ended, time.monotonic() - start

    def silence(s):
        pass

    def lf_only(s):
        s.sendall(b"CONNECT www.deezer.com:443 HTTP/1.1\nHost: x\n\n")

    # A byte every 50 ms: about 2 s in all, well inside the limit even when a
    # busy machine stretches the pauses.
    def slow(s):
        for b in b"CONNECT www.deezer.com:443 HTTP/1.1\r\n\r\n":
            s.sendall(bytes([b]))
            time.sleep(0.05)

    def too_long(s):
        s.sendall(b"CONNECT www.deezer.com:443 HTTP/1.1\r\nX: " + b"a" * 8200)

    def not_utf8(s):
        s.sendall(b"CONNECT www.deezer.com:443 HTTP/1.1\r\nX: \xff\xfe\r\n\r\n")

    with concurrent.futures.ThreadPoolExecutor(5) as pool:
        jobs = {name: pool.submit(timed, f) for name, f in
                [("silence", silence), ("lf", lf_only), ("slow", slow), ("long", too_long), ("utf8", not_utf8)]}
        results = {name: job.result() for name, job in jobs.items()}
    # Cut at the 5 s limit, not before it (the end may come late on a busy machine).
    for name in ("silence", "lf"):
        data, ended, took = results[name]
        assert data == b"" and ended and 4.5 <= took <= 5 + 10 * SLACK, (name, took)
    # A slow head that ends inside the limit is answered, not cut.
    data, ended, took = results["slow"]
    assert data == ESTABLISHED, took
    # Refused as soon as they are read, without waiting for the limit.
    for name in ("long", "utf8"):
        data, ended, took = results[name]
        assert data == b"" and ended and took < 4.5, (name, took)


def test_relay_exchange(rig):
    relay = rig["relay"]
    join(rig, "Api.deezer.com")
    _, port = transport(rig)
    s = open_tunnel(port, "Api.deezer.com")
    conn = relay.opened_for("Api.deezer.com")[-1]
    head = [r for r in relay.of(conn) if r["event"] == "head"][0]
    assert head["raw"].startswith("GET /music/player?host=Api.deezer.com HTTP/1.1\r\n")
    assert [name for name, _ in head["headers"]] == [
        "Host", "Connection", "Upgrade", "Sec-WebSocket-Version", "Sec-WebSocket-Key", "authorization"]
    assert dict(head["headers"])["authorization"] == "Bearer " + TOKEN
    assert dict(head["headers"])["Upgrade"] == "websocket" and dict(head["headers"])["Connection"] == "Upgrade"

    s.sendall(b"x")
    assert read_exactly(s, 1) == b"x"
    big = bytes(range(256)) * 64
    s.sendall(big)
    assert read_exactly(s, len(big)) == big
    frames = [r for r in relay.of(conn) if r["event"] == "frame"]
    assert frames[0]["length"] == 1
    assert sum(f["length"] for f in frames[1:]) == 16384
    assert all(f["fin"] and f["mask"] and f["opcode"] == 2 and f["length"] <= 16384 for f in frames)

    # The client's end of stream ends the whole tunnel.
    s.shutdown(socket.SHUT_WR)
    assert read_until_end(s)[1]
    relay.wait(lambda records: any(r["conn"] == conn and r["event"] == "end" for r in records))
    assert not any(r["event"] == "frame" and r["opcode"] == 8 for r in relay.of(conn))


def test_relay_messages(rig):
    relay = rig["relay"]
    _, port = transport(rig)
    join(rig, "ping.deezer.com", mode="ping:6869")
    join(rig, "empty.deezer.com", mode="empty-binary")
    join(rig, "frag.deezer.com", mode="fragmented")
    for mode in ("text", "close", "masked-server-frame"):
        join(rig, mode.replace("-", "") + ".deezer.com", mode=mode)

    # A ping is answered with its payload before the next message.
    s = open_tunnel(port, "ping.deezer.com")
    conn = relay.opened_for("ping.deezer.com")[-1]
    relay.wait(lambda records: any(r["conn"] == conn and r["event"] == "frame" and r["opcode"] == 0xA for r in records))
    s.sendall(b"after")
    assert read_exactly(s, 5) == b"after"
    frames = [r for r in relay.of(conn) if r["event"] == "frame"]
    assert [(f["opcode"], f["payload"]) for f in frames] == [(0xA, "6869"), (0x2, b"after".hex())]
    assert frames[0]["mask"] and frames[0]["fin"]
    s.close()

    # An empty message writes nothing and the tunnel goes on.
    s = open_tunnel(port, "empty.deezer.com")
    s.settimeout(0.5)
    with pytest.raises(socket.timeout):
        s.recv(1)
    s.sendall(b"still")
    assert read_exactly(s, 5) == b"still"
    s.close()

    # A message in fragments reaches the client whole.
    s = open_tunnel(port, "frag.deezer.com")
    s.sendall(b"0123456789" * 100)
    assert read_exactly(s, 1000) == b"0123456789" * 100
    s.close()

    # A text message, a close or a masked frame ends the tunnel: a plain close, no close frame back.
    for host in ("text.deezer.com", "close.deezer.com", "maskedserverframe.deezer.com"):
        s = open_tunnel(port, host)
        data, ended = read_until_end(s, 5)
        assert data == b"" and ended, host
        conn = relay.opened_for(host)[-1]
        relay.wait(lambda records: any(r["conn"] == conn and r["event"] == "end" for r in records))
        assert not any(r["event"] == "frame" for r in relay.of(conn)), host
        s.close()


def test_relay_failures(rig):
    relay = rig["relay"]
    _, port = transport(rig)
    for mode in ("reject401", "bad-accept", "subprotocol", "hang-before-101"):
        join(rig, mode.replace("-", "") + ".deezer.com", mode=mode)

    def refused(host, limit):
        s = connect(port, f"CONNECT {host}:443 HTTP/1.1\r\n\r\n".encode())
        start = time.monotonic()
        data, ended = read_until_end(s, limit)
        took = time.monotonic() - start
        s.close()
        return data, ended, took

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        hang = pool.submit(refused, "hangbefore101.deezer.com", 15)
        for host in ("reject401.deezer.com", "badaccept.deezer.com", "subprotocol.deezer.com"):
            data, ended, took = refused(host, 3)
            assert data == BAD_GATEWAY and ended and took < 1, (host, took)
        # Certificates for another name or from nobody's CA, and no relay at all.
        ca = rig["ca"]
        for cert in (ca.leaf("wrong-name", ["other.test"]), ca.untrusted("untrusted", ["localhost"])):
            relay.set_certificate(*cert)
            data, ended, took = refused("www.deezer.com", 3)
            assert data == BAD_GATEWAY and ended and took < 1, (cert, took)
        relay.set_certificate(*rig["relay_cert"])
        relay.pause()
        try:
            data, ended, took = refused("www.deezer.com", 3)
            assert data == BAD_GATEWAY and ended and took < 1, took
        finally:
            relay.resume()
        data, ended, took = hang.result()
        assert data == BAD_GATEWAY and ended and 11.5 <= took <= 12.5, took


def test_limits_abort_and_other_users(rig):
    relay = rig["relay"]
    join(rig, "www.deezer.com")
    _, port = transport(rig)
    held = [open_tunnel(port, "www.deezer.com") for _ in range(64)]

    # The 65th connection waits in the listen queue until one of the 64 ends.
    waiting = connect(port, b"CONNECT www.deezer.com:443 HTTP/1.1\r\n\r\n")
    waiting.settimeout(2)
    with pytest.raises(socket.timeout):
        waiting.recv(1)
    held.pop().close()
    assert read_exactly(waiting, len(ESTABLISHED), timeout=3) == ESTABLISHED
    held.append(waiting)

    # A peer of another user is closed without a byte.
    probe = (f"import socket\ns = socket.create_connection(('127.0.0.1', {port}))\n"
             "s.sendall(b'CONNECT www.deezer.com:443 HTTP/1.1\\r\\n\\r\\n')\ns.settimeout(5)\n"
             "try:\n    print(len(s.recv(100)))\nexcept ConnectionResetError:\n    print(0)\n")
    held.pop().close()  # a free slot, so the other user's connection is taken at once
    out = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c", probe],
                         capture_output=True, text=True, timeout=20)
    assert out.stdout.strip() == "0", out

    # A new transport closes every tunnel of the old one, also those still in their head.
    silent = [connect(port) for _ in range(2)]
    opened = set(relay.opened_for("www.deezer.com"))
    start = time.monotonic()
    transport(rig)
    for s in held + silent:
        data, ended = read_until_end(s, 3)
        assert ended and data == b""
    assert time.monotonic() - start < 2
    relay.wait(lambda records: opened <= {r["conn"] for r in records if r["event"] == "end"},
               what="the relay to see every tunnel closed")
    assert not accepts(port)


def test_catalogue_searches_through_the_relay(rig):
    relay, site = rig["relay"], rig["site"]
    relay.joins["api.deezer.com"] = site.address
    relay.modes["api.deezer.com"] = "ok"
    base = answer(rig["client"].harness.invoke("endpoints"))["catalog"]
    transport(rig)

    # Deezer goes through the proxy and the relay, under the account's token.
    r = call(base, "/search?q=a&src=dz")
    assert r.status == 200 and json.loads(r.body)[0]["ID"] == "dz:7", r
    conn = relay.opened_for("api.deezer.com")[-1]
    head = [x for x in relay.of(conn) if x["event"] == "head"][0]
    assert dict(head["headers"])["authorization"] == "Bearer " + TOKEN
    assert [h.path for h in site.hits("api.deezer.com")][-1].startswith("/search?q=a")

    # Apple Music and the Internet Archive's "/stream" do not use the relay.
    heads = len([x for x in relay.records if x["event"] == "head"])
    r = call(base, "/search?q=b&src=am")
    assert r.status == 200 and json.loads(r.body)[0]["Title"] == "U", r
    r = call(base, "/stream?id=ia:item1")
    assert (r.status, r.header("Content-Type"), r.body) == (200, "audio/mpeg", AUDIO), r
    assert [h.path for h in site.hits("localhost")][-3:] == [
        "/it/search?term=b&entity=song&limit=25", "/ia/metadata/item1", "/ia/download/item1/a.mp3"]
    assert len([x for x in relay.records if x["event"] == "head"]) == heads

    # Streaming off: Deezer goes direct again (which reaches nothing here).
    transport(rig, "", None)
    call(base, "/search?q=c&src=dz")
    assert len([x for x in relay.records if x["event"] == "head"]) == heads


@pytest.mark.parametrize("mode", ["ok", "fragmented"])
def test_transfers_larger_than_the_buffers(rig, mode):
    """Megabytes both ways through the echo, the client reading only once it
    has sent a good part (so the buffers on the way fill): every byte comes
    back in order, and every message to the relay is a final masked binary
    frame of at most 16384 bytes; in pieces, the relay's answers come in
    messages of three frames each."""
    relay = rig["relay"]
    host = f"bulk{mode}.deezer.com"
    join(rig, host, mode=mode)
    _, port = transport(rig)
    s = open_tunnel(port, host)
    conn = relay.opened_for(host)[-1]
    data = os.urandom(3 * 1024 * 1024 + 12345)
    sent = threading.Event()
    progress = [0]

    def send():
        view = memoryview(data)
        for at in range(0, len(data), 100_000):
            s.sendall(view[at:at + 100_000])
            progress[0] = at
        sent.set()

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    wait_for(lambda: progress[0] >= 1024 * 1024 or sent.is_set(), 30, what="the first megabyte sent")
    assert read_exactly(s, len(data), timeout=60) == data
    assert sent.wait(30)
    relay.wait(lambda records: sum(r["length"] for r in records if r["conn"] == conn and r["event"] == "frame")
               >= len(data), what="every byte at the relay")
    frames = [r for r in relay.of(conn) if r["event"] == "frame"]
    assert sum(f["length"] for f in frames) == len(data)
    assert all(f["fin"] and f["mask"] and f["opcode"] == 2 and 1 <= f["length"] <= 16384 for f in frames)
    s.close()
