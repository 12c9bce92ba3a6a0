"""A fake outside site over TLS: one server that answers for several host
names (routing by the Host header), with a certificate the test CA signs for
those names. It logs every request (host, path, headers)."""
import http.server
import socketserver
import ssl
import threading

from conftest import wait_on


class Hit:
    def __init__(self, host, path, headers):
        self.host = host
        self.path = path
        self.headers = headers

    def __repr__(self):
        return f"Hit({self.host}{self.path})"


class FakeSite:
    """pages(host, path, headers) answers (status, content type, body, extra
    headers) or None for a 404."""

    def __init__(self, cert, key, pages, address=("127.0.0.1", 0)):
        self.pages = pages
        self.log = []
        self.cond = threading.Condition()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                host = (self.headers.get("Host") or "").split(":")[0]
                with site.cond:
                    site.log.append(Hit(host, self.path, list(self.headers.items())))
                    site.cond.notify_all()
                answer = site.pages(host, self.path, self.headers)
                status, ctype, body, extra = answer if answer else (404, "text/plain", b"not here", [])
                body = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in extra:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.server = Server(address, Handler, bind_and_activate=False)
        self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True, do_handshake_on_connect=False)
        self.server.server_bind()
        self.server.server_activate()
        self.address = self.server.server_address[:2]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def hits(self, host=None):
        with self.cond:
            return [h for h in self.log if host is None or h.host == host]

    def wait(self, predicate, timeout=20.0, what="site log"):
        return wait_on(self.cond, lambda: predicate(self.log), timeout, what)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
