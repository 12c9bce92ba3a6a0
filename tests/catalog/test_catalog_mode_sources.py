"""YouTube, YouTube Music, Spotify and SoundCloud in catalogue-only mode: the
requests each sends, the records made of the services' answers, and the
token cases of the two services that take one."""
import json

import pytest

from conftest import CATALOG_BASE, CatalogMode
from fakes import Script, call

UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"


@pytest.fixture(scope="module")
def catalog(upstream):
    mode = CatalogMode({**upstream.env(), "VELLOMAR_SPOTIFY_TOKEN": "t1", "VELLOMAR_SOUNDCLOUD_TOKEN": "t2"})
    yield mode
    mode.close()


def get(target, **kw):
    return call(CATALOG_BASE, target, **kw)


def video(n, length=True):
    v = {"videoId": "vid%08d" % n, "title": {"runs": [{"text": " T%d " % n}]},
         "ownerText": {"runs": [{"text": "O"}]},
         "thumbnail": {"thumbnails": [{"url": "S"}, {"url": "L"}]}}
    if length:
        v["lengthText"] = {"simpleText": "3:45"}
    return {"videoRenderer": v}


def youtube_page(videos):
    data = {"contents": {"twoColumnSearchResultsRenderer": {"primaryContents": {"sectionListRenderer": {
        "contents": [{"itemSectionRenderer": {"contents": videos}}]}}}}}
    return "<html><script>var ytInitialData = " + json.dumps(data, ensure_ascii=False) + ";window.x=1;</script>"


def test_youtube(catalog, fake):
    videos = [video(1), video(2, length=False)] + [video(n) for n in range(3, 31)]
    videos[2]["videoRenderer"]["title"]["runs"][0]["text"] = "Песня"
    page = youtube_page(videos).encode("windows-1251")
    fake.script("/yt/results", Script(page, content_type="text/html; charset=windows-1251"))
    r = get("/search?q=a%20b&src=yt")
    assert r.status == 200
    records = json.loads(r.body)
    assert len(records) == 25
    assert r.body.decode().startswith(
        '[{"Album":"YouTube","Artist":"O","ID":"yt:vid00000001","Title":" T1 ","art":"L","duration":225},'
        '{"Album":"YouTube","Artist":"O","ID":"yt:vid00000003","Title":"Песня","art":"L","duration":225}')
    hit, = fake.hits()
    assert (hit.target, hit.header("User-Agent")) == ("/yt/results?search_query=a+b", UA)

    for body in ("<html>nothing</html>", "<script>var ytInitialData = ", "var ytInitialData = {\"contents\":",
                 "var ytInitialData = {};"):
        fake.script("/yt/results", Script(body.encode(), content_type="text/html"))
        assert get("/search?q=a&src=yt").status == 502, body
    # A character set the system does not know reads as UTF-8.
    fake.script("/yt/results", Script(youtube_page([video(1)]).encode(), content_type="text/html; charset=x-nonesuch"))
    assert len(json.loads(get("/search?q=a&src=yt").body)) == 1


def music_item(vid, title, runs):
    return {"musicResponsiveListItemRenderer": {
        "playlistItemData": {"videoId": vid},
        "flexColumns": [
            {"musicResponsiveListItemFlexColumnRenderer": {"text": {"runs": [{"text": title}]}}},
            {"musicResponsiveListItemFlexColumnRenderer": {"text": {"runs": [{"text": t} for t in runs]}}}],
        "thumbnail": {"musicThumbnailRenderer": {"thumbnail": {"thumbnails": [{"url": "u1"}, {"url": "u2"}]}}}}}


def test_youtube_music(catalog, fake):
    items = [music_item("AAAAAAAAAAA", "Song1", ["Song", " • ", "Artist A", " • ", "Album B", " • ", "3:45"]),
             music_item("AAAAAAAAAAA", "Again", ["X"])]
    items += [music_item("id%09d" % i, "t", ["A"]) for i in range(40)]
    fake.script("/ytm/youtubei/v1/search", json.dumps({"contents": items}))
    r = get("/search?q=%D0%B0%20%22b%22&src=ytm")
    records = json.loads(r.body)
    assert r.status == 200 and len(records) == 25
    assert r.body.decode().startswith('[{"Album":"Album B","Artist":"Artist A","ID":"ytm:AAAAAAAAAAA",'
                                      '"Title":"Song1","art":"u2","duration":225},{"Album":"","Artist":"A",')
    hit, = fake.hits()
    assert (hit.method, hit.target) == ("POST", "/ytm/youtubei/v1/search?prettyPrint=false")
    assert (hit.header("User-Agent"), hit.header("Content-Type")) == (UA, "application/json")
    assert hit.body == ('{"context":{"client":{"clientName":"WEB_REMIX","clientVersion":"1.20250101.01.00",'
                        '"gl":"RU","hl":"ru"}},"params":"EgWKAQIIAWoKEAkQBRAKEAMQBA==","query":"а \\"b\\""}'
                        ).encode()
    fake.script("/ytm/youtubei/v1/search", '{"contents":[{"x":1}]}')
    r = get("/search?q=a&src=ytm")
    assert (r.status, r.body) == (200, b"[]")


SPOTIFY = ('{"tracks":{"items":[{"id":"abc","name":"T","duration_ms":59999,"artists":[{"name":"A"},{"name":"B"}],'
           '"album":{"name":"L","images":[{"url":"u"}]}},{"id":5,"name":"x"},'
           '{"id":"d","name":"N","duration_ms":1000,"artists":[{"name":"A"}]}]}}')
SOUNDCLOUD = ('[{"id":7,"title":"T","duration":1999,"user":{"username":"U"},"artwork_url":null,'
              '"permalink_url":"http://s.test/t"},{"id":"8"}]')


def test_spotify_and_soundcloud(catalog, fake):
    fake.script("/sp/v1/search", SPOTIFY)
    r = get("/search?q=a&src=sp")
    assert r.body.decode() == ('[{"Album":"L","Artist":"A","ID":"sp:abc","Title":"T","art":"u","duration":59},'
                               '{"Album":null,"Artist":"A","ID":"sp:d","Title":"N","art":null,"duration":1}]')
    fake.script("/sc/tracks", SOUNDCLOUD)
    r = get("/search?q=a&src=sc")
    assert r.body.decode() == ('[{"Album":"SoundCloud","Artist":"U","ID":"sc:7","Title":"T","art":null,'
                               '"duration":1,"link":"http://s.test/t"}]')
    sp, sc = fake.hits()
    assert (sp.target, sp.header("Authorization")) == ("/sp/v1/search?q=a&limit=10&type=track", "Bearer t1")
    assert (sc.target, sc.header("Authorization")) == ("/sc/tracks?q=a&limit=10", "OAuth t2")
    assert sp.header("User-Agent") is None and sc.header("User-Agent") is None

    fake.script("/sc/tracks", '{"collection":' + SOUNDCLOUD + '}')
    assert json.loads(get("/search?q=a&src=sc").body)[0]["ID"] == "sc:7"
    for body in ("{}", '{"collection":{}}'):
        fake.script("/sc/tracks", body)
        assert get("/search?q=a&src=sc").status == 502
    fake.script("/sp/v1/search", '{"tracks":{}}')
    assert get("/search?q=a&src=sp").status == 502

    # A redirect to another port of the service drops the token.
    fake.script("/sp/v1/search", Script(status=302, content_type="text/plain", headers=[
        ("Location", fake.alt_base + "/sp/moved")]))
    fake.script("/sp/moved", SPOTIFY)
    assert get("/search?q=a&src=sp").status == 200
    moved = fake.hits("/sp/moved")[-1]
    assert moved.header("Authorization") is None


def test_tokens(start_probe, fake, proxies):
    fake.script("/sp/v1/search", SPOTIFY)
    fake.script("/sc/tracks", SOUNDCLOUD)
    before = fake.connections
    bare = start_probe()
    for src in ("sp", "sc"):
        assert bare.get("/search?q=a&src=" + src).status == 502
    split = start_probe({"VELLOMAR_SPOTIFY_TOKEN": "t\r\nX-Injected: 1", "VELLOMAR_SOUNDCLOUD_TOKEN": "t\n"})
    for src in ("sp", "sc"):
        assert split.get("/search?q=a&src=" + src).status == 502
    assert fake.connections == before and fake.hits() == []

    fake.script("/sp/v1/search", lambda hit: Script(SPOTIFY) if hit.header("Authorization") == "Bearer t1"
                else Script(b"", 401, content_type="text/plain"))
    empty = start_probe({"VELLOMAR_SPOTIFY_TOKEN": "", "VELLOMAR_SOUNDCLOUD_TOKEN": ""})
    assert empty.get("/search?q=a&src=sp").status == 502
    assert empty.get("/search?q=a&src=sc").status == 200
    # The prefix and its space alone.
    assert [h.header("Authorization") for h in fake.hits()] == ["Bearer ", "OAuth "]

    # SoundCloud goes through the relay while one runs; Spotify never does.
    relay, user = proxies
    probe = start_probe({"VELLOMAR_SPOTIFY_TOKEN": "t1", "VELLOMAR_SOUNDCLOUD_TOKEN": "t2"})
    probe.send("transport " + relay.url)
    probe.send("proxy " + user.url)
    target = "CONNECT 127.0.0.1:%d HTTP/1.1" % fake.port
    assert probe.get("/search?q=a&src=sc").status == 200
    assert (relay.lines(), user.lines()) == ([target], [])
    relay.reset()
    assert probe.get("/search?q=a&src=sp").status == 200
    assert (relay.lines(), user.lines()) == ([], [target])
