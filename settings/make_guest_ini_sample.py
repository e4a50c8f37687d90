#!/usr/bin/env python3
"""Writes the bytes of Guest.ini.sample as the package holds it (UTF-8 with a
byte order mark, CR LF line ends) as the body of a C++ byte array, for the
settings program, which starts a missing Guest.ini from it.

Usage: make_guest_ini_sample.py assets/Guest.sample.ini OUTPUT.inc
"""
import os
import sys


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read().replace("\r\n", "\n").replace("\n", "\r\n")
    data = b"\xef\xbb\xbf" + text.encode("utf-8")
    lines = []
    for i in range(0, len(data), 16):
        lines.append("  " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    with open(output + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
