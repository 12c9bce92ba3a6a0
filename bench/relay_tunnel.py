#!/usr/bin/python3
"""The streaming transport's relay proxy.

Opening and closing, in the real client: CONNECT to 200 over many tunnels,
the client's resident memory with 64 idle tunnels, and how long a new
music_transport takes to close 64 open tunnels. The client runs under its own
X server with the desktop tests' probe page; the relay is the tests' fake relay
(Python, TLS with a throw-away CA), so these figures include its share.

Throughput (vl_relay_bench, C++): a source and a sink joined through the
proxy's own code and a benchmark relay (TLS 1.3, WebSocket), beside the
like-for-like tunnel (the same exchange with the same relay, written plainly
with Beast, no proxy logic) and a plain loopback forwarder, in turns whose
order rotates; MB/s each way with 1 and 8 connections, ours/plain and
ours/like. The machine's AES-GCM speed (openssl speed, 16 KiB
blocks) and the load average are printed beside them. 1 GiB each way: a
quarter of that took about 0.2 s a turn, too short to rise above the noise of
a shared machine.

  bench/relay_tunnel.py [--build DIR] [--part all|opening|throughput] [--tunnels 500] [--mib 1024] [--rounds 3]

The last line is the figures as JSON, for bench/before_after.py.
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import types
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "desktop"))
import benchlib  # noqa: E402


def aes_gcm_bytes_per_second(cipher):
    """openssl speed on one core, 16 KiB blocks."""
    out = subprocess.run(["openssl", "speed", "-evp", cipher, "-bytes", "16384", "-seconds", "2", "-mr"],
                         capture_output=True, text=True, check=True).stdout
    return float([line for line in out.splitlines() if line.startswith("+F:")][-1].split(":")[-1])


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def throughput(args):
    from certs import CertAuthority  # noqa: E402

    folder = Path(tempfile.mkdtemp(prefix="vl-relay-throughput-"))
    ca = CertAuthority(folder / "ca")
    cert, key = ca.leaf("relay", ["localhost"])
    figures = {"aes_128_gcm_MB_s": round(aes_gcm_bytes_per_second("aes-128-gcm") / 1e6),
               "aes_256_gcm_MB_s": round(aes_gcm_bytes_per_second("aes-256-gcm") / 1e6),
               "load_before": load_average()}
    program = Path(os.environ.get("VL_BUILD_DIR", HERE.parent / "build")) / "bench" / "vl_relay_bench"
    run = subprocess.run([str(program), "--cert", cert, "--key", key, "--ca", ca.cert, "--mib", str(args.mib),
                          "--rounds", str(args.rounds)], capture_output=True, text=True, check=True)
    figures["load_after"] = load_average()
    summary = json.loads(run.stdout.strip().splitlines()[-1])
    del summary["summary"]
    summary["bench_load_before"] = summary.pop("load_before")
    summary["bench_load_after"] = summary.pop("load_after")
    figures.update(summary)
    print(f"AES-GCM on one core, 16 KiB blocks: 128-bit {figures['aes_128_gcm_MB_s']} MB/s, "
          f"256-bit {figures['aes_256_gcm_MB_s']} MB/s")
    for direction in ("up", "down"):
        for conns in (1, 8):
            k = f"_{direction}_{conns}"
            print(f"{direction:>4}, {conns} connection(s), {args.mib} MiB: ours {figures['ours' + k]} MB/s, "
                  f"like-for-like {figures['like' + k]} MB/s, plain forwarder {figures['plain' + k]} MB/s; "
                  f"ours/plain {figures['ours_vs_plain' + k]}, ours/like {figures['ours_vs_like' + k]}")
    print(f"load average {figures['load_before']} before, {figures['bench_load_before']} / "
          f"{figures['bench_load_after']} around the turns, {figures['load_after']} after")
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=None)
    parser.add_argument("--part", choices=["all", "opening", "throughput"], default="all")
    parser.add_argument("--tunnels", type=int, default=500)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if args.build:
        os.environ["VL_BUILD_DIR"] = str(Path(args.build).resolve())
    figures = {"nproc": os.cpu_count()}
    if args.part in ("all", "throughput"):
        figures.update(throughput(args))
    if args.part in ("all", "opening"):
        figures.update(opening(args))
    print(json.dumps(figures))


def opening(args):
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
    return figures


if __name__ == "__main__":
    main()
