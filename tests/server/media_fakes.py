"""Fakes of the outside lookup services (LRCLIB, iTunes, Apple Music album
pages, Wikimedia Commons) on one loopback HTTPS server with a throw-away
certificate, and the environment that points vellomar-server at them."""
import http.server
import json
import os
import ssl
import subprocess
import threading
import urllib.parse


def make_certificate(folder):
    key = os.path.join(folder, "fake-key.pem")
    cert = os.path.join(folder, "fake-cert.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, capture_output=True)
    return cert, key


class FakeServices:
    """Answers by path. Tests set `lyrics`, `songs`, `pages`, `commons` and
    may install `hooks[path] = fn(handler) -> bool` to take over a path."""

    def __init__(self, folder):
        self.cert, key = make_certificate(folder)
        self.lock = threading.Lock()
        self.seen = []  # (path, query dict, headers)
        self.lyrics = []
        self.songs = {"resultCount": 0, "results": []}
        self.pages = {}  # path → HTML text
        self.commons = {"batchcomplete": ""}
        self.hooks = {}
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
                with fake.lock:
                    fake.seen.append((url.path, {k: v[0] for k, v in query.items()}, dict(self.headers)))
                hook = fake.hooks.get(url.path)
                if hook and hook(self):
                    return
                if url.path == "/api/search":
                    self.answer(200, json.dumps(fake.lyrics))
                elif url.path == "/search":
                    self.answer(200, json.dumps(fake.songs))
                elif url.path == "/w/api.php":
                    self.answer(200, json.dumps(fake.commons))
                elif url.path in fake.pages:
                    self.answer(200, fake.pages[url.path], "text/html")
                else:
                    self.answer(404, "{}")

            def answer(self, status, text, kind="application/json", headers=()):
                data = text.encode()
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                for k, v in headers:
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(data)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert, key)
        self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.base = f"https://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()

    def env(self):
        return {
            "VL_SETTING_LRCLIB_SEARCH": self.base + "/api/search",
            "VL_SETTING_ITUNES_SEARCH": self.base + "/search",
            "VL_SETTING_APPLE_MUSIC_PAGES": self.base,
            "VL_SETTING_APPLE_MEDIA_DOMAIN": "media.test",
            "VL_SETTING_COMMONS_API": self.base + "/w/api.php",
            "VL_SETTING_COMMONS_UPLOAD_HOST": "upload.test",
            "VL_SETTING_OUTBOUND_CA_FILE": self.cert,
        }

    def requests(self, path):
        with self.lock:
            return [s for s in self.seen if s[0] == path]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
