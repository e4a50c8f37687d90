#!/usr/bin/env python3
"""Draws msgboard's default background picture (414 x 400) as a 24-bit BMP.

A dark blue-to-teal gradient with a few soft light discs, dark enough for the
window's white text. Convert it with: cjpeg -quality 90 bg.bmp > bg.jpg
"""
import math
import struct
import sys

W, H = 414, 400
DISCS = [(330, 60, 90, 0.10), (60, 330, 120, 0.08), (250, 300, 60, 0.07), (380, 220, 45, 0.06)]


def pixel(x, y):
    t = y / (H - 1)
    r = 18 + 10 * t
    g = 42 + 60 * t
    b = 92 + 40 * t
    for cx, cy, radius, strength in DISCS:
        d = math.hypot(x - cx, y - cy) / radius
        if d < 1.0:
            glow = strength * (1.0 - d * d) ** 2
            r, g, b = r + (255 - r) * glow, g + (255 - g) * glow, b + (255 - b) * glow
    if y < 36:  # a slightly darker title row
        r, g, b = r * 0.8, g * 0.8, b * 0.8
    return int(r), int(g), int(b)


def main(path):
    row_size = (W * 3 + 3) & ~3
    image = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(W):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        image += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + image)


if __name__ == "__main__":
    main(sys.argv[1])
