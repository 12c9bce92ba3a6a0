"""The real client in catalogue-only mode against the scripted upstream:
routes and framing, the query checks, the exact requests each source sends
and what it answers for the services' fixtures."""
import json

import pytest

from conftest import CATALOG_BASE, CATALOG_PORT, CatalogMode
from fakes import Script, call, raw

ORDINARY = ["Content-Type", "Access-Control-Allow-Origin", "Cache-Control"]


@pytest.fixture(scope="module")
def catalog(upstream):
    mode = CatalogMode(upstream.env())
    yield mode
    mode.close()


def get(target, **kw):
    return call(CATALOG_BASE, target, **kw)


def assert_bare(reply, status):
    assert reply.status == status, reply
    assert reply.headers[:3] == [("Content-Type", "text/plain"), ("Access-Control-Allow-Origin", "*"),
                                 ("Cache-Control", "no-store")]
    assert reply.header("Content-Length") == "0" and reply.body == b""


def test_routes_and_framing(catalog, fake):
    obs = get("/obs")
    assert obs.status == 200 and len(obs.body) == 649
    assert [k for k, _ in obs.headers[:3]] == ORDINARY
    assert obs.header("Content-Type") == "text/html; charset=utf-8"
    assert obs.body.decode("utf-8").startswith("<!doctype html>")

    for method in ("GET", "HEAD", "POST", "OPTIONS", "FOO"):
        r = get("/now", method=method, body=b"x" * 1000 if method == "POST" else None)
        assert (r.status, r.header("Content-Type"), r.header("Cache-Control")) == (200, "application/json", "no-store")
        assert r.body == (b"" if method == "HEAD" else b"null"), method

    for target in ("", "/", "/x", "/search/", "/Search?q=a&src=dz", "/stream?id=IA:x", "/obs/", "/artists/"):
        assert_bare(get(target), 404)
    for path in ("/search?q=a&src=dz", "/devices", "/"):
        assert_bare(call(f"http://127.0.0.1:{CATALOG_PORT}", path), 404)

    head = raw(CATALOG_PORT, b"GET :x/ HTTP/1.1\r\nHost: a\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 500") and b"Access-Control-Allow-Origin" not in head
    # A backslash is a path separator to the URL parser, as in browsers.
    now = raw(CATALOG_PORT, b"GET /dev\\now HTTP/1.1\r\nHost: a\r\n\r\n")
    assert now.startswith(b"HTTP/1.1 200") and now.endswith(b"\r\n\r\nnull")
    # Raw bytes that are not UTF-8 read as U+FFFD, in the path as in the query.
    assert raw(CATALOG_PORT, b"GET /dev/now\xff HTTP/1.1\r\nHost: a\r\n\r\n").startswith(b"HTTP/1.1 404")
    fake.script("/dz/search", '{"data":[]}')
    answer = raw(CATALOG_PORT, b"GET /dev/search?src=dz&q=\xff\xfe HTTP/1.1\r\nHost: a\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 200") and answer.endswith(b"\r\n\r\n[]")
    assert [h.query for h in fake.hits()] == ["q=%EF%BF%BD%EF%BF%BD&limit=25"]

    # Any method searches alike, and a request body is never read. (libcurl
    # sends a request once more on a fresh connection when a kept-alive one
    # closes before any answer, so a call may reach the fake twice.)
    for method in ("POST", "DELETE", "FOO"):
        before = len(fake.hits())
        r = get("/search?q=a&src=dz", method=method, body=b"{}" if method == "POST" else None)
        assert (r.status, r.body) == (200, b"[]"), method
        sent = fake.hits()[before:]
        assert 1 <= len(sent) <= 2 and all((h.method, h.body) == ("GET", b"") for h in sent), (method, sent)


def test_query_and_source_checks(catalog, fake):
    fake.script("/dz/search", '{"data":[]}')
    assert get("/search?src=dz&q=" + "a" * 499).body == b"[]"
    assert get("/search?src=dz&q=%20").body == b"[]"
    assert len(fake.hits()) == 2
    fake.reset()
    for q in ("a" * 500, "%C3%A9" * 250, "", None, "%FF" * 200):
        target = "/search?src=dz" + ("" if q is None else "&q=" + q)
        assert_bare(get(target), 404)
    for src in (None, "DZ", "dz%20", "", "%20dz", "IA", "x"):
        target = "/search?q=a" + ("" if src is None else "&src=" + src)
        assert_bare(get(target), 502)
    assert fake.hits() == []


def test_request_lines(catalog, fake):
    for path in ("/dz/search", "/it/search", "/ym/search", "/dz/search/artist", "/dz/chart/0/artists"):
        fake.script(path, '{"data":[],"results":[],"result":{"tracks":{"results":[]}}}')
    cases = [
        ("/search?q=a&q=a+b%26c&src=dz", "/dz/search?q=a+b%26c&limit=25"),
        ("/search?q=%7E*-._&src=dz", "/dz/search?q=%7E*-._&limit=25"),
        ("/search?q=x%23y&src=dz#f", "/dz/search?q=x%23y&limit=25"),
        ("/search?src=dz&q=%C3%A9%2F%3F", "/dz/search?q=%C3%A9%2F%3F&limit=25"),
        ("/search?q=a+b&src=am", "/it/search?term=a+b&entity=song&limit=25"),
        ("/search?q=a+b&src=ym", "/ym/search?text=a+b&type=track&page=0"),
        ("/artists", "/dz/chart/0/artists?limit=60"),
        ("/artists?q=%C2%A0%E3%80%80%09%E2%80%A8", "/dz/chart/0/artists?limit=60"),
        ("/artists?q=+Daft+", "/dz/search/artist?q=+Daft+&limit=30"),
        ("/artists?q=" + "b" * 1000, "/dz/search/artist?q=" + "b" * 1000 + "&limit=30"),
    ]
    for target, seen in cases:
        before = len(fake.hits())
        assert get(target).status == 200, target
        hits = fake.hits()
        assert len(hits) == before + 1, target
        hit = hits[-1]
        assert (hit.method, hit.target) == ("GET", seen)
        names = [k.lower() for k, _ in hit.headers]
        assert hit.header("Accept") == "*/*" and "user-agent" not in names and "accept-encoding" not in names
        assert hit.body == b""


DEEZER_TRACKS = (
    '{"data":[{"id":42},{"id":"43"},{"id":-1},{"id":4.2},'
    '{"id":18446744073709551615,"title":"Max","artist":"x"},'
    '{"id":3135556,"title":"H","duration":224,"artist":{"name":"DP"},'
    '"album":{"title":"D","cover_medium":"http://img.test/c.jpg"},"rank":1}],"total":6}'
)


def test_deezer_tracks(catalog, fake):
    fake.script("/dz/search", DEEZER_TRACKS)
    r = get("/search?q=a&src=dz")
    assert r.status == 200 and r.headers[:3] == [("Content-Type", "application/json"),
                                                  ("Access-Control-Allow-Origin", "*"), ("Cache-Control", "no-store")]
    assert r.body == (
        b'[{"Album":null,"Artist":null,"ID":"dz:42","Title":null,"art":null,"duration":null},'
        b'{"Album":null,"Artist":null,"ID":"dz:18446744073709551615","Title":"Max","art":null,"duration":null},'
        b'{"Album":"D","Artist":"DP","ID":"dz:3135556","Title":"H","art":"http://img.test/c.jpg","duration":224}]')
    fake.script("/dz/search", '{"data":[]}')
    assert get("/search?q=a&src=dz").body == b"[]"
    fake.script("/dz/search", '{"data":[{"id":1,"title":"Тест / ü","album":{"title":1.5e300}}]}')
    assert get("/search?q=a&src=dz").body.decode() == \
        '[{"Album":1.5e+300,"Artist":null,"ID":"dz:1","Title":"Тест / ü","art":null,"duration":null}]'


@pytest.mark.parametrize("answer", [
    Script("{}", status=404), Script('{"data":[]}', status=503), Script('{"data":[]}', status=400),
    Script(""), Script("[]"), Script('{"error":{}}'), Script('{"data":null}'), Script('{"data":{}}'),
    Script("not json"), Script('{"data":[]} x'), Script('\ufeff{"data":[]}'),
    Script('{"data":[' + "[" * 127 + "]" * 127 + "]}"),
], ids=lambda s: f"{s.status}:{s.body[:20]!r}")
def test_deezer_failures(catalog, fake, answer):
    fake.script("/dz/search", answer)
    fake.script("/dz/search/artist", answer)
    assert_bare(get("/search?q=a&src=dz"), 502)
    assert_bare(get("/artists?q=a"), 502)
    assert len(fake.hits()) == 2


def test_deezer_nesting_limit(catalog, fake):
    # 128 levels in all are read; one more fails like a syntax error.
    fake.script("/dz/search", '{"data":[' + "[" * 126 + "]" * 126 + "]}")
    assert get("/search?q=a&src=dz").body == b"[]"


def test_deezer_artists(catalog, fake):
    fake.script("/dz/search/artist", json.dumps({"data": [
        {"name": "A", "picture_medium": "M", "picture": "P", "nb_fan": 5},
        {"name": "B", "picture_medium": None, "picture": "P2"},
        {"name": "C", "picture_medium": "", "picture": "P3", "nb_fan": -3},
        {"name": 7}, {"name": ""}, "s"]}))
    r = get("/artists?q=a")
    assert r.status == 200 and r.header("Content-Type") == "application/json"
    assert r.body == (b'[{"art":"M","fans":5,"name":"A"},{"art":"P2","fans":0,"name":"B"},'
                      b'{"art":"","fans":0,"name":"C"},{"art":"","fans":0,"name":""}]')
    fake.script("/dz/chart/0/artists", '{"total":0}')
    assert_bare(get("/artists"), 502)


def test_itunes_and_yandex_music(catalog, fake):
    fake.script("/it/search", json.dumps({"results": [
        {"trackId": 123, "trackName": "T", "artistName": "A", "collectionName": "L", "trackTimeMillis": 215999,
         "artworkUrl100": "http://i.test/100x100bb/100x100bb.jpg", "trackViewUrl": "http://x.test/t"},
        {"trackId": "124"}, {"trackId": 125, "trackTimeMillis": 999}]}))
    assert get("/search?q=a&src=am").body == (
        b'[{"Album":"L","Artist":"A","ID":"am:123","Title":"T","art":"http://i.test/400x400bb/400x400bb.jpg",'
        b'"duration":215,"link":"http://x.test/t"},'
        b'{"Album":null,"Artist":null,"ID":"am:125","Title":null,"art":"","duration":0,"link":null}]')
    for body in ('{"results":{}}', '{}', '[]'):
        fake.script("/it/search", body)
        assert_bare(get("/search?q=a&src=am"), 502)

    fake.script("/ym/search", json.dumps({"result": {"tracks": {"results": [
        {"id": 456, "title": "T", "durationMs": 215999, "artists": [{"name": "A"}],
         "albums": [{"id": 123, "title": "L"}], "coverUri": "img1.test/g/%%"},
        {"id": "457", "title": "x", "artists": [{"name": "A"}], "albums": [{"id": 1}]},
        {"id": 458, "title": "U", "artists": [{"name": "A"}], "albums": [{"id": 9}],
         "coverUri": "https://img1.test/x/%%"}]}}}))
    site = fake.base + "/yms"
    assert get("/search?q=a&src=ym").body.decode() == (
        '[{"Album":"L","Artist":"A","ID":"ym:456","Title":"T","art":"https://img1.test/g/400x400","duration":215,'
        f'"link":"{site}/album/123/track/456"}},'
        '{"Album":null,"Artist":"A","ID":"ym:458","Title":"U","art":"","duration":0,'
        f'"link":"{site}/album/9/track/458"}}]')
    for body in ('{"result":{"tracks":{"results":{}}}}', '{"result":{}}', '{"result":{"tracks":[]}}'):
        fake.script("/ym/search", body)
        assert_bare(get("/search?q=a&src=ym"), 502)
    fake.script("/ym/search", '{"result":{"tracks":{"results":[]}}}')
    assert get("/search?q=a&src=ym").body == b"[]"


@pytest.mark.parametrize("body, ok", [
    # 4 MiB are read; one byte more fails the search.
    ('{"data":[]}' + " " * ((4 << 20) - 11), True),
    ('{"data":[]}' + " " * ((4 << 20) - 10), False),
    # 200,000 values are read; one more fails it, however short the text.
    ('{"data":[' + ",".join(["0"] * 199_998) + "]}", True),
    ('{"data":[' + ",".join(["0"] * 199_999) + "]}", False),
], ids=["bytes-at-cap", "bytes-over-cap", "values-at-cap", "values-over-cap"])
def test_answers_over_the_cap_fail(catalog, fake, body, ok):
    fake.script("/dz/search", body)
    if ok:
        assert get("/search?q=a&src=dz").body == b"[]"
    else:
        assert_bare(get("/search?q=a&src=dz"), 502)
