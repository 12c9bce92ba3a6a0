"""Presence over a fake chat-app socket in the client's runtime folder."""
import json
import os
import socket
import struct
import threading
import time

from conftest import accept_each

APP_ID = "1234567890123456789"
SITE = "https://vellomar.app"


class Peer:
    """Accepts on discord-ipc-N, records every frame, answers each with one frame (or never)."""

    def __init__(self, path, answer=True):
        self.frames = []
        self.closed = threading.Event()
        self.answer = answer
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(str(path))
        self.sock.listen(4)
        accept_each(self.sock, self.connection)

    def connection(self, conn):
        buf = b""
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                self.closed.set()
                conn.close()
                return
            buf += data
            while len(buf) >= 8:
                op, n = struct.unpack("<II", buf[:8])
                if len(buf) < 8 + n:
                    break
                self.frames.append((op, buf[8:8 + n]))
                buf = buf[8 + n:]
                if self.answer:
                    reply = b'{"cmd":"DISPATCH","evt":"READY"}'
                    try:
                        conn.sendall(struct.pack("<II", 1, len(reply)) + reply)
                    except OSError:
                        pass  # the client may close right after its last frame


def compact(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def presence(h, **kw):
    args = {"enabled": True, "title": "T", "artist": "A", "art": "https://img/c.jpg", "playing": True,
            "showArt": True, "showTime": False, "elapsed": 0, "duration": 0}
    args.update(kw)
    r = h.invoke("discord_presence", args)
    assert r["ok"], r
    return r["value"]


def test_frames_are_exact(start_client):
    client = start_client(env={"VL_SETTING_DISCORD_APP_ID": APP_ID})
    client.wait_ready()
    h = client.harness
    peer = Peer(client.runtime / "discord-ipc-1")  # name 0 is missing: skipped at once
    pid = client.proc.pid

    assert presence(h) is True
    hello = b'{"client_id":"1234567890123456789","v":1}'
    assert peer.frames[0] == (0, hello) and len(hello) == 41
    activity = {"assets": {"large_image": "https://img/c.jpg", "large_text": "Vellomar", "large_url": SITE},
                "buttons": [{"label": "Открыть Vellomar", "url": SITE}], "details": "T", "details_url": SITE,
                "name": "Vellomar", "state": "A", "state_url": SITE, "type": 2}
    assert peer.frames[1] == (1, compact({"args": {"activity": activity, "pid": pid}, "cmd": "SET_ACTIVITY",
                                          "nonce": f"vl-{pid}"}))
    assert presence(h, title="") is True
    assert peer.frames[2] == (1, compact({"args": {"activity": None, "pid": pid}, "cmd": "SET_ACTIVITY",
                                          "nonce": f"vl-{pid}"}))
    assert presence(h, enabled=False) is False
    assert peer.frames[3] == (1, f'{{"args":{{"activity":null,"pid":{pid}}},"cmd":"SET_ACTIVITY","nonce":"clear"}}'.encode())
    assert peer.closed.wait(5)
    assert len(peer.frames) == 4
    assert presence(h, enabled=False) is False  # nothing open: nothing written
    assert len(peer.frames) == 4


def test_silent_peer_does_not_hold_the_client(start_client):
    client = start_client()
    client.wait_ready()
    Peer(client.runtime / "discord-ipc-0", answer=False)
    began = time.monotonic()
    assert presence(client.harness) is False
    assert time.monotonic() - began < 5
    # The window still answers at once afterwards.
    assert client.harness.invoke("focus_window")["ok"]


def test_sandboxed_chat_apps_are_found_in_a_fixed_order(start_client):
    """Flatpak and Snap builds of the chat app serve their socket from a folder of their own
    under the runtime folder; each place is found, and the earlier place wins a tie."""
    client = start_client()
    client.wait_ready()
    h = client.harness
    places = ["app/com.discordapp.Discord", "app/com.discordapp.DiscordCanary", "snap.discord",
              "snap.discord-canary"]
    for place in places:
        (client.runtime / place).mkdir(parents=True)

    def connected(peers):
        """Which of the peers (place -> Peer) the client handed its handshake to."""
        assert presence(h) is True
        assert presence(h, enabled=False) is False
        chosen = [place for place, peer in peers.items() if peer.frames]
        for peer in peers.values():
            peer.sock.close()
        for place in peers:
            os.unlink(client.runtime_link / place / "discord-ipc-0")
        return chosen

    def peers(*where):
        return {place: Peer(client.runtime_link / place / "discord-ipc-0") for place in where}

    for place in places:
        assert connected(peers(place)) == [place]
    # Ties go by the fixed order: the runtime folder itself, then the sandbox folders as listed.
    assert connected(peers(".", *places)) == ["."]
    for i in range(len(places) - 1):
        assert connected(peers(*places[i:])) == [places[i]]
    # A lower socket number anywhere comes before a higher one in the runtime folder.
    low = Peer(client.runtime_link / "snap.discord-canary" / "discord-ipc-0")
    high = Peer(client.runtime_link / "discord-ipc-3")
    assert presence(h) is True
    assert low.frames and not high.frames
    assert presence(h, enabled=False) is False
