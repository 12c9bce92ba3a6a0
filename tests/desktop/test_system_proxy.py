"""The proxy setting "system" follows the desktop: its proxy settings (GNOME's, through
GIO's resolver) and, where it has none, the proxy environment variables."""
import json
import select
import socket
import subprocess
import threading

from conftest import accept_each
from test_update import UpdateHost, answer


class TunnelProxy:
    """An HTTP proxy on 127.0.0.1 that records the target of every CONNECT and tunnels it."""

    def __init__(self):
        self.targets = []
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        accept_each(self.sock, self.tunnel)

    def tunnel(self, conn):
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(4096)
            if not data:
                conn.close()
                return
            head += data
        method, target = head.split(b" ", 2)[:2]
        self.targets.append(target.decode())
        if method != b"CONNECT":
            conn.sendall(b"HTTP/1.1 405 Only CONNECT\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            conn.close()
            return
        host, port = target.decode().rsplit(":", 1)
        upstream = socket.create_connection((host, int(port)))
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        ends = [conn, upstream]
        while True:
            ready, _, _ = select.select(ends, [], [], 60)
            if not ready:
                break
            for end in ready:
                data = end.recv(65536)
                if not data:
                    conn.close()
                    upstream.close()
                    return
                (upstream if end is conn else conn).sendall(data)
        conn.close()
        upstream.close()


def test_system_proxy_follows_the_desktop_settings_and_the_environment(start_client, tmp_path):
    host = UpdateHost(tmp_path / "host")
    host.routes["/latest.json"] = (200, json.dumps({"version": "0.3.3"}).encode(), 0)
    proxy = TunnelProxy()
    target = f"{host.ip}:443"
    latest = {"current": "0.3.3", "latest": "0.3.3", "available": False, "url": "", "notes": ""}

    # A GNOME desktop whose proxy is set only in its settings (a keyfile, as the
    # settings daemon of a test session is not shared); loopback 127.0.0.1 stays direct.
    config = tmp_path / "config"
    desktop = {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": str(config)}
    for schema, key, value in [
        ("org.gnome.system.proxy", "mode", "manual"),
        ("org.gnome.system.proxy", "ignore-hosts", "['127.0.0.1', 'localhost', '::1']"),
        ("org.gnome.system.proxy.https", "host", "127.0.0.1"),
        ("org.gnome.system.proxy.https", "port", str(proxy.port)),
    ]:
        subprocess.run(["gsettings", "set", schema, key, value], env=dict(desktop, PATH="/usr/bin:/bin"),
                       check=True, capture_output=True)
    no_proxy_vars = {k: "" for k in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY")}
    client = start_client(env=dict(host.env(), **desktop, **no_proxy_vars))
    client.wait_ready()
    h = client.harness
    assert answer(h.invoke("proxy", {"address": "system"})) is None
    assert answer(h.invoke("check_update")) == latest
    assert proxy.targets == [target]
    # No proxy setting: direct, whatever the desktop says.
    assert answer(h.invoke("proxy", {"address": ""})) is None
    assert answer(h.invoke("check_update")) == latest
    assert proxy.targets == [target]

    # No desktop settings: the environment variables choose the proxy.
    env = dict(host.env(), https_proxy=f"http://127.0.0.1:{proxy.port}", no_proxy="127.0.0.1,localhost")
    client = start_client(env=env, home=tmp_path / "home-env")
    client.wait_ready()
    h = client.harness
    assert answer(h.invoke("proxy", {"address": "system"})) is None
    assert answer(h.invoke("check_update")) == latest
    assert proxy.targets == [target, target]
    host.close()
