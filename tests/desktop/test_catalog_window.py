"""The windowed client's catalogue server: the page learns its base from
`endpoints`, sets a proxy with `proxy`, and a Deezer search goes out through
it; the page loads an Internet Archive track from its "/stream"."""
import json
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "catalog"))
from fakes import ForwardProxy, Upstream, call, ranged  # noqa: E402


def answer(result):
    return result["value"] if result["ok"] else ("error", result["error"])


def test_a_search_through_the_proxy_the_page_sets(start_client, tmp_path):
    fake = Upstream(str(tmp_path))
    proxy = ForwardProxy()
    try:
        fake.script("/dz/search", json.dumps({"data": [{"id": 7, "title": "T", "artist": {"name": "A"}}]}))
        client = start_client(env=fake.env())
        client.wait_ready()
        h = client.harness
        base = answer(h.invoke("endpoints"))["catalog"]
        assert answer(h.invoke("proxy", {"address": proxy.url})) is None

        r = call(base, "/search?q=a&src=dz")
        assert r.status == 200
        assert r.body == b'[{"Album":null,"Artist":"A","ID":"dz:7","Title":"T","art":null,"duration":null}]'
        assert proxy.lines() == [f"CONNECT 127.0.0.1:{fake.port} HTTP/1.1"]
        assert [hit.target for hit in fake.hits()] == ["/dz/search?q=a&limit=25"]
        # The page of the app's own origin reads it as well.
        assert answer(h.run({"kind": "fetch", "url": base + "/search?q=b&src=dz"})) == "200 application/json"

        # Without a proxy the next search goes direct.
        assert answer(h.invoke("proxy", {"address": ""})) is None
        assert call(base, "/search?q=c&src=dz").status == 200
        assert len(proxy.lines()) == 1 and len(fake.hits()) == 3
    finally:
        proxy.close()
        fake.close()


def test_the_page_loads_an_archive_track_from_stream(start_client, tmp_path):
    mp3 = tmp_path / "tone.mp3"
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=frequency=440:duration=5",
                    "-c:a", "libmp3lame", "-b:a", "128k", str(mp3)], check=True, timeout=120)
    fake = Upstream(str(tmp_path))
    try:
        fake.script("/ia/metadata/tone-item", json.dumps({"files": [{"name": "Tone.mp3"}]}))
        fake.script("/ia/download/tone-item/Tone.mp3", ranged(mp3.read_bytes()))
        # No sound device here: GStreamer's null audio sink stands in for one.
        client = start_client(env={**fake.env(), "GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX"})
        client.wait_ready()
        h = client.harness
        base = answer(h.invoke("endpoints"))["catalog"]
        assert answer(h.run({"kind": "audio", "src": base + "/stream?id=ia:tone-item"})) == "loaded"
        assert "/ia/download/tone-item/Tone.mp3" in [hit.path for hit in fake.hits()]
    finally:
        fake.close()
