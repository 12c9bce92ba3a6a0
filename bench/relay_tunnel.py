#!/usr/bin/python3
"""The streaming transport's relay proxy in the real client: CONNECT to 200
over many tunnels, the client's resident memory with 64 idle tunnels, and how
long a new music_transport takes to close 64 open tunnels. The client runs
under its own X server with the desktop tests' probe page; the relay is the
tests' fake relay (Python, TLS with a throw-away CA), so these figures include
its share. Throughput through a C++ relay is not measured here.

  bench/relay_tunnel.py [--build DIR] [--tunnels 500]

The last line is the figures as JSON, for bench/before_after.py.
"""
import argparse
import json
import os
import socket
import sys
import tempfile
import time
import types
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "desktop"))
import benchlib  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=None)
    parser.add_argument("--tunnels", type=int, default=500)
    args = parser.parse_args()
    if args.build:
        os.environ["VL_BUILD_DIR"] = str(Path(args.build).resolve())

    import conftest  # noqa: E402  (reads VL_BUILD_DIR)
    from certs import CertAuthority  # noqa: E402
    from fake_relay import EchoServer, FakeRelay, Loop  # noqa: E402
    from relay_wire import ESTABLISHED, TOKEN, listening_ports, read_exactly, read_until_end  # noqa: E402

    folder = Path(tempfile.mkdtemp(prefix="vl-relay-bench-"))
    # The tests' X server and session bus, with their default screen.
    session_gen = conftest.desktop_session.__wrapped__(types.SimpleNamespace(module=None))
    session = next(session_gen)
    ca = CertAuthority(folder / "ca")
    loop = Loop()
    relay = FakeRelay(*ca.leaf("relay", ["localhost"]), loop=loop)
    echo = EchoServer(loop)
    relay.joins["www.deezer.com"] = echo.address
    client = conftest.Client(session, folder, env={
        "VL_SETTING_RELAY_ENDPOINT": f"wss://localhost:{relay.port}/music/player",
        "VL_SETTING_OUTBOUND_CA_FILE": ca.cert,
    })
    try:
        client.wait_ready()
        pid = client.proc.pid

        def transport():
            before = listening_ports(pid)
            result = client.harness.invoke("music_transport", {"session": TOKEN, "profile": "abc"})
            assert result["ok"], result
            return (listening_ports(pid) - before).pop()

        port = transport()
        head = b"CONNECT www.deezer.com:443 HTTP/1.1\r\nHost: www.deezer.com:443\r\n\r\n"

        def open_one():
            s = socket.create_connection(("127.0.0.1", port), timeout=20)
            start = time.perf_counter()
            s.sendall(head)
            assert read_exactly(s, len(ESTABLISHED)) == ESTABLISHED
            return s, (time.perf_counter() - start) * 1000

        times = []
        for _ in range(args.tunnels):
            s, ms = open_one()
            times.append(ms)
            s.close()

        rss_before = benchlib.resident_mib(pid)
        held = [open_one()[0] for _ in range(64)]
        rss_held = benchlib.resident_mib(pid)

        start = time.perf_counter()
        transport()
        for s in held:
            assert read_until_end(s, 10)[1]
        abort_ms = (time.perf_counter() - start) * 1000
        for s in held:
            s.close()
    finally:
        client.stop()
        relay.stop()
        loop.stop()
        for _ in session_gen:
            pass

    figures = {
        "nproc": os.cpu_count(),
        "connect_p50_ms": round(benchlib.percentile(times, 50), 2),
        "connect_p99_ms": round(benchlib.percentile(times, 99), 2),
        "rss_mib_idle": round(rss_before, 1),
        "rss_mib_64_tunnels": round(rss_held, 1),
        "abort_64_ms": round(abort_ms, 1),
    }
    print(f"CONNECT to 200 over {args.tunnels} tunnels: p50 {figures['connect_p50_ms']} ms, "
          f"p99 {figures['connect_p99_ms']} ms")
    print(f"client resident memory: {figures['rss_mib_idle']} MiB, with 64 idle tunnels "
          f"{figures['rss_mib_64_tunnels']} MiB")
    print(f"a new music_transport closes 64 tunnels in {figures['abort_64_ms']} ms (music_transport call included)")
    print(json.dumps(figures))


if __name__ == "__main__":
    main()
