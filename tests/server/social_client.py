"""Small helpers over the conftest server for the community tests."""
import json


class Headers(dict):
    def __getitem__(self, name):
        return dict.__getitem__(self, name.lower())

    def get(self, name, default=None):
        return dict.get(self, name.lower(), default)


def call(server, method, path, body=None, token=None, raw=None, headers=None):
    """(status, headers, body bytes); raw sends bytes as they are."""
    r = server.call(method, path, body=raw if raw is not None else body, token=token, headers=headers)
    return r.status, Headers((k.lower(), v) for k, v in r.headers), r.body


def register(server, name, grant=False):
    """The new account's token, or its whole sign-in answer."""
    status, _, body = call(server, "POST", "/register", {"login": name, "password": "password1"})
    assert status == 200, body
    return json.loads(body) if grant else json.loads(body)["token"]


def login(server, name):
    status, _, body = call(server, "POST", "/login", {"login": name, "password": "password1"})
    assert status == 200, body
    return json.loads(body)["token"]


def set_privacy(server, token, privacy):
    status, _, body = call(server, "GET", "/library", token=token)
    assert status == 200, body
    library = json.loads(body)
    library["Privacy"] = privacy
    status, _, body = call(server, "PUT", "/library", library, token=token)
    assert status == 200, body
