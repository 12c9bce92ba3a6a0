#!/usr/bin/python3
"""Media delivery of vellomar-server against nginx, in one run on loopback.

Both servers get the same files (small covers and 10-50 MiB audio) at the same
addresses, and the load generator sends both the same seeded request sequence:
whole covers, random single ranges inside the audio, and whole audio files.
Prints requests/s and MB/s of each server and their ratio per workload; the
last line is the figures as JSON, for bench/before_after.py.

    bench/media_delivery.py [--build build] [--seconds 5] [--connections 16] [--rounds 3] [--server-cpus 4,5]

With --server-cpus both servers run on those processors (nginx with one
worker each) and the load generator on the others this process may use.
"""
import argparse
import hashlib
import json
import os
import shutil
import sys
import tempfile
from statistics import median

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

AUDIO_MIB = (10, 25, 50)
COVERS = 40


def track_id(name):
    return "vl:" + hashlib.sha256(name.encode()).hexdigest()[:24]


def make_files(root):
    catalog = os.path.join(root, "catalog")
    www = os.path.join(root, "www")
    os.makedirs(catalog)
    rnd = open("/dev/urandom", "rb")
    entries = []  # (path, size, kind of workload)
    for i in range(COVERS):
        name = f"Cover Artist - Song {i:02d}"
        with open(os.path.join(catalog, name + ".mp3"), "wb") as f:
            f.write(b"ID3" + rnd.read(4093))
        size = 8192 + (i * 1453) % 57344
        with open(os.path.join(catalog, name + ".jpg"), "wb") as f:
            f.write(b"\xff\xd8\xff" + rnd.read(size - 3))
        entries.append((name + ".mp3", "cover", size, "covers"))
    for mib in AUDIO_MIB:
        name = f"Long Artist - Track {mib} MiB"
        size = mib << 20
        with open(os.path.join(catalog, name + ".mp3"), "wb") as f:
            for _ in range(mib):
                f.write(rnd.read(1 << 20))
        entries.append((name + ".mp3", "audio", size, "ranges"))
        entries.append((name + ".mp3", "audio", size, "whole"))
    # nginx serves the very same files (hard links) under the same addresses.
    for audio, kind, _, _ in entries:
        d = os.path.join(www, "media", "tracks", track_id(audio))
        os.makedirs(d, exist_ok=True)
        src = os.path.join(catalog, audio if kind == "audio" else audio[:-4] + ".jpg")
        dst = os.path.join(d, kind)
        if not os.path.exists(dst):
            os.link(src, dst)
    for dirpath, dirnames, filenames in os.walk(root):
        os.chmod(dirpath, 0o755)
        for f in filenames:
            os.chmod(os.path.join(dirpath, f), 0o644)
    return catalog, www, entries


# Headers and types as the server gives them for catalogue files.
NGINX_LOCATIONS = """
    add_header Cache-Control "public, max-age=3600";
    add_header X-Content-Type-Options nosniff;
    location ~ /audio$ { default_type audio/mpeg; }
    location ~ /cover$ { default_type image/jpeg; }
"""


def run_load(port, seconds, connections, targets, cpus=None):
    fields = benchlib.run_load(port, seconds, connections, targets, cpus=cpus)
    return fields["rps"], fields["mbps"], int(fields["errors"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=benchlib.build_dir())
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--connections", type=int, default=16)
    ap.add_argument("--rounds", type=int, default=3,
                    help="alternating runs per server and workload; medians are printed")
    ap.add_argument("--server-cpus", default=None, help="processors of both servers, as 4,5 (default: unpinned)")
    args = ap.parse_args()
    server_cpus = client_cpus = None
    if args.server_cpus:
        server_cpus = {int(c) for c in args.server_cpus.split(",")}
        client_cpus = (os.sched_getaffinity(0) - server_cpus) or None
    os.environ["VL_BUILD_DIR"] = args.build
    server_bin = os.path.join(args.build, "bin", "vellomar-server")
    for p in (server_bin, os.path.join(args.build, "bench", "vl_loadgen")):
        if not os.path.exists(p):
            sys.exit(f"missing {p}: build first and run scripts/setup")

    root = tempfile.mkdtemp(prefix="vl-bench-media-")
    server = nginx = None
    try:
        catalog, www, entries = make_files(root)
        workloads = {}
        for audio, kind, size, workload in entries:
            path = f"/media/tracks/{track_id(audio)}/{kind}"
            workloads.setdefault(workload, []).append(f"{path} {size} {'range' if workload == 'ranges' else 'whole'}")
        targets = {}
        for name, lines in workloads.items():
            targets[name] = os.path.join(root, f"targets-{name}.txt")
            with open(targets[name], "w") as f:
                f.write("\n".join(lines) + "\n")

        server = benchlib.Server(server_bin, os.path.join(root, "data"), {"VELLOMAR_CATALOG": catalog}, cpus=server_cpus)
        nginx = benchlib.Nginx(www, cpus=server_cpus, locations=NGINX_LOCATIONS)

        # Warm the page cache and the catalogue scan for both.
        for name in targets:
            run_load(server.port, 0.5, 4, targets[name], client_cpus)
            run_load(nginx.port, 0.5, 4, targets[name], client_cpus)

        where = (f"servers on processors {sorted(server_cpus)}, load generator on {sorted(client_cpus or [])}"
                 if server_cpus else "unpinned")
        print(f"{where}; load average {os.getloadavg()[0]:.1f}")
        print(f"{'workload':<8} {'server req/s':>13} {'server MB/s':>12} {'nginx req/s':>12} {'nginx MB/s':>11} {'ratio':>6}")
        figures = {}
        for name in ("covers", "ranges", "whole"):
            server_runs, nginx_runs = [], []
            for _ in range(args.rounds):  # alternate, so a busy moment hits both
                server_runs.append(run_load(server.port, args.seconds, args.connections, targets[name], client_cpus))
                nginx_runs.append(run_load(nginx.port, args.seconds, args.connections, targets[name], client_cpus))
            s_rps, s_mbps = median([r[0] for r in server_runs]), median([r[1] for r in server_runs])
            n_rps, n_mbps = median([r[0] for r in nginx_runs]), median([r[1] for r in nginx_runs])
            s_err, n_err = sum(r[2] for r in server_runs), sum(r[2] for r in nginx_runs)
            ratio = s_rps / n_rps if n_rps else 0
            note = f"  errors: server {s_err}, nginx {n_err}" if s_err or n_err else ""
            print(f"{name:<8} {s_rps:>13.0f} {s_mbps:>12.1f} {n_rps:>12.0f} {n_mbps:>11.1f} {ratio:>6.2f}{note}")
            figures[f"{name}_rps"] = s_rps
            figures[f"{name}_mbps"] = s_mbps
            figures[f"{name}_vs_nginx"] = ratio
        print(f"load average after: {os.getloadavg()[0]:.1f}")
        print("RESULT " + json.dumps(figures))
    finally:
        if nginx:
            nginx.stop()
        if server:
            server.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
