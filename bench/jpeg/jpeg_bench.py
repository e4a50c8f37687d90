#!/usr/bin/python3
"""Times the screenshot conversion against cjpeg on the same 1920 x 1080 BMP.

  jpeg_bench.py JPEG_CONVERT [RUNS]

Both run as whole processes, alternately (ours, cjpeg, ours, ...); prints the
median of each and the median of the pairwise ratios ours/cjpeg.
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def screenshot_like_bmp(path, width=1920, height=1080):
    """A desktop-like picture: gradients, flat panels and dense text-like detail."""
    row_size = (width * 3 + 3) & ~3
    rows = []
    seed = 12345
    for y in range(height):
        row = bytearray(row_size)
        for x in range(0, width):
            if y < 40 or (200 < x < 900 and 150 < y < 800):
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                ink = 30 if (seed >> 16) % 7 == 0 and (y % 18) < 12 else 235
                b = g = r = ink
            else:
                r, g, b = (x * 255) // width, (y * 255) // height, 160
            i = x * 3
            row[i:i + 3] = bytes((b, g, r))
        rows.append(bytes(row))
    image = b"".join(reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + image)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    ours_exe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    with tempfile.TemporaryDirectory() as tmp:
        bmp = os.path.join(tmp, "screen.bmp")
        screenshot_like_bmp(bmp)
        ours_cmd = [ours_exe, bmp, os.path.join(tmp, "ours.jpg")]
        peer_cmd = ["cjpeg", "-quality", "100", "-optimize", "-outfile", os.path.join(tmp, "cjpeg.jpg"), bmp]
        timed(ours_cmd), timed(peer_cmd)  # warm-up
        ours, peer, ratios = [], [], []
        for _ in range(runs):
            a, b = timed(ours_cmd), timed(peer_cmd)
            ours.append(a)
            peer.append(b)
            ratios.append(a / b)
        size_ours = os.path.getsize(os.path.join(tmp, "ours.jpg"))
        size_peer = os.path.getsize(os.path.join(tmp, "cjpeg.jpg"))
    print("jpeg 1920x1080 q100 optimised: ours %.1f ms, cjpeg %.1f ms (medians of %d), ratio %.3f; sizes %d / %d bytes"
          % (statistics.median(ours) * 1000, statistics.median(peer) * 1000, runs, statistics.median(ratios),
             size_ours, size_peer))


if __name__ == "__main__":
    main()
