"""Hostile services against the catalogue server in the windowed mode: a
source that never answers takes only its share of the searches and lets go
of a search whose caller has gone; trickling archive streams keep to places
of their own and are cut; "/now" never waits for either."""
import http.client
import json
import socket
import threading
import urllib.parse

from fakes import Script, SilentServer

ITUNES = json.dumps({"results": []})


def in_thread(fn, out):
    t = threading.Thread(target=lambda: out.append(fn()), daemon=True)
    t.start()
    return t


def open_request(probe, target):
    """A request sent on a socket of its own, its answer never read."""
    split = urllib.parse.urlsplit(probe.base)
    s = socket.create_connection((split.hostname, split.port))
    s.sendall(f"GET {split.path}{target} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
    return s


def silent_probe(start_probe):
    silent = SilentServer()
    return silent, start_probe({"VL_SETTING_DEEZER_API": silent.base + "/dz"})


def test_a_silent_source_takes_only_its_share(start_probe, fake):
    silent, probe = silent_probe(start_probe)
    fake.script("/it/search", ITUNES)
    held = []
    for _ in range(8):
        in_thread(lambda: probe.get("/search?q=a&src=dz", timeout=120), held)
    silent.wait("the silent source's first searches", lambda opened, closed: opened >= 2)
    # Another source and the now-playing page answer while those wait.
    assert probe.get("/search?q=a&src=am").body == b"[]"
    assert probe.get("/now").body == b"null"
    assert held == [] and silent.opened == 2
    silent.close()


def test_an_abandoned_search_lets_go(start_probe, fake):
    silent, probe = silent_probe(start_probe)
    callers = [open_request(probe, "/search?q=a&src=dz") for _ in range(8)]
    silent.wait("the silent source's first searches", lambda opened, closed: opened >= 2)
    for s in callers:
        s.close()
    # Both exchanges end well before the 14 s the source would have for its
    # head, and the searches that waited for a place never reach it.
    silent.wait("the abandoned exchanges closed", lambda opened, closed: closed >= 2, timeout=10)
    caller = open_request(probe, "/search?q=b&src=dz")
    silent.wait("a new search reaching the source", lambda opened, closed: opened >= 3, timeout=10)
    assert silent.opened == 3
    caller.close()
    silent.close()


def read_stream(probe):
    """How a stream ended: "whole" or "cut", with the bytes that came."""
    split = urllib.parse.urlsplit(probe.base)
    conn = http.client.HTTPConnection(split.hostname, split.port, timeout=120)
    try:
        conn.request("GET", split.path + "/stream?id=ia:item1")
        r = conn.getresponse()
        try:
            return r.status, "whole", r.read()
        except http.client.IncompleteRead as e:
            return r.status, "cut", e.partial
    finally:
        conn.close()


def test_trickling_streams_keep_apart_and_are_cut(start_probe, fake):
    data = bytes(range(200)) * 3
    fake.script("/ia/metadata/item1", json.dumps({"files": [{"name": "a.mp3"}]}))
    fake.script("/ia/download/item1/a.mp3", Script(data, content_type="audio/mpeg", drip=(1, 1.0)))
    fake.script("/it/search", ITUNES)
    probe = start_probe()
    ended = []
    threads = [in_thread(lambda: read_stream(probe), ended) for _ in range(6)]
    fake.wait_hits(6, "/ia/download/")
    assert probe.get("/search?q=a&src=am").body == b"[]"
    assert probe.get("/now").body == b"null"
    assert ended == []
    # A byte a second is far below what audio needs: each stream is cut,
    # never ended as if whole.
    for t in threads:
        t.join(120)
    assert len(ended) == 6
    for status, how, body in ended:
        assert (status, how) == (200, "cut") and body == data[:len(body)] and len(body) < len(data)
