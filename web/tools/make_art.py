#!/usr/bin/env python3
"""Draws the built-in pictures under public/art: soft two-colour fields with a
few rings, seeded by the picture's name so every run gives the same files."""
import math
import random
import struct
import zlib
from pathlib import Path

out = Path(__file__).resolve().parent.parent / "public" / "art"


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def picture(name, width, height):
    rnd = random.Random(name)
    hue = rnd.random()
    a = [int(255 * (0.5 + 0.5 * math.cos(2 * math.pi * (hue + k / 3)))) for k in range(3)]
    b = [int(40 + 60 * rnd.random()) for _ in range(3)]
    cx, cy = rnd.uniform(0.2, 0.8) * width, rnd.uniform(0.2, 0.8) * height
    rings = rnd.uniform(10, 22)
    def pixel(x, y):
        d = math.hypot(x - cx, y - cy) / max(width, height)
        t = max(0.0, 1.0 - d * 1.6)
        ring = 0.08 * (1 + math.sin(d * rings * math.pi))
        mix = min(1.0, t * 0.9 + ring)
        return bytes(int(b[k] * (1 - mix) + a[k] * mix * 0.85) for k in range(3))
    png(out / f"{name}.png", width, height, pixel)


out.mkdir(parents=True, exist_ok=True)
for i in range(30):
    picture(f"a{i}", 160, 160)
for i in range(9):
    picture(f"r{i}", 160, 160)
for i, w in enumerate((272, 256, 208)):
    picture(f"m{i}", w, 168)
picture("winter", 480, 300)
