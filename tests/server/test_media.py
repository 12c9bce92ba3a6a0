"""Catalogue folder, media delivery and the lookup routes of vellomar-server,
black-box: a catalogue folder made here, fakes of the outside services on
loopback."""
import concurrent.futures
import hashlib
import http.client
import json
import os
import threading
import time

import pytest

from media_fakes import FakeServices

NOT_FOUND = b"404 page not found\n"


def track_id(name):
    return "vl:" + hashlib.sha256(name.encode()).hexdigest()[:24]


def write(folder, name, data=b""):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    return path


@pytest.fixture
def fakes(tmp_path):
    f = FakeServices(str(tmp_path))
    yield f
    f.close()


@pytest.fixture
def catalog(tmp_path):
    folder = tmp_path / "catalog"
    folder.mkdir()
    return str(folder)


@pytest.fixture
def media(start_server, catalog, fakes):
    """A server on the test's catalogue folder, looking things up at the fakes."""
    return start_server(env={"VELLOMAR_CATALOG": catalog, **fakes.env()})


def get(srv, path, method="GET", headers=None):
    conn = http.client.HTTPConnection(srv.host, srv.port, timeout=30)
    try:
        conn.request(method, path, headers=headers or {})
        r = conn.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        conn.close()


def assert_not_found(answer):
    status, headers, body = answer
    assert (status, body) == (404, NOT_FOUND)
    assert headers["content-type"] == "text/plain; charset=utf-8"


AUDIO = bytes(range(256)) * 40  # 10240 bytes


def test_list_shape_and_search(media, catalog):
    write(catalog, "Artist - Title - Live.mp3", AUDIO)
    write(catalog, "Intro.ogg", b"OggS\0")
    write(catalog, "intro.JPG", b"\xff\xd8\xff\xe0")
    write(catalog, "Intro.lrc", "[00:01.00] hello")
    write(catalog, "notes.txt", "no audio of this name")
    os.mkdir(os.path.join(catalog, "folder.mp3"))
    write(catalog, "folder.mp3/Inside.mp3", AUDIO)

    status, headers, body = get(media, "/catalog")
    assert status == 200
    assert headers["content-type"] == "application/json"
    entries = json.loads(body)
    assert len(entries) == 2
    intro = next(e for e in entries if e["Title"] == "Intro")
    assert json.dumps(intro, separators=(",", ":")) == (
        '{"ID":"%s","Title":"Intro","Artist":"Vellomar","Album":"","Cover":true,"Motion":false,"Lyrics":true}'
        % track_id("Intro.ogg"))
    live = next(e for e in entries if e["Title"] != "Intro")
    assert (live["Artist"], live["Title"], live["ID"]) == ("Artist", "Title - Live", track_id("Artist - Title - Live.mp3"))
    assert list(intro) == ["ID", "Title", "Artist", "Album", "Cover", "Motion", "Lyrics"]

    status, _, body = get(media, "/catalog?q=%20%20ARTIST%20%20")
    assert [e["Title"] for e in json.loads(body)] == ["Title - Live"]
    assert get(media, "/catalog?q=nothing-like-this")[2] == b"[]\n"


def test_list_is_cut_at_250_in_a_fixed_order(start_server, catalog):
    for i in range(300):
        write(catalog, f"Band {i % 7} - Song {i:03d}.mp3", b"x")
    srv = start_server(env={"VELLOMAR_CATALOG": catalog})
    first = get(srv, "/catalog")[2]
    entries = json.loads(first)
    assert len(entries) == 250
    assert get(srv, "/catalog")[2] == first
    assert get(srv, "/catalog?q=")[2] == first


def test_audio_ranges_and_conditional_requests(media, catalog):
    name = "Artist - Title.mp3"
    write(catalog, name, AUDIO)
    size = len(AUDIO)
    base = f"/media/tracks/{track_id(name)}/audio"

    status, h, body = get(media, base, headers={"Range": "bytes=0-9"})
    assert status == 206 and body == AUDIO[:10]
    assert h["content-range"] == f"bytes 0-9/{size}"
    assert h["content-length"] == "10"
    assert h["accept-ranges"] == "bytes"
    assert h["cache-control"] == "public, max-age=3600"
    assert h["x-content-type-options"] == "nosniff"
    assert h["content-type"] == "audio/mpeg"

    cases = [
        ({"Range": "bytes=-5"}, 206, AUDIO[-5:], f"bytes {size - 5}-{size - 1}/{size}"),
        ({"Range": f"bytes={size - 3}-"}, 206, AUDIO[-3:], f"bytes {size - 3}-{size - 1}/{size}"),
        ({"Range": f"bytes=100-{size + 50}"}, 206, AUDIO[100:], f"bytes 100-{size - 1}/{size}"),
        ({"Range": f"bytes={size}-"}, 416, None, f"bytes */{size}"),
    ]
    for headers, want_status, want_body, content_range in cases:
        status, h, body = get(media, base, headers=headers)
        assert (status, h.get("content-range")) == (want_status, content_range), headers
        if want_body is not None:
            assert body == want_body, headers

    status, h, body = get(media, base)
    assert status == 200 and body == AUDIO
    modified = h["last-modified"]

    status, h, body = get(media, base, method="HEAD")
    assert status == 200 and body == b""
    assert h["content-length"] == str(size)

    assert get(media, base, headers={"If-Modified-Since": modified})[0] == 304
    status, _, body = get(media, base, headers={"Range": "bytes=0-1", "If-Range": modified})
    assert (status, body) == (206, AUDIO[:2])
    status, _, body = get(media, base, headers={"Range": "bytes=0-1", "If-Range": "Mon, 01 Jan 2001 00:00:00 GMT"})
    assert (status, body) == (200, AUDIO)


def test_side_files_and_missing_kinds(media, catalog):
    write(catalog, "Song.flac", b"fLaC")
    write(catalog, "song.JPG", b"\xff\xd8\xff\xe0 cover")
    write(catalog, "SONG.txt", "plain lyrics")
    write(catalog, "Bare.mp3", b"ID3")
    song, bare = track_id("Song.flac"), track_id("Bare.mp3")

    status, h, body = get(media, f"/media/tracks/{song}/lyrics")
    assert (status, body) == (200, b"plain lyrics")
    assert h["content-type"] == "text/plain; charset=utf-8"
    status, h, body = get(media, f"/media/tracks/{song}/cover")
    assert status == 200 and h["content-type"] == "image/jpeg"
    assert h["cache-control"] == "public, max-age=3600"

    for path in [f"/media/tracks/{song}/motion", f"/media/tracks/{song}", f"/media/tracks/{song}/",
                 f"/media/tracks/{song}/audio/", f"/media/tracks/{song}/Audio", f"/media/tracks/{bare}/cover",
                 f"/media/tracks/{bare}/lyrics", "/media/tracks/vl:000000000000000000000000/audio",
                 f"/media/tracks/{song}/audio?ticket="]:
        assert_not_found(get(media, path))


def test_ids_and_kinds_never_leave_the_folder(media, catalog, tmp_path):
    secret = tmp_path / "secret.mp3"
    secret.write_bytes(b"outside")
    write(catalog, "Real.mp3", AUDIO)
    os.symlink(secret, os.path.join(catalog, "Linked.mp3"))
    os.symlink(secret, os.path.join(catalog, "Real.lrc"))
    real = track_id("Real.mp3")

    status, _, body = get(media, "/catalog")
    assert [e["ID"] for e in json.loads(body)] == [real]
    assert json.loads(body)[0]["Lyrics"] is False

    for path in [f"/media/tracks/{track_id('Linked.mp3')}/audio", f"/media/tracks/{real}/lyrics",
                 "/media/tracks/..%2F..%2Fsecret.mp3/audio", "/media/tracks/%2e%2e/audio",
                 "/media/tracks/%2E%2E%2Fsecret.mp3/audio", f"/media/tracks/{real}/..%2F..%2Fsecret.mp3",
                 f"/media/tracks/{real}%2F..%2F..%2Fsecret.mp3/audio", "/media/tracks/Real.mp3/audio",
                 "/media/tracks/../../secret.mp3/audio", f"/media/tracks/{real}/%2e%2e%2fsecret.mp3"]:
        assert_not_found(get(media, path))

    # Swapped for a link after the scan, or gone: still only 404.
    assert get(media, f"/media/tracks/{real}/audio")[2] == AUDIO
    os.remove(os.path.join(catalog, "Real.mp3"))
    os.symlink(secret, os.path.join(catalog, "Real.mp3"))
    assert_not_found(get(media, f"/media/tracks/{real}/audio"))
    os.remove(os.path.join(catalog, "Real.mp3"))
    assert_not_found(get(media, f"/media/tracks/{real}/audio"))


def test_rescan_picks_up_a_new_file_after_20_s(media, catalog):
    write(catalog, "First.mp3", b"1")
    assert len(json.loads(get(media, "/catalog")[2])) == 1
    started = time.monotonic()
    write(catalog, "Second.mp3", b"2")
    late = track_id("Second.mp3")
    assert_not_found(get(media, f"/media/tracks/{late}/audio"))
    while True:
        entries = json.loads(get(media, "/catalog")[2])
        if len(entries) == 2:
            break
        assert time.monotonic() - started < 40, "the new file never appeared"
        time.sleep(0.5)
    assert time.monotonic() - started >= 19
    assert get(media, f"/media/tracks/{late}/audio")[2] == b"2"


def test_other_methods_are_not_media(media, catalog):
    status, _, body = get(media, "/catalog", method="POST")
    assert (status, body) == (401, "Войдите в аккаунт\n".encode())


# ---- lookups ----

LRC = [
    {"artistName": "Other", "trackName": "Song", "duration": 200, "plainLyrics": "x", "syncedLyrics": "[00:00]x"},
    {"artistName": "Band", "trackName": "Song", "duration": 202, "plainLyrics": "first", "syncedLyrics": None},
    {"artistName": "band", "trackName": "SONG", "duration": 197.5, "plainLyrics": "far", "syncedLyrics": "[00:00]far"},
    {"artistName": "Band", "trackName": "Song", "duration": 199, "plainLyrics": "third", "syncedLyrics": "[00:01]third"},
]


def test_lyrics_answers_and_cache(media, fakes):
    fakes.lyrics = LRC
    path = "/enrich?artist=%20%20BAND%20&title=Song&duration=200"
    status, h, body = get(media, path)
    assert status == 200 and h["content-type"] == "application/json"
    assert body == b'{"source":"LRCLIB","synced":"[00:01]third","text":"third"}\n'
    (p, query, headers), = fakes.requests("/api/search")
    assert query == {"artist_name": "  BAND ", "track_name": "Song"}
    assert headers["User-Agent"].startswith("VellomarMusic/0.2 (")

    fakes.lyrics = []
    status, _, again = get(media, path)
    assert (status, again) == (200, body[:-1])  # the stored bytes, without the line feed
    assert len(fakes.requests("/api/search")) == 1
    # Another spelling of the same query is another key.
    assert get(media, "/enrich?title=Song&artist=%20%20BAND%20&duration=200")[2] == b"null\n"

    # No duration: null without asking, and nothing stored.
    assert get(media, "/enrich?artist=Band&title=Song")[2] == b"null\n"
    assert len(fakes.requests("/api/search")) == 2


def test_lookup_admission(media, fakes):
    for path in ["/enrich?artist=&title=x", "/enrich?title=x", "/enrich?artist=a&type=art"]:
        status, h, body = get(media, path)
        assert (status, body) == (400, "Укажите трек и исполнителя\n".encode()), path
    status, _, body = get(media, "/enrich?artist=a&title=" + "x" * 2400)
    assert (status, body) == (400, "Слишком длинный запрос\n".encode())
    status, _, body = get(media, "/commons?q=" + "x" * 2395)
    assert status == 200
    assert get(media, "/commons?id=12x")[2] == b"null\n"
    assert fakes.requests("/w/api.php") == [fakes.requests("/w/api.php")[0]]


def test_artwork_and_motion(media, fakes):
    def song(link, art="https://img.test/a/100x100bb.jpg"):
        return {"results": [{"artistName": "Band", "trackName": "Song", "collectionName": "Album",
                             "trackTimeMillis": 181000, "artworkUrl100": art, "collectionViewUrl": link}]}

    fakes.pages["/album/1"] = ('<html><script type="fastboot/shoebox" id="serialized-server-data">'
                               '{"data":[{"x":{"motionDetailSquare":{"video":"https://v.media.test/a.mp4"}}},'
                               '{"y":[{"motionSquareVideo1x1":{"video":"https://v.media.test/b/master.m3u8"}}]}]}'
                               '</script></html>')
    fakes.songs = song(fakes.base + "/album/1?i=5")
    body = get(media, "/enrich?type=art&artist=band&title=song&album=album&duration=180")[2]
    assert json.loads(body) == {"image": "https://img.test/a/600x600bb.jpg",
                                "motion": "https://v.media.test/b/master.m3u8"}
    assert list(json.loads(body)) == ["image", "motion"]
    page_query = fakes.requests("/album/1")[0][1]
    assert page_query == {}
    search = fakes.requests("/search")[0][1]
    assert search == {"term": "band song", "entity": "song", "limit": "20"}

    # A link to another host name: the page is not read and there is no "motion".
    fakes.songs = song(f"https://localhost:{fakes.port}/album/1", art="https://img.test/a.jpg")
    body = get(media, "/enrich?type=art&artist=band&title=song")[2]
    assert body == b'{"image":"https://img.test/a.jpg"}\n'
    # An album that differs: nothing.
    assert get(media, "/enrich?type=art&artist=band&title=song&album=Other")[2] == b"null\n"


def test_commons_records(media, fakes):
    fakes.commons = {"query": {"pages": {
        "11": {"title": "File:Band - Song.ogg",
               "imageinfo": [{"url": "https://upload.test/a/Band.ogg", "mime": "application/ogg"}]},
        "12": {"title": "File:Plain.oga", "imageinfo": [{"url": "https://upload.test/b.oga", "mime": "audio/ogg"}]},
        "13": {"title": "File:Clip.webm", "imageinfo": [{"url": "https://upload.test/c.webm", "mime": "video/webm"}]},
        "14": {"title": "File:Far.mp3", "imageinfo": [{"url": "https://upload.test.evil/d.mp3", "mime": "audio/mpeg"}]},
    }}}
    body = get(media, "/commons?q=bach")[2]
    records = sorted(json.loads(body), key=lambda r: r["ID"])
    assert records == [
        {"Album": "Wikimedia Commons", "Artist": "Band", "ID": "wc:11", "Title": "Song",
         "stream": "https://upload.test/a/Band.ogg"},
        {"Album": "Wikimedia Commons", "Artist": "Wikimedia Commons", "ID": "wc:12", "Title": "Plain",
         "stream": "https://upload.test/b.oga"},
    ]
    assert body.startswith(b'[{"Album":')
    query = fakes.requests("/w/api.php")[0][1]
    assert query["gsrsearch"] == "filetype:audio bach" and query["iiprop"] == "url|mime"

    get(media, "/commons?id=42&q=x")
    assert fakes.requests("/w/api.php")[1][1]["pageids"] == "42"

    fakes.commons = {"batchcomplete": ""}
    assert get(media, "/commons?q=none")[2] == b"[]\n"


def redirect_to(location):
    def hook(handler):
        handler.answer(302, "", headers=[("Location", location)])
        return True
    return hook


def test_redirects_only_within_https_and_the_first_host(media, fakes):
    fakes.lyrics = [{"artistName": "A", "trackName": "T", "duration": 100, "plainLyrics": "ok", "syncedLyrics": ""}]
    final = "/api/search?artist_name=A&track_name=T&hop=1"
    found = b'{"source":"LRCLIB","synced":"","text":"ok"}\n'
    cases = [  # where the search and then each hop send the client; what the lookup answers
        ([final], found),
        (["/r1", "/r2", final], found),
        (["/r1", "/r2", "/r3", final], b"null\n"),
        ([f"https://localhost:{fakes.port}{final}"], b"null\n"),
        ([f"http://127.0.0.1:{fakes.port}{final}"], b"null\n"),
    ]
    for n, (locations, want) in enumerate(cases):
        def search(h, first=locations[0]):
            if "hop=1" in h.path:
                return False
            h.answer(302, "", headers=[("Location", first)])
            return True
        fakes.hooks = {"/api/search": search}
        for i in range(len(locations) - 1):
            fakes.hooks[f"/r{i + 1}"] = redirect_to(locations[i + 1])
        fakes.seen.clear()
        assert get(media, f"/enrich?artist=A&title=T&duration={100 + n / 10}")[2] == want, locations
        followed_to_end = any("hop" in q for p, q, _ in fakes.requests("/api/search"))
        assert followed_to_end == (want == found), locations


def test_failing_services_answer_null(media, fakes):
    fakes.hooks["/api/search"] = lambda h: h.answer(500, "[]") is None
    assert get(media, "/enrich?artist=A&title=T&duration=100")[2] == b"null\n"
    fakes.lyrics = "not a list"
    fakes.hooks = {}
    assert get(media, "/enrich?artist=A&title=T&duration=100")[2] == b"null\n"
    fakes.commons = {"query": {"pages": []}}
    assert get(media, "/commons?q=x")[2] == b"null\n"


def test_gate_of_twelve_lookups(media, fakes):
    fakes.lyrics = [{"artistName": "A", "trackName": "T", "duration": 100, "plainLyrics": "ok", "syncedLyrics": ""}]
    cached = "/enrich?artist=A&title=T&duration=100"
    assert get(media, cached)[0] == 200

    release = threading.Event()
    arrived = threading.Semaphore(0)

    def slow(handler):
        if "slow" not in handler.path:
            return False
        arrived.release()
        release.wait(20)
        handler.answer(200, "[]")
        return True

    fakes.hooks["/api/search"] = slow
    with concurrent.futures.ThreadPoolExecutor(12) as pool:
        running = [pool.submit(get, media, f"/enrich?artist=A&title=slow{i}&duration=100") for i in range(12)]
        try:
            for _ in range(12):
                assert arrived.acquire(timeout=20)
            status, h, body = get(media, "/enrich?artist=A&title=slow13&duration=100")
            assert (status, body) == (429, "Повторите позже\n".encode())
            assert h["content-type"] == "text/plain; charset=utf-8"
            assert get(media, "/commons?q=x")[0] == 429
            assert get(media, cached)[0] == 200  # cached answers take no slot
        finally:
            release.set()
        assert [f.result()[2] for f in running] == [b"null\n"] * 12
    assert get(media, "/enrich?artist=A&title=T&duration=101")[0] == 200
