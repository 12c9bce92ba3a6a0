"""The Internet Archive in catalogue-only mode: the search request and its
records, and "/stream": which ids are worked on, the file choice, ranges,
the relayed head and body, the size limits and failures part-way, and what
the client keeps of an item between streams."""
import http.client
import itertools
import json

import pytest

from conftest import CATALOG_BASE, CATALOG_PORT, CatalogMode
from fakes import Script, call, header_of, ranged

DATA = bytes((i * 7 + 3) % 256 for i in range(1000))
STREAM_HEAD = ["Content-Type", "Access-Control-Allow-Origin", "Cache-Control"]
LIMIT = 64 << 20


@pytest.fixture(scope="module")
def catalog(upstream):
    mode = CatalogMode(upstream.env())
    yield mode
    mode.close()


def get(target, **kw):
    return call(CATALOG_BASE, target, **kw)


def names(reply):
    return [k for k, _ in reply.headers if k not in ("Content-Length", "Date", "Transfer-Encoding", "Connection")]


def assert_bare(reply, status):
    assert (reply.status, reply.body, reply.header("Content-Length")) == (status, b"", "0"), reply
    assert reply.header("Cache-Control") == "no-store"


FRESH = itertools.count(1)


def fresh_item():
    """An item this client has not streamed yet, so its metadata is fetched."""
    return f"fresh{next(FRESH)}"


def item(fake, ident="item1", files=None, download=None):
    files = files if files is not None else [{"name": "cover.jpg"}, {"name": "Side A.FLAC"},
                                             {"name": "Side A.mp3"}, {"name": 5}]
    fake.script(f"/ia/metadata/{ident}", json.dumps({"files": files}))
    if download is not None:
        fake.script(f"/ia/download/{ident}/Side%20A.mp3", download)


def test_search_request_and_records(catalog, fake):
    fake.script("/ia/advancedsearch.php", json.dumps({"response": {"docs": [
        {"identifier": "x", "title": "T", "creator": "C"},
        {"identifier": "y", "title": ["t"], "creator": ["C1", "C2"]},
        {"identifier": 5},
        {"identifier": "z", "creator": [3, "C"]}]}}))
    r = get("/search?q=beethoven%20sonata&src=ia")
    ia = fake.base + "/ia"
    assert r.status == 200
    assert r.body.decode() == (
        f'[{{"Album":"Internet Archive","Artist":"C","ID":"ia:x","Title":"T","art":"{ia}/services/img/x"}},'
        f'{{"Album":"Internet Archive","Artist":"C1","ID":"ia:y","Title":"y","art":"{ia}/services/img/y"}},'
        f'{{"Album":"Internet Archive","Artist":"Internet Archive","ID":"ia:z","Title":"z",'
        f'"art":"{ia}/services/img/z"}}]')
    assert [h.target for h in fake.hits()] == [
        "/ia/advancedsearch.php?q=mediatype%3Aaudio+AND+%28beethoven+sonata%29"
        "&fl%5B%5D=identifier&fl%5B%5D=title&fl%5B%5D=creator&rows=20&output=json"]
    for body in ('{"response":{"docs":{}}}', '{"response":{}}', "[]"):
        fake.script("/ia/advancedsearch.php", body)
        assert_bare(get("/search?q=a&src=ia"), 502)


def test_which_ids_are_worked_on(catalog, fake):
    for target in ("/stream?id=IA:x", "/stream?id=ia", "/stream", "/stream?id="):
        assert_bare(get(target), 404)
    refused = ["ia:", "ia:.", "ia:..", "ia:" + "a" * 81, "ia:a%20b", "ia:a%2Fb", "ia:a%25b", "ia:a%2Bb",
               "ia:%C3%BC", "ia:a%0Ab"]
    for ident in refused:
        assert_bare(get("/stream?id=" + ident), 502)
    assert fake.hits() == []
    for ident in ("...", ".a", "b" * 80):
        item(fake, ident, download=ranged(DATA))
        assert get("/stream?id=ia:" + ident).status == 200, ident
    assert [h.path for h in fake.hits("/ia/metadata/")] == [
        "/ia/metadata/...", "/ia/metadata/.a", "/ia/metadata/" + "b" * 80]


def test_range_head_and_body_through_a_redirect(catalog, fake):
    item(fake)
    fake.script("/ia/download/item1/Side%20A.mp3",
                Script(status=302, headers=[("Location", "/data/item1")], content_type="text/plain"))
    fake.script("/data/item1", ranged(DATA))

    r = get("/stream?id=ia:item1", headers=[("Range", "bytes=0-99")])
    assert r.status == 206 and r.body == DATA[:100]
    assert names(r) == STREAM_HEAD + ["Accept-Ranges", "Content-Range"]
    assert [r.header(k) for k in names(r)] == ["audio/mpeg", "*", "private, max-age=180", "bytes",
                                                "bytes 0-99/1000"]
    assert r.header("Content-Length") == "100"
    meta, download, data = fake.hits()
    assert (meta.path, meta.header("Range")) == ("/ia/metadata/item1", None)
    assert (download.path, download.header("Range")) == ("/ia/download/item1/Side%20A.mp3", "bytes=0-99")
    assert (data.path, data.header("Range")) == ("/data/item1", "bytes=0-99")

    fake.reset()
    item(fake, download=ranged(DATA))
    whole = get("/stream?id=ia:item1")
    assert (whole.status, whole.body, whole.header("Content-Length")) == (200, DATA, "1000")
    assert names(whole) == STREAM_HEAD + ["Accept-Ranges"]
    assert all(h.header("Range") is None for h in fake.hits())

    # HEAD: the head a GET gets, no body.
    head = get("/stream?id=ia:item1", method="HEAD")
    assert (head.status, head.body, names(head)) == (200, b"", STREAM_HEAD + ["Accept-Ranges"])


@pytest.mark.parametrize("sent, passed", [
    ([("Range", "bytes=")], "bytes="),
    ([("range", "bytes=0-")], "bytes=0-"),
    ([("Range", "bytes=0-1,5-6")], None),
    ([("Range", "Bytes=0-")], None),
    ([("Range", "items=0-9")], None),
    ([("Range", "bytes=" + "1" * 54)], None),
    ([("Range", "bytes=0-1,2-3"), ("Range", "bytes=0-")], None),
])
def test_only_an_admitted_range_reaches_the_download(catalog, fake, sent, passed):
    ident = fresh_item()
    item(fake, ident, download=ranged(DATA))
    r = get("/stream?id=ia:" + ident, headers=sent)
    assert r.status in (200, 206)
    meta, download = fake.hits()
    assert meta.header("Range") is None and download.header("Range") == passed
    if passed is None:
        assert r.body == DATA


@pytest.mark.parametrize("metadata", ["not json", "{}", '{"files":{}}', '{"files":[]}',
                                      '{"files":[{"name":"track.mp3.txt"},{"name":"track.mp3 "},{"name":"mp3"}]}'])
def test_items_without_an_audio_file_fail(catalog, fake, metadata):
    ident = fresh_item()
    fake.script(f"/ia/metadata/{ident}", metadata)
    assert_bare(get("/stream?id=ia:" + ident), 502)
    assert [h.path for h in fake.hits()] == [f"/ia/metadata/{ident}"]


@pytest.mark.parametrize("download", [
    Script(b"", 416, content_type="text/plain"),
    Script(b"", 404, content_type="text/plain"),
    Script(b"", 503, content_type="text/plain"),
    Script(b"", announce=LIMIT + 1),
])
def test_refused_downloads_fail_before_any_byte(catalog, fake, download):
    item(fake, download=download)
    assert_bare(get("/stream?id=ia:item1", headers=[("Range", "bytes=5000-")]), 502)
    # The worker is free for the next request.
    assert get("/now").body == b"null"


def test_size_limits(catalog, fake):
    big = bytes(range(256)) * ((70_000_000 // 256) + 1)
    item(fake, download=Script(big[:LIMIT], content_type="audio/mpeg"))
    exact = get("/stream?id=ia:item1", timeout=120)
    assert exact.status == 200 and exact.header("Content-Length") == str(LIMIT) and exact.body == big[:LIMIT]

    item(fake, download=Script(big[:70_000_000], length=False, content_type="audio/mpeg"))
    # No length announced: chunked, relayed up to the limit and then cut, so
    # that the page never takes the first 64 MiB for the whole file.
    status, headers, body, whole = read_relay("/dev/stream?id=ia:item1")
    assert status == 200 and header_of(headers, "Transfer-Encoding") == "chunked"
    assert not whole and len(body) == LIMIT and body == big[:LIMIT]

    # Exactly the limit without a length ends whole.
    item(fake, download=Script(big[:LIMIT], length=False, content_type="audio/mpeg"))
    status, headers, body, whole = read_relay("/dev/stream?id=ia:item1")
    assert status == 200 and whole and body == big[:LIMIT]


def read_relay(target, headers=()):
    """Status, headers, body and whether the body ended whole (not cut)."""
    conn = http.client.HTTPConnection("127.0.0.1", CATALOG_PORT, timeout=120)
    try:
        conn.request("GET", target, headers=dict(headers))
        r = conn.getresponse()
        try:
            return r.status, r.getheaders(), r.read(), True
        except http.client.IncompleteRead as e:
            return r.status, r.getheaders(), e.partial, False
    finally:
        conn.close()


@pytest.mark.parametrize("download, relayed", [
    # A stated length other than the range's: refused before any byte.
    (Script(DATA[:50], 206, headers=[("Content-Range", "bytes 0-99/1000")]), None),
    # A 206 without a usable single range.
    (Script(DATA[:100], 206), None),
    (Script(DATA[:100], 206, headers=[("Content-Range", "bytes 99-0/1000")]), None),
    (Script(DATA[:100], 206, headers=[("Content-Range", "bytes 0-99/50")]), None),
    # No stated length: the range's length is the body's, and a body that
    # ends short of it or goes past it is cut.
    (Script(DATA[:50], 206, length=False, headers=[("Content-Range", "bytes 0-99/1000")]), DATA[:50]),
    (Script(DATA[:150], 206, length=False, headers=[("Content-Range", "bytes 0-99/1000")]), DATA[:100]),
], ids=["length-disagrees", "no-range", "backwards", "past-the-end", "short-body", "long-body"])
def test_a_part_that_disagrees_with_its_range_is_not_relayed_whole(catalog, fake, download, relayed):
    download.content_type = "audio/mpeg"
    item(fake, download=download)
    if relayed is None:
        assert_bare(get("/stream?id=ia:item1", headers=[("Range", "bytes=0-99")]), 502)
        return
    status, _, body, whole = read_relay("/dev/stream?id=ia:item1", [("Range", "bytes=0-99")])
    assert (status, body, whole) == (206, relayed, False)


def test_a_part_that_agrees_is_relayed_whole(catalog, fake):
    item(fake, download=Script(DATA[:100], 206, length=False, content_type="audio/mpeg",
                               headers=[("Content-Range", "bytes 0-99/*")]))
    status, headers, body, whole = read_relay("/dev/stream?id=ia:item1", [("Range", "bytes=0-99")])
    assert (status, body, whole) == (206, DATA[:100], True)
    assert header_of(headers, "Content-Range") == "bytes 0-99/*"


def test_a_body_cut_upstream_never_looks_whole(catalog, fake):
    item(fake, download=Script(DATA, stop_after=500, content_type="audio/mpeg"))
    conn = http.client.HTTPConnection("127.0.0.1", CATALOG_PORT, timeout=30)
    try:
        conn.request("GET", "/dev/stream?id=ia:item1")
        r = conn.getresponse()
        assert r.status == 200 and r.getheader("Content-Length") == "1000"
        with pytest.raises(http.client.IncompleteRead) as cut:
            r.read()
        assert cut.value.partial == DATA[:len(cut.value.partial)]
    finally:
        conn.close()


def stream(ident, first=None):
    headers = [("Range", f"bytes={first}-{first + 99}")] if first is not None else []
    return get("/stream?id=ia:" + ident, headers=headers)


def test_an_item_is_asked_for_once_across_its_ranges(catalog, fake):
    ident, other = fresh_item(), fresh_item()
    item(fake, ident, download=ranged(DATA))
    item(fake, other, download=ranged(DATA))
    for first in (0, 500, 900):
        r = stream(ident, first)
        assert (r.status, r.body) == (206, DATA[first:first + 100])
    assert stream(other).body == DATA
    assert [h.path for h in fake.hits("/ia/metadata/")] == [f"/ia/metadata/{ident}", f"/ia/metadata/{other}"]
    assert len(fake.hits(f"/ia/download/{ident}/")) == 3
    # One upstream connection carries them all.
    assert len({h.conn for h in fake.hits()}) == 1, fake.hits()


def test_a_failed_metadata_fetch_is_not_kept(catalog, fake):
    ident = fresh_item()
    for failing in (Script(b"", 503, content_type="text/plain"), "not json", '{"files":[{"name":"a.txt"}]}'):
        fake.script(f"/ia/metadata/{ident}", failing)
        assert_bare(stream(ident), 502)
    item(fake, ident, download=ranged(DATA))
    assert stream(ident).body == DATA
    assert stream(ident, 0).body == DATA[:100]
    assert [h.path for h in fake.hits("/ia/metadata/")] == [f"/ia/metadata/{ident}"] * 4


def test_a_changed_item_is_asked_for_again(catalog, fake):
    ident = fresh_item()
    meta, side_a, side_b = (f"/ia/metadata/{ident}", f"/ia/download/{ident}/Side%20A.mp3",
                            f"/ia/download/{ident}/Side%20B.ogg")
    item(fake, ident, download=ranged(DATA))
    assert stream(ident).body == DATA

    def after(n):
        return [(h.path, h.header("Range")) for h in fake.hits()[n:]]

    # The file was renamed: the kept name is gone, the metadata names the new one.
    other = bytes(reversed(DATA))
    fake.script(side_a, Script(b"", 404, content_type="text/plain"))
    fake.script(meta, json.dumps({"files": [{"name": "Side B.ogg"}]}))
    fake.script(side_b, ranged(other, content_type="audio/ogg"))
    seen = len(fake.hits())
    r = stream(ident, 0)
    assert (r.status, r.header("Content-Type"), r.body) == (206, "audio/ogg", other[:100])
    assert after(seen) == [(side_a, "bytes=0-99"), (meta, None), (side_b, "bytes=0-99")]
    seen = len(fake.hits())
    assert stream(ident, 100).body == other[100:200]
    assert after(seen) == [(side_b, "bytes=100-199")], "the new choice is kept"

    # The file is gone and the metadata still names it: refused, and nothing
    # is kept of the item.
    fake.script(side_b, Script(b"", 410, content_type="text/plain"))
    seen = len(fake.hits())
    assert_bare(stream(ident, 0), 502)
    assert after(seen) == [(side_b, "bytes=0-99"), (meta, None)]
    seen = len(fake.hits())
    assert_bare(stream(ident, 0), 502)
    assert after(seen) == [(meta, None), (side_b, "bytes=0-99")]
