"""A small client for the account routes, shared by the account and library tests."""
import http.client
import json
import urllib.parse

TEXT = "text/plain; charset=utf-8"


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def text(self):
        return self.body.decode()

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"Reply({self.status}, {self.body[:200]!r})"


class Api:
    """Calls one server from one loopback source address (each address has its
    own password-attempt budget)."""

    def __init__(self, base, source="127.0.0.1"):
        u = urllib.parse.urlsplit(base)
        self.host, self.port, self.source = u.hostname, u.port, source

    def call(self, method, path, body=None, token=None, raw=None, headers=None):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=30, source_address=(self.source, 0))
        try:
            h = dict(headers or {})
            if token is not None:
                h["Authorization"] = "Bearer " + token
            data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
            if data is not None:
                h.setdefault("Content-Type", "application/json")
            conn.request(method, path, body=data, headers=h)
            r = conn.getresponse()
            return Reply(r.status, r.headers, r.read())
        finally:
            conn.close()

    def register(self, login, password="password1"):
        r = self.call("POST", "/register", {"Login": login, "Password": password})
        assert r.status == 200, r
        return r.json()

    def login(self, login, password="password1"):
        r = self.call("POST", "/login", {"Login": login, "Password": password})
        assert r.status == 200, r
        return r.json()


def refused(reply, status, text):
    """The reply is the plain-text refusal with this status and text."""
    assert (reply.status, reply.body) == (status, (text + "\n").encode()), reply
    assert reply.headers["Content-Type"] == TEXT
    assert reply.headers["X-Content-Type-Options"] == "nosniff"
