"""Runs the scripted upstream of the catalogue server's tests for another
harness (the interface's browser tests): the JSON file names path → body of a
200 JSON answer. Prints one JSON line {"env"} with the settings that point the
client's test variant at it, and serves until standard input ends.

    serve_upstream.py --folder DIR --scripts FILE"""
import argparse
import json
import sys

from fakes import Upstream


def main():
    parser = argparse.ArgumentParser(description="Scripted upstream of the catalogue server.")
    parser.add_argument("--folder", required=True, help="folder for the throw-away certificates")
    parser.add_argument("--scripts", required=True, help="JSON file of path → answer body")
    options = parser.parse_args()
    fake = Upstream(options.folder)
    with open(options.scripts, encoding="utf-8") as f:
        for path, body in json.load(f).items():
            fake.script(path, body if isinstance(body, str) else json.dumps(body))
    print(json.dumps({"env": fake.env()}), flush=True)
    sys.stdin.read()
    fake.close()


if __name__ == "__main__":
    main()
