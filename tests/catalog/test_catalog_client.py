"""The outbound client and its cache, through the probe program that runs
the catalogue server as the windowed client does and writes its cells: the
proxy choice and forms, connection reuse, redirects, time-outs and the pool
of six workers."""
import json
import re
import threading
import time

from conftest import wait_for
from fakes import Gate, Script

UUID_BASE = re.compile(r"^http://127\.0\.0\.1:\d+/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
EMPTY = '{"data":[],"results":[],"result":{"tracks":{"results":[]}}}'


def script_all(fake, body=EMPTY):
    for path in ("/dz/search", "/it/search", "/ym/search", "/dz/search/artist", "/dz/chart/0/artists"):
        fake.script(path, body)


def test_cells(start_probe, fake):
    first, second = start_probe(), start_probe()
    assert UUID_BASE.match(first.base) and UUID_BASE.match(second.base)
    assert first.base.rsplit("/", 1)[1] != second.base.rsplit("/", 1)[1]
    assert first.get("/now").body == b"null"
    first.send('playing ["Трек","A",true,false]')
    r = first.get("/now")
    assert (r.status, r.body.decode()) == (200, '["Трек","A",true,false]')
    assert second.get("/now").body == b"null"
    first.send("break now_playing")
    r = first.get("/now")
    assert (r.status, r.header("Content-Type"), r.body) == (200, "application/json", b"")
    # Without the prefix of this start nothing routes.
    assert first.get("/../now").status == 404


def test_proxy_choice(start_probe, fake, proxies):
    relay, user = proxies
    script_all(fake)
    probe = start_probe()
    probe.send("transport " + relay.url)
    probe.send("proxy " + user.url)
    target = "CONNECT 127.0.0.1:%d HTTP/1.1" % fake.port
    cases = [
        ("/search?q=a&src=dz", relay), ("/artists?q=a", relay), ("/artists", relay),
        ("/search?q=a&src=am", user), ("/search?q=a&src=ym", user),
    ]
    for n, (path, through) in enumerate(cases, 1):
        # New strings each time, so that a new client opens a tunnel that is seen.
        probe.send("transport " + relay.url + "/" * n)
        probe.send("proxy " + user.url + "/" * n)
        relay.reset()
        user.reset()
        assert probe.get(path).status == 200, path
        assert (relay.lines(), user.lines()) == (([target], []) if through is relay else ([], [target])), path

    # No relay running: the user's setting carries the Deezer searches too.
    probe.send("transport ")
    probe.send("proxy " + user.url)
    user.reset()
    assert probe.get("/search?q=a&src=dz").status == 200
    assert user.lines() == [target]
    # Broken cells count as empty: first the relay, then the user's setting.
    probe.send("transport " + relay.url)
    probe.send("break transport_url")
    relay.reset()
    user.reset()
    probe.send("proxy " + user.url + "//")
    assert probe.get("/search?q=a&src=dz").status == 200
    assert (relay.lines(), user.lines()) == ([], [target])
    probe.send("break proxy_setting")
    user.reset()
    before = len(fake.hits())
    assert probe.get("/search?q=a&src=dz").status == 200
    assert user.lines() == [] and len(fake.hits()) == before + 1


def test_proxy_forms(start_probe, fake, proxies):
    _, user = proxies
    script_all(fake)
    probe = start_probe({"https_proxy": user.url, "http_proxy": user.url})
    target = "CONNECT 127.0.0.1:%d HTTP/1.1" % fake.port
    # Empty: direct, whatever the environment says.
    assert probe.get("/search?q=a&src=dz").status == 200
    assert user.lines() == []
    # "system": the environment's proxy.
    probe.send("proxy system")
    assert probe.get("/search?q=a&src=dz").status == 200
    assert user.lines() == [target]
    # An address with blanks around it, as the setting accepts it, is usable.
    user.reset()
    probe.send("proxy  " + user.url + " ")
    assert probe.get("/search?q=a&src=dz").status == 200
    assert user.lines() == [target]
    # A proxy that refuses the tunnel fails the search.
    probe.send("proxy http://127.0.0.1:1")
    assert probe.get("/search?q=a&src=dz").status == 502


def test_client_cache(start_probe, fake, proxies):
    _, user = proxies
    script_all(fake)
    probe = start_probe()

    def conn():
        assert probe.get("/search?q=a&src=dz").status == 200
        return fake.hits()[-1].conn

    first = conn()
    assert conn() == first and conn() == first, "the same string keeps its client and connection"
    probe.send("proxy " + user.url)
    via = conn()
    assert via != first and conn() == via
    probe.send("proxy " + user.url + "/")
    changed = conn()
    assert changed != via, "an added / is another string and another client"
    for refused in ("ftp://127.0.0.1:1", "not a proxy", "http://"):
        probe.send("proxy " + refused)
        assert probe.get("/search?q=a&src=dz").status == 502, refused
    probe.send("proxy " + user.url + "/")
    assert conn() == changed, "a refused string leaves the cached client in place"

    probe.send("break cache")
    hits = len(fake.hits())
    for path in ("/search?q=a&src=dz", "/search?q=a&src=am", "/artists", "/artists?q=a"):
        r = probe.get(path)
        assert (r.status, r.body) == (502, b""), path
    assert probe.get("/search?src=dz").status == 404
    assert probe.get("/now").body == b"null"
    assert len(fake.hits()) == hits


def test_redirects_stay_on_https(start_probe, fake):
    probe = start_probe()
    fake.script("/final", EMPTY)
    fake.redirects("/dz/search", 5, "/final")
    assert probe.get("/search?q=a&src=dz").body == b"[]"
    assert [h.path for h in fake.hits()] == ["/dz/search"] + [f"/dz/search/{i}" for i in range(1, 5)] + ["/final"]
    fake.reset()
    fake.script("/final", EMPTY)
    fake.redirects("/dz/search", 6, "/final")
    assert probe.get("/search?q=a&src=dz").status == 502
    assert len(fake.hits()) == 6 and fake.hits()[-1].path == "/dz/search/5"
    # A redirect to another scheme is not followed, and fails the search.
    for location in (f"http://127.0.0.1:{fake.port}/final", f"ftp://127.0.0.1:{fake.port}/final"):
        fake.reset()
        fake.script("/final", EMPTY)
        fake.script("/dz/search", Script(EMPTY, status=302, headers=[("Location", location)]))
        assert probe.get("/search?q=a&src=dz").status == 502, location
        assert [h.path for h in fake.hits()] == ["/dz/search"]


def test_time_limits(start_probe, fake):
    # A head later than 14 s fails; so does a body read that waits 14 s.
    probe = start_probe()
    fake.script("/dz/search", Script(EMPTY, delay=15))
    fake.script("/it/search", Script(" " * 10 + EMPTY + " " * 10, drip=(10, 15)))
    results = {}

    def search(src):
        start = time.monotonic()
        r = probe.get("/search?q=a&src=" + src, timeout=40)
        results[src] = (r.status, time.monotonic() - start)

    threads = [threading.Thread(target=search, args=(src,)) for src in ("dz", "am")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for src in ("dz", "am"):
        status, took = results[src]
        assert status == 502, src
        assert took >= 13.5, (src, took)  # not sooner than the limit; a busy machine may make it later


def test_six_searches_at_a_time_two_per_source(start_probe, fake):
    probe = start_probe()
    gate = Gate()
    for path in ("/dz/search", "/it/search", "/ym/search"):
        fake.script(path, Script(EMPTY, gate=gate))
    fake.script("/ia/advancedsearch.php", Script('{"response":{"docs":[]}}', gate=gate))
    replies = []

    def search(src):
        replies.append(probe.get(f"/search?q=a&src={src}").status)

    # Three of one source: the third waits for that source's place.
    threads = [threading.Thread(target=search, args=("dz",)) for _ in range(3)]
    for t in threads:
        t.start()
    gate.wait_waiting(2)
    time.sleep(0.5)  # room for a third request to arrive upstream, if one could
    assert len(fake.hits()) == 2
    # Two of each other source: six searches at a time, the rest wait.
    for src in ("am", "ym", "ia"):
        for _ in range(2):
            threads.append(threading.Thread(target=search, args=(src,)))
            threads[-1].start()
    gate.wait_waiting(6)
    time.sleep(0.5)
    assert len(fake.hits()) == 6 and replies == [], "six places are taken; the rest wait"
    # The now-playing page waits for none of them.
    assert probe.get("/now").body == b"null"
    gate.release(1)
    wait_for(lambda: replies == [200] and len(fake.hits()) == 7, what="a freed place taken")
    gate.release(8)
    for t in threads:
        t.join()
    assert replies == [200] * 9 and len(fake.hits()) == 9


def test_certificates_are_verified(start_probe, fake):
    # Without the test CA the fake's certificate is not trusted by the system store.
    script_all(fake)
    probe = start_probe({"VL_SETTING_OUTBOUND_CA_FILE": ""})
    assert probe.get("/search?q=a&src=dz").status == 502
    assert fake.hits() == []


def test_what_streams_keep_of_an_item_goes_with_the_client(start_probe, fake, proxies):
    _, user = proxies
    fake.script("/ia/metadata/item1", json.dumps({"files": [{"name": "a.mp3"}]}))
    fake.script("/ia/download/item1/a.mp3", Script(b"x" * 100, content_type="audio/mpeg"))
    probe = start_probe()
    for proxy in ("", user.url):
        probe.send("proxy " + proxy)
        for _ in range(2):
            assert probe.get("/stream?id=ia:item1").body == b"x" * 100
    # The second client (through the user's proxy) asks for the item again.
    assert len(fake.hits("/ia/metadata/")) == 2 and len(fake.hits("/ia/download/")) == 4
