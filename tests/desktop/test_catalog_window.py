"""The windowed client's catalogue server: the page learns its base from
`endpoints`, sets a proxy with `proxy`, and a Deezer search goes out through it."""
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "catalog"))
from fakes import ForwardProxy, Upstream, call  # noqa: E402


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
