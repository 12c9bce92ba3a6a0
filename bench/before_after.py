#!/usr/bin/env python3
"""One benchmark against two builds, run in turns so that a busy moment of a
shared machine falls on both: prints the median of every figure the benchmark
reports (its last line, "RESULT" and JSON) for each build, and their ratio.

  bench/before_after.py --before DIR --after DIR [--rounds 3] media|login|store|connections [-- ARGS]

DIR is a build folder (with bin/vellomar-server and bench/vs_store_bench);
ARGS go to the benchmark. A ratio is after/before: above 1 is more of the
figure (better for req/s and MB/s, worse for times).
"""
import argparse
import json
import os
import subprocess
import sys
from statistics import median

HERE = os.path.dirname(os.path.abspath(__file__))

BENCHES = {
    "media": lambda build: [sys.executable, os.path.join(HERE, "media_delivery.py"), "--build", build,
                            "--rounds", "1"],
    "login": lambda build: [sys.executable, os.path.join(HERE, "login_burst.py"), "--build", build],
    "store": lambda build: [os.path.join(build, "bench", "vs_store_bench")],
    "connections": lambda build: [sys.executable, os.path.join(HERE, "connection_flood.py"), "--build", build],
}


def run(command):
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    for line in reversed(out.splitlines()):
        if line.startswith("RESULT "):
            return json.loads(line[len("RESULT "):])
    sys.exit("no RESULT line from " + " ".join(command) + ":\n" + out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("bench", choices=sorted(BENCHES))
    ap.add_argument("args", nargs="*")
    args = ap.parse_args()
    results = {"before": [], "after": []}
    for i in range(args.rounds):
        order = ("before", "after") if i % 2 == 0 else ("after", "before")
        for which in order:
            build = os.path.abspath(getattr(args, which))
            results[which].append(run(BENCHES[args.bench](build) + args.args))
            print(f"round {i + 1} {which}: {json.dumps(results[which][-1])}", flush=True)
    print(f"\n{args.bench}: medians of {args.rounds} rounds")
    print(f"{'figure':<26} {'before':>12} {'after':>12} {'after/before':>13}")
    for key in results["after"][0]:
        b = median(r[key] for r in results["before"] if key in r) if all(key in r for r in results["before"]) else None
        a = median(r[key] for r in results["after"])
        ratio = f"{a / b:13.2f}" if b else f"{'-':>13}"
        print(f"{key:<26} {b if b is not None else float('nan'):12.3f} {a:12.3f} {ratio}")


if __name__ == "__main__":
    sys.exit(main())
