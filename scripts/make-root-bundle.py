#!/usr/bin/env python3
"""Writes inc\\cacert.pem: the root certificates of Debian's ca-certificates package.

Usage: make-root-bundle.py OUTPUT

Takes exactly the certificates the installed package ships (its file list, not
/etc/ssl/certs, which may hold certificates the build machine's administrator
added), sorted by file name, each PEM block under a comment with its name.
The first lines name the package version. Line ends are LF; OpenSSL's PEM
reader takes them on Windows as well. Names in the comments are UTF-8.
"""
import os
import subprocess
import sys

PACKAGE = "ca-certificates"


def fail(text):
    sys.exit("make-root-bundle: %s" % text)


def package_certificates():
    try:
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", PACKAGE], check=True,
                                 capture_output=True, text=True).stdout.strip()
        files = subprocess.run(["dpkg-query", "-L", PACKAGE], check=True, capture_output=True,
                               text=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        fail("Debian's %s package is not installed: run sudo apt-get install %s (or sudo bash scripts/deps.sh)"
             % (PACKAGE, PACKAGE))
    certificates = sorted(f for f in files if f.startswith("/usr/share/ca-certificates/") and f.endswith(".crt"))
    if not certificates:
        fail("the %s package lists no certificates: run sudo apt-get install --reinstall %s" % (PACKAGE, PACKAGE))
    return version, certificates


def pem_blocks(text, path):
    blocks, inside = [], None
    for line in text.splitlines():
        line = line.strip()
        if line == "-----BEGIN CERTIFICATE-----":
            inside = [line]
        elif inside is not None:
            inside.append(line)
            if line == "-----END CERTIFICATE-----":
                blocks.append("\n".join(inside))
                inside = None
    if not blocks:
        fail("no certificate in %s" % path)
    return blocks


def main(output):
    version, certificates = package_certificates()
    parts = ["# Root certificates for msgboard.exe's mail connection: Debian package %s %s" % (PACKAGE, version),
             "# (%d certificates). Replaced with the program; put your own CA in a file of its own" % len(certificates),
             "# and name it in Guest.ini's caFile.", ""]
    for path in certificates:
        with open(path, encoding="ascii") as f:
            for block in pem_blocks(f.read(), path):
                parts += ["# " + os.path.relpath(path, "/usr/share/ca-certificates"), block, ""]
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(parts))
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
