"""Hostile services against the catalogue server in the windowed mode: a
source that never answers takes only its share of the searches and lets go
of a search whose caller has gone; trickling archive streams keep to places
of their own and are cut; "/now" never waits for either; a crowd waiting for
places holds no thread; the memory of large documents goes back."""
import http.client
import json
import select
import socket
import threading
import urllib.parse

from conftest import wait_for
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


def all_read(probe, count):
    """Whether the server has taken in every request sent to it on count
    connections or more: none waits to be accepted, none has bytes unread.
    A request is handed to the handler threads as soon as it is read."""
    port = "%04X" % urllib.parse.urlsplit(probe.base).port
    connections = 0
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] != "0100007F:" + port:
                continue
            if int(fields[4].split(":")[1], 16) > 0:
                return False
            connections += fields[3] == "01"
    return connections >= count


def unanswered(sockets):
    """The sockets that have had no byte of an answer yet (nor its end)."""
    ready, _, _ = select.select(sockets, [], [], 0)
    return [s for s in sockets if s not in ready]


def test_a_crowd_waiting_for_a_silent_source_holds_no_thread(start_probe, fake):
    silent, probe = silent_probe(start_probe)
    fake.script("/it/search", ITUNES)
    crowd = [open_request(probe, f"/search?q=q{i}&src=dz") for i in range(40)]
    silent.wait("the silent source's first searches", lambda opened, closed: opened >= 2)
    wait_for(lambda: all_read(probe, 40), what="the crowd's requests read")
    # Another source's search is answered while the whole crowd still waits.
    assert probe.get("/search?q=a&src=am", timeout=300).body == b"[]"
    assert len(unanswered(crowd)) == 40 and silent.opened == 2
    for s in crowd:
        s.close()
    silent.close()


def test_a_crowd_of_streams_holds_no_thread(start_probe, fake):
    # 2,000 bytes a second: above the pace a stream is cut for, for 50 s.
    fake.script("/ia/metadata/item1", json.dumps({"files": [{"name": "a.mp3"}]}))
    fake.script("/ia/download/item1/a.mp3", Script(bytes(100_000), content_type="audio/mpeg", drip=(200, 0.1)))
    fake.script("/it/search", ITUNES)
    probe = start_probe()
    crowd = [open_request(probe, "/stream?id=ia:item1") for _ in range(40)]
    fake.wait_hits(6, "/ia/download/")
    wait_for(lambda: all_read(probe, 40), what="the crowd's requests read")
    assert probe.get("/search?q=a&src=am", timeout=300).body == b"[]"
    # Six streams are relayed meanwhile; the rest still wait for their places.
    assert len(fake.hits("/ia/download/")) == 6 and len(unanswered(crowd)) >= 34
    for s in crowd:
        s.close()


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


def test_the_memory_of_large_documents_goes_back(start_probe, fake):
    # 600 kB holding 199,999 values, just under the count a document may hold.
    fake.script("/dz/search", '{"data":[' + ",".join(["{}"] * 199_997) + "]}")
    probe = start_probe()
    assert probe.get("/search?q=a&src=dz").body == b"[]"
    start = resident_mib(probe.proc.pid)
    for _ in range(3):
        answers = []
        threads = [in_thread(lambda: probe.get("/search?q=b&src=dz", timeout=120), answers) for _ in range(12)]
        for t in threads:
            t.join(150)
        assert [a.body for a in answers] == [b"[]"] * 12
    # Each round's documents alone take more than this while they are held.
    wait_for(lambda: resident_mib(probe.proc.pid) < start + 64, timeout=10,
             what=f"the resident size back near its {start:.0f} MiB")
