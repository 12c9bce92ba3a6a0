"""A fake of the service's relay: TLS and RFC 6455 by hand (no WebSocket
library), so every byte the client sends can be seen. It logs the raw opening
head and every frame, joins each tunnel's host to a loopback server through a
table, and misbehaves per host on request. Also: small loopback servers to join
tunnels to (echo, sink)."""
import asyncio
import base64
import hashlib
import os
import ssl
import struct
import threading
import time
import urllib.parse

from conftest import wait_on

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

# Modes per tunnel host:
#   ok                    answers 101 and joins the host
#   reject401             answers 401
#   hang-before-101       reads the request, never answers
#   bad-accept            101 with a wrong Sec-WebSocket-Accept
#   subprotocol           101 naming a subprotocol
#   ping:<hex>            after 101 sends a ping with that payload, then as ok
#   text | close          after 101 sends a text message | a close, then only reads
#   empty-binary          after 101 sends an empty binary message, then as ok
#   fragmented            as ok, every answer split into three frames
#   masked-server-frame   after 101 sends a masked binary frame, then only reads


def frame(opcode, payload=b"", fin=True, mask=None):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    m = 0x80 if mask else 0
    if n < 126:
        head += bytes([m | n])
    elif n <= 0xFFFF:
        head += bytes([m | 126]) + struct.pack("!H", n)
    else:
        head += bytes([m | 127]) + struct.pack("!Q", n)
    if mask:
        head += mask
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return head + payload


async def read_frame(reader):
    b0, b1 = await reader.readexactly(2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", await reader.readexactly(2))[0]
    elif n == 127:
        n = struct.unpack("!Q", await reader.readexactly(8))[0]
    mask = await reader.readexactly(4) if b1 & 0x80 else None
    payload = await reader.readexactly(n)
    if mask:
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return {"fin": bool(b0 & 0x80), "opcode": b0 & 0x0F, "mask": bool(b1 & 0x80), "length": n}, payload


class Loop:
    """An asyncio loop on a thread of its own."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()

    def run(self, coro, timeout=30):
        return asyncio.run_coroutine_threadsafe(coro, self.loop).result(timeout)

    def stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(timeout=10)


class FakeRelay:
    def __init__(self, cert, key, host="127.0.0.1", port=0, loop=None):
        self.own_loop = loop is None
        self.loop = loop or Loop()
        self.host = host
        self.modes = {}  # tunnel host -> mode
        self.joins = {}  # tunnel host -> (ip, port); unlisted hosts go nowhere (their bytes are dropped)
        self.records = []
        self.cond = threading.Condition()
        self.next_conn = 0
        self.set_certificate(cert, key)
        self.server = None
        self.port = port
        self.loop.run(self._listen())

    def set_certificate(self, cert, key):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.tls = ctx

    async def _listen(self):
        self.server = await asyncio.start_server(self._serve, self.host, self.port, reuse_address=True, backlog=256)
        self.port = self.server.sockets[0].getsockname()[1]

    async def _close(self):
        self.server.close()
        await self.server.wait_closed()

    def pause(self):
        """Stops listening (connections are refused) until resume()."""
        self.loop.run(self._close())

    def resume(self):
        self.loop.run(self._listen())

    def stop(self):
        self.loop.run(self._close())
        if self.own_loop:
            self.loop.stop()

    # Log -------------------------------------------------------------------

    def record(self, conn, event, **fields):
        with self.cond:
            self.records.append(dict(fields, conn=conn, event=event, t=time.monotonic()))
            self.cond.notify_all()

    def wait(self, predicate, timeout=20.0, what="relay log"):
        return wait_on(self.cond, lambda: predicate(self.records), timeout, what)

    def of(self, conn):
        with self.cond:
            return [r for r in self.records if r["conn"] == conn]

    def opened_for(self, host):
        """Connection numbers whose opening request named host."""
        with self.cond:
            return [r["conn"] for r in self.records if r["event"] == "head" and r["host"] == host]

    # One connection ------------------------------------------------------------

    async def _serve(self, reader, writer):
        with self.cond:
            self.next_conn += 1
            conn = self.next_conn
        self.record(conn, "accept")
        target = None
        try:
            await writer.start_tls(self.tls)
            head = await reader.readuntil(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            method, path, _ = (lines[0].split(" ") + ["", "", ""])[:3]
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
            host = query.get("host", [""])[0]
            headers = [tuple(p.strip() for p in line.split(":", 1)) for line in lines[1:] if ":" in line]
            self.record(conn, "head", raw=head.decode("latin-1"), host=host, path=path, headers=headers)
            mode = self.modes.get(host, "ok")
            key = dict((k.lower(), v) for k, v in headers).get("sec-websocket-key", "").encode()
            accept = base64.b64encode(hashlib.sha1(key + GUID).digest()).decode()
            if mode == "reject401":
                writer.write(b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n")
                await writer.drain()
                return await self._until_end(conn, reader)
            if mode == "hang-before-101":
                return await self._until_end(conn, reader)
            extra = ""
            if mode == "bad-accept":
                accept = base64.b64encode(hashlib.sha1(b"wrong" + GUID).digest()).decode()
            if mode == "subprotocol":
                extra = "Sec-WebSocket-Protocol: chat\r\n"
            writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          f"Sec-WebSocket-Accept: {accept}\r\n{extra}\r\n").encode())
            await writer.drain()
            if mode in ("bad-accept", "subprotocol"):
                return await self._until_end(conn, reader)
            if mode.startswith("ping:"):
                writer.write(frame(0x9, bytes.fromhex(mode[5:])))
                self.record(conn, "sent", opcode=0x9)
            elif mode == "text":
                writer.write(frame(0x1, b"hello"))
            elif mode == "close":
                writer.write(frame(0x8, struct.pack("!H", 1000)))
            elif mode == "empty-binary":
                writer.write(frame(0x2, b""))
            elif mode == "masked-server-frame":
                writer.write(frame(0x2, b"masked", mask=b"\x01\x02\x03\x04"))
            await writer.drain()
            if mode in ("text", "close", "masked-server-frame"):
                return await self._until_end(conn, reader)
            if host in self.joins:
                t_reader, target = await asyncio.open_connection(*self.joins[host])
                asyncio.ensure_future(self._downstream(conn, t_reader, writer, mode == "fragmented"))
            await self._upstream(conn, reader, target)
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError, OSError, asyncio.LimitOverrunError):
            pass
        finally:
            self.record(conn, "end")
            for w in (writer, target):
                if w:
                    w.close()

    async def _until_end(self, conn, reader):
        # Frames the client might still send are logged; nothing else happens.
        try:
            while True:
                info, payload = await read_frame(reader)
                self.record(conn, "frame", digest=hashlib.sha256(payload).hexdigest()[:16], payload=payload[:64].hex(),
                            **info)
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError, OSError):
            return

    async def _upstream(self, conn, reader, target):
        while True:
            info, payload = await read_frame(reader)
            self.record(conn, "frame", digest=hashlib.sha256(payload).hexdigest()[:16], payload=payload[:64].hex(),
                        **info)
            if info["opcode"] == 0x2 and target:
                target.write(payload)
                await target.drain()

    async def _downstream(self, conn, t_reader, writer, fragmented):
        try:
            while True:
                data = await t_reader.read(65536)
                if not data:
                    break
                if fragmented and len(data) >= 3:
                    third = len(data) // 3
                    writer.write(frame(0x2, data[:third], fin=False) + frame(0x0, data[third:2 * third], fin=False)
                                 + frame(0x0, data[2 * third:]))
                else:
                    writer.write(frame(0x2, data))
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        writer.close()


class EchoServer:
    """Sends back what it gets; counts its connections."""

    def __init__(self, loop):
        self.loop = loop
        self.connections = 0
        loop.run(self._listen())

    async def _listen(self):
        self.server = await asyncio.start_server(self._serve, "127.0.0.1", 0)
        self.address = self.server.sockets[0].getsockname()[:2]

    async def _serve(self, reader, writer):
        self.connections += 1
        try:
            while data := await reader.read(65536):
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        writer.close()
