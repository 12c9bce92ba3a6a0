"""Library sync by revision and the track-ID grammar, against the real server."""
import os

from accounts_api import Api, refused

INVALID = "Проверьте данные медиатеки"
STALE = "Медиатека изменилась на другом устройстве. Обновите её."
EMPTY = b'{"Revision":0,"Artists":null,"Likes":null,"Albums":null,"Tracks":null,"Lists":null,"Privacy":null}\n'


def signed_in(server, name="alice"):
    api = Api(server.base)
    return api, api.register(name)["token"]


def test_sync_by_revision(server):
    api, token = signed_in(server)
    assert api.call("GET", "/library", token=token).body == EMPTY
    body = {"revision": 0, "Tracks": [{"ID": "dz:123", "Title": "T", "Artist": "", "Album": ""}],
            "Likes": ["dz:123"], "Artists": []}
    r = api.call("PUT", "/library", body, token=token)
    assert (r.status, r.body, r.headers["Content-Type"]) == (200, b"1\n", "application/json"), r
    stored = (b'{"Revision":1,"Artists":[],"Likes":["dz:123"],"Albums":null,'
              b'"Tracks":[{"ID":"dz:123","Title":"T","Artist":"","Album":""}],"Lists":null,"Privacy":null}\n')
    assert api.call("GET", "/library", token=token).body == stored

    before = open(os.path.join(server.data, "store.json"), "rb").read()
    refused(api.call("PUT", "/library", body, token=token), 409, STALE)
    # Validation comes before the revision check.
    refused(api.call("PUT", "/library", {"Revision": 0, "Tracks": [{"ID": "yt:abc", "Title": "T"}]}, token=token),
            400, INVALID)
    refused(api.call("PUT", "/library", {"Revision": 1, "Likes": ["dz:9"]}, token=token), 400, INVALID)
    refused(api.call("PUT", "/library", {"Revision": 1, "Foo": 1}, token=token), 400, "Некорректные данные")
    refused(api.call("PUT", "/library", raw=b'{"Revision":1}{"Revision":1}', token=token), 400,
            "Некорректные данные")
    refused(api.call("PUT", "/library", {"Revision": 1}), 401, "Войдите в аккаунт")
    assert api.call("GET", "/library", token=token).body == stored
    assert open(os.path.join(server.data, "store.json"), "rb").read() == before

    # The upload replaces the library whole: keys left out become null again.
    r = api.call("PUT", "/library", {"Revision": 1, "Privacy": {"stats": 2}}, token=token)
    assert r.body == b"2\n", r
    assert api.call("GET", "/library", token=token).body == (
        b'{"Revision":2,"Artists":null,"Likes":null,"Albums":null,"Tracks":null,"Lists":null,"Privacy":{"stats":2}}\n')

    # Each account has its own revision.
    other_api, other = signed_in(server, "bob")
    assert other_api.call("PUT", "/library", {}, token=other).body == b"1\n"


def test_track_id_grammar(server):
    api, token = signed_in(server)
    cases = [
        ("vl:" + "0123456789abcdef" + "01234567", True),
        ("vl:" + "0123456789ABCDEF" + "01234567", False),
        ("yt:" + "a" * 10, False),
        ("yt:" + "a" * 11, True),
        ("ytm:" + "Ab-_" * 2 + "xyz", True),
        ("ref:12", True),
        ("ref:123", False),
        ("sp:a_b", False),
        ("sp:" + "Z" * 32, True),
        ("ia:" + "a.b_c-" * 13 + "ab", True),
        ("ia:" + "a" * 81, False),
        ("local:" + "-" * 36, True),
        ("local:" + "A" * 36, False),
        ("dz:" + "9" * 14, True),
        ("dz:" + "9" * 15, False),
        ("wc:5", True), ("am:1", True), ("au:x", True), ("jm:2", True), ("ym:3", True),
        ("vk:a-b", True), ("bc:a_b", True), ("sc:" + "s" * 32, True), ("sc:" + "s" * 33, False),
        ("dz:1\n", False),
        ("DZ:1", False),
        ("xx:1", False),
        ("", False),
    ]
    revision = 0
    for track_id, ok in cases:
        r = api.call("PUT", "/library", {"Revision": revision, "Tracks": [{"ID": track_id, "Title": "T"}]},
                     token=token)
        if ok:
            revision += 1
            assert (r.status, r.body) == (200, f"{revision}\n".encode()), (track_id, r)
        else:
            refused(r, 400, INVALID)


def test_limits(server):
    api, token = signed_in(server)

    def put(**library):
        rev = api.call("GET", "/library", token=token).json()["Revision"]
        return api.call("PUT", "/library", dict(Revision=rev, **library), token=token)

    tracks = [{"ID": f"dz:{i}", "Title": "t"} for i in range(10001)]
    cases = [
        ({"Tracks": tracks[:10000]}, True),
        ({"Tracks": tracks}, False),
        ({"Artists": ["a" * 150] * 500}, True),
        ({"Artists": ["a"] * 501}, False),
        ({"Artists": ["a" * 151]}, False),
        ({"Lists": [{"Name": "n" * 180, "IDs": None}] * 500}, True),
        ({"Lists": [{"Name": ""}] * 501}, False),
        ({"Lists": [{"Name": "p", "IDs": ["dz:1"]}]}, False),
        ({"Privacy": {f"k{i}": i % 3 for i in range(20)}}, True),
        ({"Privacy": {f"k{i}": 0 for i in range(21)}}, False),
        ({"Privacy": {"stats": 3}}, False),
        ({"Privacy": {"stats": -1}}, False),
        ({"Privacy": {"k" * 31: 1}}, False),
        ({"Tracks": [{"ID": "dz:1", "Title": "я" * 150, "Artist": "a" * 300, "Album": "b" * 300}]}, True),
        ({"Tracks": [{"ID": "dz:1", "Title": "я" * 150, "Artist": "a" * 301, "Album": "b" * 300}]}, False),
        ({"Tracks": [{"ID": "dz:1", "Title": ""}]}, False),
        ({"Tracks": [{"ID": "dz:1", "Title": "a"}, {"ID": "dz:1", "Title": "b"}]}, False),
        ({"Tracks": [{"ID": "dz:1", "Title": "a"}], "Albums": ["dz:1", "dz:1"], "Likes": ["dz:1"],
          "Lists": [{"Name": "", "IDs": ["dz:1"]}], "Artists": [""]}, True),
    ]
    for library, ok in cases:
        r = put(**library)
        if ok:
            assert r.status == 200, (list(library), r)
        else:
            refused(r, 400, INVALID)
