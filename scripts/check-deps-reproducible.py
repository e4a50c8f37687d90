#!/usr/bin/env python3
"""Rebuilds the Windows dependencies from source in a second cache and compares them
with the cache the project builds against, byte for byte.

Usage: check-deps-reproducible.py [--cache CACHE] [--second FOLDER] [--keep]

CACHE is the dependency cache of scripts/deps.sh (default: QUILLPOST_CACHE, else
/var/cache/quillpost). The second cache (default: a new temporary folder) gets a
copy of the fetched source packages, so the same Debian versions are built
without fetching them again, then scripts/deps.sh builds everything there: in
another folder, at another time. Every file that a BUILD-INFO records a SHA-256
for (the OpenSSL DLLs and their import libraries, libjpeg-turbo's static
library, libcurl.dll) is compared. For a file that differs, the differing
bytes are listed as ranges, with the PE section or archive member each falls
in. Exit 0 when every file is identical.

It takes as long as scripts/deps.sh's own first run (OpenSSL: many minutes).
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def build_info(path):
    fields = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition(": ")
            if sep:
                fields[key] = value
    return fields


def recorded_files(cache):
    """(dependency folder, file path inside it) for every file a BUILD-INFO records."""
    found = []
    for name in sorted(os.listdir(cache)):
        folder = os.path.join(cache, name)
        if not os.path.islink(folder) or not os.path.isfile(os.path.join(folder, "BUILD-INFO")):
            continue
        for key in build_info(os.path.join(folder, "BUILD-INFO")):
            if key.startswith("SHA256-"):
                base = key[len("SHA256-"):]
                for root, _, files in os.walk(folder):
                    if base in files:
                        found.append((name, os.path.relpath(os.path.join(root, base), folder)))
    return found


def pe_sections(data):
    """[(name, file offset, size)] of a PE file's headers and sections."""
    if data[:2] != b"MZ":
        return []
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    sections = [("PE headers", 0, table + 40 * count)]
    for i in range(count):
        raw = data[table + 40 * i:table + 40 * (i + 1)]
        name = raw[:8].rstrip(b"\0").decode("ascii", "replace")
        size, offset = struct.unpack_from("<II", raw, 16)
        sections.append((name, offset, size))
    return sections


def ar_members(data):
    """[(name, file offset, size)] of a Unix ar archive's members (headers included)."""
    if not data.startswith(b"!<arch>\n"):
        return []
    members, offset, names = [], 8, b""
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        name = header[:16].decode("ascii", "replace").strip()
        size = int(header[48:58].decode().strip())
        if name == "//":
            names = data[offset + 60:offset + 60 + size]
        elif name.startswith("/") and name[1:].isdigit():
            start = int(name[1:])
            name = names[start:names.index(b"\n", start)].decode("ascii", "replace")
        members.append((name.rstrip("/"), offset, 60 + size))
        offset += 60 + size + (size & 1)
    return members


def differing_ranges(a, b):
    ranges, start = [], None
    for i in range(max(len(a), len(b))):
        same = i < len(a) and i < len(b) and a[i] == b[i]
        if not same and start is None:
            start = i
        elif same and start is not None:
            ranges.append((start, i))
            start = None
    if start is not None:
        ranges.append((start, max(len(a), len(b))))
    return ranges


def where(parts, offset):
    for name, start, size in parts:
        if start <= offset < start + size:
            return "%s+0x%x" % (name, offset - start)
    return "outside any part"


def describe(a, b):
    lines = ["sizes %d and %d bytes" % (len(a), len(b))] if len(a) != len(b) else []
    parts = pe_sections(a) or ar_members(a)
    ranges = differing_ranges(a, b)
    lines.append("%d differing ranges, %d bytes" % (len(ranges), sum(e - s for s, e in ranges)))
    for s, e in ranges[:40]:
        lines.append("  0x%08x-0x%08x (%d bytes) in %s: %s / %s" % (
            s, e, e - s, where(parts, s), a[s:min(e, s + 16)].hex(), b[s:min(e, s + 16)].hex()))
    if len(ranges) > 40:
        lines.append("  ... and %d more" % (len(ranges) - 40))
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cache", default=os.environ.get("QUILLPOST_CACHE") or "/var/cache/quillpost")
    parser.add_argument("--second", help="the second cache's folder (default: a new temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the second cache")
    args = parser.parse_args(argv)
    cache = os.path.realpath(args.cache)
    files = recorded_files(cache)
    if not files:
        sys.exit("check-deps-reproducible: %s holds no build of scripts/deps.sh" % cache)
    second = args.second or tempfile.mkdtemp(prefix="quillpost-second-cache-", dir="/var/tmp")
    os.makedirs(second, exist_ok=True)
    try:
        if os.path.isdir(os.path.join(cache, "sources")):
            shutil.copytree(os.path.join(cache, "sources"), os.path.join(second, "sources"), dirs_exist_ok=True)
        print("rebuilding the dependencies in %s (reference: %s)" % (second, cache), flush=True)
        subprocess.run(["bash", os.path.join(HERE, "deps.sh")], check=True,
                       env=dict(os.environ, QUILLPOST_CACHE=second))
        identical = True
        for folder, name in files:
            first_info = build_info(os.path.join(cache, folder, "BUILD-INFO"))
            second_info = build_info(os.path.join(second, folder, "BUILD-INFO"))
            label = "%s/%s (%s %s, recipe %s)" % (folder, name, first_info.get("Package"),
                                                  first_info.get("Debian-Version"), first_info.get("Recipe"))
            if (first_info.get("Debian-Version"), first_info.get("Recipe")) != \
                    (second_info.get("Debian-Version"), second_info.get("Recipe")):
                print("%s: the rebuild is of %s, recipe %s: not comparable (run scripts/deps.sh on the "
                      "reference cache first)" % (label, second_info.get("Debian-Version"),
                                                  second_info.get("Recipe")))
                identical = False
                continue
            with open(os.path.join(cache, folder, name), "rb") as f:
                a = f.read()
            with open(os.path.join(second, folder, name), "rb") as f:
                b = f.read()
            if a == b:
                print("%s: identical (%d bytes)" % (label, len(a)))
            else:
                identical = False
                print("%s: DIFFERENT" % label)
                for line in describe(a, b):
                    print("  " + line)
        print("all identical" if identical else "some files differ")
        return 0 if identical else 1
    finally:
        if not args.keep and not args.second:
            shutil.rmtree(second, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
