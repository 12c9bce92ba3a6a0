"""Fakes of the outside lookup services (LRCLIB, iTunes, Apple Music album
pages, Wikimedia Commons) on one loopback HTTPS server with a throw-away
certificate, and the environment that points vellomar-server at them.

Run as a program it serves scripted answers for other test harnesses (the
browser tests): it prints one JSON line {"base", "env"} and serves until its
standard input ends.

    media_fakes.py --folder DIR --answers FILE

FILE is a JSON object with any of "lyrics", "songs", "pages" and "commons" (as
the attributes below) and "files": {path: [content type, file on disk]}, served
with single byte ranges the way media hosts do. Every "{base}" in the answers
reads as the fake's own address."""
import argparse
import http.server
import json
import os
import re
import ssl
import sys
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
    """Answers by path. Tests set `lyrics`, `songs`, `pages`, `commons`,
    `files` (path → (content type, bytes), sent with ranges and
    "Access-Control-Allow-Origin" "*" as media hosts do) and may install
    `hooks[path] = fn(handler) -> bool` to take over a path."""

    def __init__(self, folder):
        self.cert, key = make_certificate(folder)
        self.lock = threading.Lock()
        self.seen = []  # (path, query dict, headers)
        self.lyrics = []
        self.songs = {"resultCount": 0, "results": []}
        self.pages = {}  # path → HTML text
        self.commons = {"batchcomplete": ""}
        self.files = {}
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
                elif url.path in fake.files:
                    self.media(*fake.files[url.path])
                else:
                    self.answer(404, "{}")

            def media(self, kind, data):
                common = [("Access-Control-Allow-Origin", "*"), ("Accept-Ranges", "bytes")]
                found = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", ""))
                if not found or found.group(1) == found.group(2) == "":
                    return self.send_bytes(200, kind, data, common)
                first, last = found.group(1), found.group(2)
                if first == "":
                    first, last = max(0, len(data) - int(last)), len(data) - 1
                else:
                    first, last = int(first), min(int(last) if last else len(data) - 1, len(data) - 1)
                if first >= len(data) or first > last:
                    return self.send_bytes(416, kind, b"", common + [("Content-Range", f"bytes */{len(data)}")])
                self.send_bytes(206, kind, data[first:last + 1], common + [("Content-Range", f"bytes {first}-{last}/{len(data)}")])

            def send_bytes(self, status, kind, data, headers):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                for k, v in headers:
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(data)

            def answer(self, status, text, kind="application/json", headers=()):
                self.send_bytes(status, kind, text.encode(), headers)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert, key)
        self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.base = f"https://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()

    def env(self, media_domain="media.test", upload_host="upload.test"):
        return {
            "VL_SETTING_LRCLIB_SEARCH": self.base + "/api/search",
            "VL_SETTING_ITUNES_SEARCH": self.base + "/search",
            "VL_SETTING_APPLE_MUSIC_PAGES": self.base,
            "VL_SETTING_APPLE_MEDIA_DOMAIN": media_domain,
            "VL_SETTING_COMMONS_API": self.base + "/w/api.php",
            "VL_SETTING_COMMONS_UPLOAD_HOST": upload_host,
            "VL_SETTING_OUTBOUND_CA_FILE": self.cert,
        }

    def requests(self, path):
        with self.lock:
            return [s for s in self.seen if s[0] == path]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def serve_scripted(folder, answers_file):
    """Serves the answers of a JSON file until standard input ends. The media
    domain and the upload host are the fake itself, so animated covers and
    Commons audio come from it too."""
    fake = FakeServices(folder)
    with open(answers_file, encoding="utf-8") as f:
        text = f.read().replace("{base}", fake.base)
    answers = json.loads(text)
    for name in ("lyrics", "songs", "pages", "commons"):
        if name in answers:
            setattr(fake, name, answers[name])
    for path, (kind, source) in answers.get("files", {}).items():
        with open(source, "rb") as f:
            fake.files[path] = (kind, f.read())
    env = fake.env(media_domain="127.0.0.1", upload_host=f"127.0.0.1:{fake.port}")
    print(json.dumps({"base": fake.base, "env": env}), flush=True)
    sys.stdin.read()
    fake.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Scripted fakes of the outside lookup services.")
    parser.add_argument("--folder", required=True, help="folder for the throw-away certificate")
    parser.add_argument("--answers", required=True, help="JSON file of scripted answers")
    options = parser.parse_args()
    serve_scripted(options.folder, options.answers)
