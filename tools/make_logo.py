#!/usr/bin/env python3
"""Draws the maker's logo for the about box: a ring with a wave crossing it, 430 x 430 RGBA.

Usage: tools/make_logo.py resources/logo/Quenmoor_Logo.png
Only the standard library is used (zlib and struct write the PNG), so anyone can redraw it.
"""
import math
import os
import struct
import sys
import tempfile
import zlib

SIZE = 430
SAMPLES = 3  # per axis, for smooth edges


def coverage(x, y):
    """Colour (r, g, b) and alpha 0..1 of one sample point."""
    cx = cy = SIZE / 2.0
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    # The ring.
    if 150.0 <= r <= 185.0:
        t = (math.atan2(dy, dx) + math.pi) / (2.0 * math.pi)
        return (40 + int(60 * t), 170 + int(40 * t), 190 - int(50 * t)), 1.0
    # The wave inside it: a band around a sine of one and a half periods.
    if r < 150.0:
        wave = cy + 45.0 * math.sin((x - cx) / 300.0 * 3.0 * math.pi)
        if abs(y - wave) < 14.0:
            return (230, 190, 80), 1.0
        # The tail of the ring's "Q": a short bar leaving the ring to the lower right.
    if 140.0 <= r <= 215.0:
        ang = math.atan2(dy, dx)
        if abs(ang - math.pi / 4.0) < 0.09:
            return (40, 200, 170), 1.0
    return (0, 0, 0), 0.0


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type none
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0]
            alpha = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    (r, g, b), a = coverage(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    alpha += a
            n = SAMPLES * SAMPLES
            if alpha > 0.0:
                row += bytes([int(acc[0] / alpha), int(acc[1] / alpha), int(acc[2] / alpha), int(255 * alpha / n)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "resources/logo/Quenmoor_Logo.png"
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(render(), 9))
    png += chunk(b"IEND", b"")
    folder = os.path.dirname(os.path.abspath(target))
    os.makedirs(folder, exist_ok=True)
    # Written beside the target and moved over it, so a half-written logo never exists.
    fd, temp = tempfile.mkstemp(dir=folder, suffix=".png")
    with os.fdopen(fd, "wb") as f:
        f.write(png)
    os.replace(temp, target)


if __name__ == "__main__":
    main()
