"""Archive streams hold a place of their own while they relay: through the
probe program (the windowed server), six streams are served at once and the
rest wait, "/now" never waits for them, and a reader that stops taking bytes
frees its place."""
import json
import socket
import threading
import urllib.parse

import pytest

from conftest import wait_for
from fakes import Gate, Script

DATA = bytes(range(256)) * 40


def script_item(fake, download):
    fake.script("/ia/metadata/item1", json.dumps({"files": [{"name": "a.mp3"}]}))
    fake.script("/ia/download/item1/a.mp3", download)


def in_thread(fn, out):
    t = threading.Thread(target=lambda: out.append(fn()), daemon=True)
    t.start()
    return t


def test_six_streams_at_once_and_the_rest_wait(start_probe, fake, proxies):
    gate = Gate()
    script_item(fake, Script(DATA, gate=gate, content_type="audio/mpeg", drip=(1024, 0.01)))
    probe = start_probe()
    streams, now = [], []
    threads = [in_thread(lambda: probe.get("/stream?id=ia:item1"), streams) for _ in range(7)]
    gate.wait_waiting(6)
    # The seventh stream waits for a place; /now does not. (Once an item's
    # file is kept, a stream asks for its download alone.)
    with pytest.raises(AssertionError):
        fake.wait_hits(7, "/ia/metadata/", timeout=1)
    with pytest.raises(AssertionError):
        fake.wait_hits(7, "/ia/download/", timeout=1)
    threads.append(in_thread(lambda: probe.get("/now"), now))
    wait_for(lambda: now, what="/now beside six streams")
    with pytest.raises(AssertionError):
        fake.wait_hits(7, "/ia/metadata/", timeout=1)
    with pytest.raises(AssertionError):
        fake.wait_hits(7, "/ia/download/", timeout=1)
    gate.release(7)
    for t in threads:
        t.join(60)
    assert [(r.status, r.body == DATA) for r in streams] == [(200, True)] * 7
    assert now[0].body == b"null"

    # The archive is reached through the user's proxy, never the relay.
    relay, user = proxies
    probe.send("transport " + relay.url)
    probe.send("proxy " + user.url)
    gate.release(1)
    assert probe.get("/stream?id=ia:item1").status == 200
    assert relay.lines() == [] and set(user.lines()) == {"CONNECT 127.0.0.1:%d HTTP/1.1" % fake.port}


def test_a_reader_that_stops_frees_its_worker(start_probe, fake):
    script_item(fake, Script(b"x" * (24 << 20), content_type="audio/mpeg"))
    probe = start_probe()
    split = urllib.parse.urlsplit(probe.base)
    readers = []
    for _ in range(6):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect((split.hostname, split.port))
        s.sendall(f"GET {split.path}/stream?id=ia:item1 HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        readers.append(s)
    fake.wait_hits(6, "/ia/download/")
    streams = []
    in_thread(lambda: probe.get("/stream?id=ia:item1", timeout=180), streams)
    with pytest.raises(AssertionError):
        fake.wait_hits(7, "/ia/download/", timeout=2)
    # Nothing is read: after the stall time every relay ends and the seventh
    # stream gets a place.
    fake.wait_hits(7, "/ia/download/", timeout=150)
    wait_for(lambda: streams, timeout=150, what="the seventh stream")
    assert streams[0].status == 200
    for s in readers:
        s.close()
