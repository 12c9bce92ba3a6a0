"""Fakes for the catalogue server's tests: one scripted HTTPS upstream that
stands in for every outside music service under its own path, and logging
forward proxies that stand in for the relay proxy and a user's proxy."""
import http.client
import http.server
import itertools
import os
import re
import select
import socket
import socketserver
import ssl
import subprocess
import threading
import time
import urllib.parse


def make_ca_and_certificate(folder):
    """A throw-away CA and a certificate it signs for 127.0.0.1; gives
    (CA file, certificate file, key file)."""
    ca_key, ca_cert = os.path.join(folder, "ca-key.pem"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("key.pem", "req.pem", "cert.pem"))
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for cmd in (
        ["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca_cert, "-days", "2", "-subj", "/CN=Test CA"],
        ["openssl", "req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"],
        ["openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
         "-extfile", ext, "-out", cert],
    ):
        subprocess.run(cmd, check=True, capture_output=True)
    return ca_cert, cert, key


def header_of(headers, name):
    """The first value of a header in a list of (name, value), any letter case."""
    for k, v in headers:
        if k.lower() == name.lower():
            return v
    return None


class Hit:
    """One request as the upstream received it."""

    def __init__(self, method, target, headers, conn, body):
        self.method = method
        self.target = target  # raw path and query as sent
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = split.query
        self.headers = headers  # [(name, value)] in the order sent
        self.conn = conn  # connection id, the same for requests on one connection
        self.body = body

    def header(self, name):
        return header_of(self.headers, name)

    def __repr__(self):
        return f"Hit({self.method} {self.target} conn={self.conn})"


class Gate:
    """Holds the requests of a route until the test lets them through."""

    def __init__(self):
        self.cond = threading.Condition()
        self.waiting = 0
        self.permits = 0

    def enter(self):
        with self.cond:
            self.waiting += 1
            self.cond.notify_all()
            while self.permits == 0:
                self.cond.wait()
            self.permits -= 1
            self.waiting -= 1

    def release(self, n=1):
        with self.cond:
            self.permits += n
            self.cond.notify_all()

    def wait_waiting(self, n, timeout=20):
        with self.cond:
            if not self.cond.wait_for(lambda: self.waiting >= n, timeout):
                raise AssertionError(f"{self.waiting} requests waiting, not {n}")


class Script:
    """What a route answers: status, body, headers, a wait before the head,
    a body that drips, a gate."""

    def __init__(self, body=b"", status=200, headers=(), content_type="application/json", delay=0.0,
                 drip=None, gate=None, length=True, announce=None, stop_after=None):
        self.body = body.encode() if isinstance(body, str) else body
        self.status = status
        self.headers = list(headers)
        self.content_type = content_type
        self.delay = delay
        self.drip = drip  # (piece bytes, seconds between pieces)
        self.gate = gate
        self.length = length
        self.announce = announce  # a Content-Length other than the body's
        self.stop_after = stop_after  # bytes sent before the connection is dropped


def ranged(data, content_type="audio/mpeg", **kw):
    """A download that serves data whole, or a single "bytes=a-b" / "bytes=a-"
    range of it as 206 with Content-Range and Accept-Ranges."""
    def serve(hit):
        value = hit.header("Range")
        m = re.fullmatch(r"bytes=(\d*)-(\d*)", value or "")
        if not m or not m.group(1):
            return Script(data, headers=[("Accept-Ranges", "bytes")], content_type=content_type, **kw)
        first = int(m.group(1))
        last = min(int(m.group(2)) if m.group(2) else len(data) - 1, len(data) - 1)
        if first >= len(data):
            return Script(b"", 416, headers=[("Content-Range", f"bytes */{len(data)}")], content_type="text/plain")
        return Script(data[first:last + 1], 206, content_type=content_type, headers=[
            ("Accept-Ranges", "bytes"), ("Content-Range", f"bytes {first}-{last}/{len(data)}")], **kw)
    return serve


class Upstream:
    """An HTTPS server on 127.0.0.1 that answers each path by its script and
    logs every request. Unscripted paths answer 404."""

    def __init__(self, folder):
        self.ca, cert, key = make_ca_and_certificate(folder)
        self.lock = threading.Condition()
        self.scripts = {}
        self.log = []
        self.connections = 0
        fake = self
        ids = itertools.count(1)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                self.conn_id = next(ids)
                with fake.lock:
                    fake.connections += 1

            def handle_one_request(self):
                try:
                    super().handle_one_request()
                except (ConnectionError, ssl.SSLError, TimeoutError):
                    self.close_connection = True

            def __getattr__(self, name):
                if name.startswith("do_"):
                    return self.serve
                raise AttributeError(name)

            def serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                hit = Hit(self.command, self.path, list(self.headers.items()), self.conn_id, body)
                path = hit.path
                with fake.lock:
                    fake.log.append(hit)
                    fake.lock.notify_all()
                    script = fake.scripts.get(path)
                if callable(script):
                    script = script(hit)
                if script is None:
                    script = Script(b"", 404, content_type="text/plain")
                if script.gate:
                    script.gate.enter()
                if script.delay:
                    time.sleep(script.delay)
                self.send_response(script.status)
                self.send_header("Content-Type", script.content_type)
                if script.length:
                    self.send_header("Content-Length", str(script.announce if script.announce is not None
                                                           else len(script.body)))
                else:
                    self.close_connection = True
                for k, v in script.headers:
                    self.send_header(k, v)
                self.end_headers()
                if self.command == "HEAD":
                    return
                body = script.body if script.stop_after is None else script.body[:script.stop_after]
                if script.drip:
                    size, pause = script.drip
                    for i in range(0, len(body), size):
                        self.wfile.write(body[i:i + size])
                        self.wfile.flush()
                        time.sleep(pause)
                else:
                    self.wfile.write(body)
                if script.stop_after is not None or script.announce is not None:
                    self.wfile.flush()
                    self.close_connection = True

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def finish_request(self, request, client_address):
                # Head and body leave in separate writes; without this the
                # second waits for the peer's delayed acknowledgement.
                request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                # The handshake runs on the request's own thread.
                try:
                    request = context.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError):
                    return
                super().finish_request(request, client_address)

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.base = f"https://127.0.0.1:{self.port}"
        # The same scripts on a second port: another origin of the same host.
        self.alt = Server(("127.0.0.1", 0), Handler)
        self.alt_base = f"https://127.0.0.1:{self.alt.server_address[1]}"
        for server in (self.httpd, self.alt):
            threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()

    def env(self):
        """The settings that point the client's test variant at this fake."""
        return {
            "VL_SETTING_DEEZER_API": self.base + "/dz",
            "VL_SETTING_ITUNES_SEARCH": self.base + "/it/search",
            "VL_SETTING_YANDEX_MUSIC_API": self.base + "/ym",
            "VL_SETTING_YANDEX_MUSIC_SITE": self.base + "/yms",
            "VL_SETTING_YANDEX_IMAGE_HOSTS": "img1.test img2.test",
            "VL_SETTING_ARCHIVE_BASE": self.base + "/ia",
            "VL_SETTING_YOUTUBE_BASE": self.base + "/yt",
            "VL_SETTING_YOUTUBE_MUSIC_BASE": self.base + "/ytm",
            "VL_SETTING_SPOTIFY_API": self.base + "/sp",
            "VL_SETTING_SOUNDCLOUD_API": self.base + "/sc",
            "VL_SETTING_OUTBOUND_CA_FILE": self.ca,
        }

    def script(self, path, body=b"", **kw):
        """Scripts a path; body may be a Script, a function of the Hit giving
        one, or the body of a 200 answer."""
        with self.lock:
            self.scripts[path] = body if isinstance(body, Script) or callable(body) else Script(body, **kw)

    def redirects(self, path, hops, final):
        """path answers 302 to path/1, ... path/hops, and that one to final."""
        steps = [path] + [f"{path}/{i}" for i in range(1, hops)] + [final]
        for here, there in zip(steps, steps[1:]):
            self.script(here, Script(status=302, headers=[("Location", there)], content_type="text/plain"))

    def hits(self, prefix=""):
        with self.lock:
            return [h for h in self.log if h.path.startswith(prefix)]

    def wait_hits(self, n, prefix="", timeout=20):
        with self.lock:
            if not self.lock.wait_for(lambda: len([h for h in self.log if h.path.startswith(prefix)]) >= n, timeout):
                raise AssertionError(f"upstream saw {self.log}, not {n} requests under {prefix!r}")
            return [h for h in self.log if h.path.startswith(prefix)]

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.log.clear()

    def close(self):
        for server in (self.httpd, self.alt):
            server.shutdown()
            server.server_close()


class ForwardProxy:
    """A logging HTTP proxy that tunnels CONNECT requests to any port of
    127.0.0.1 and refuses everything else with 403."""

    def __init__(self):
        self.lock = threading.Condition()
        self.seen = []  # request lines, in order
        proxy = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                sock = self.request
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = sock.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                line = head.split(b"\r\n", 1)[0].decode("latin-1")
                with proxy.lock:
                    proxy.seen.append(line)
                    proxy.lock.notify_all()
                parts = line.split(" ")
                if len(parts) != 3 or parts[0] != "CONNECT" or not parts[1].startswith("127.0.0.1:"):
                    sock.sendall(b"HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n")
                    return
                try:
                    upstream = socket.create_connection(("127.0.0.1", int(parts[1].split(":")[1])), timeout=10)
                except OSError:
                    sock.sendall(b"HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n")
                    return
                sock.sendall(b"HTTP/1.1 200 Connection Established\r\n\r\n")
                rest = head.split(b"\r\n\r\n", 1)[1]
                if rest:
                    upstream.sendall(rest)
                with upstream:
                    pair = {sock: upstream, upstream: sock}
                    while True:
                        ready, _, _ = select.select(list(pair), [], [], 60)
                        if not ready:
                            return
                        for s in ready:
                            try:
                                data = s.recv(65536)
                            except OSError:
                                return
                            if not data:
                                return
                            pair[s].sendall(data)

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()

    def lines(self):
        with self.lock:
            return list(self.seen)

    def reset(self):
        with self.lock:
            self.seen.clear()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # [(name, value)] as sent
        self.body = body

    def header(self, name):
        return header_of(self.headers, name)

    def __repr__(self):
        return f"Reply({self.status}, {self.body[:200]!r})"


def call(base, target, method="GET", headers=None, body=None, timeout=30):
    """One request to the catalogue server; target is appended to the base's
    path as it is (no encoding)."""
    split = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(split.hostname, split.port, timeout=timeout)
    try:
        conn.putrequest(method, split.path + target, skip_host=False, skip_accept_encoding=True)
        for k, v in (headers or []):
            conn.putheader(k, v)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        r = conn.getresponse()
        data = r.read()
        return Reply(r.status, r.getheaders(), data)
    finally:
        conn.close()


def raw(port, request, timeout=10):
    """Sends request bytes as they are and gives back the whole answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        out = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return out
            out += chunk
            if b"\r\n\r\n" in out:
                head, _, body = out.partition(b"\r\n\r\n")
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"content-length:") and len(body) >= int(line.split(b":")[1]):
                        return out


class SilentServer:
    """A service that accepts connections and never answers: it reads what
    comes and notes when the client closes its end."""

    def __init__(self):
        self.lock = threading.Condition()
        self.opened = 0
        self.closed = 0
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.base = f"https://127.0.0.1:{self.port}"
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.opened += 1
                self.lock.notify_all()
            threading.Thread(target=self._hold, args=(conn,), daemon=True).start()

    def _hold(self, conn):
        with conn:
            try:
                while conn.recv(65536):
                    pass
            except OSError:
                pass
        with self.lock:
            self.closed += 1
            self.lock.notify_all()

    def wait(self, what, condition, timeout=20):
        with self.lock:
            if not self.lock.wait_for(lambda: condition(self.opened, self.closed), timeout):
                raise AssertionError(f"{what}: {self.opened} opened, {self.closed} closed")

    def close(self):
        self.sock.close()
