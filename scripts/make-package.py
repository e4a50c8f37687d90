#!/usr/bin/env python3
"""Builds the operator's package quillpost-<version>-win32.zip.

Usage: make-package.py --bin BIN_DIR --deps DEPS_CACHE --version VERSION
                       --strip STRIP_TOOL --output OUTPUT_ZIP

Everything lies in one folder quillpost-<version>/: msgboard.exe and
pwdseal.exe (stripped), the OpenSSL DLLs, Guest.ini.sample, the set-up guide,
VERSION.txt (the product version and the exact versions of what went in),
THIRD-PARTY-LICENSES.txt (the licence texts from the dependencies' source
packages), inc/bg.jpg and inc/cacert.pem. There is no Guest.ini and no
inc/config.db, so a newer package copied over an installed folder keeps the
operator's settings and password file.

Guest.ini.sample, the guide and VERSION.txt are GBK with CR LF line ends, as
Notepad on a Chinese Windows expects them; the licences, whose texts are not
all GBK, are UTF-8 with a byte-order mark. Names are stored as GBK bytes
without the UTF-8 flag, which is how Chinese Windows (7 included) reads names
in a zip file.

The DLLs must be the ones the dependency cache's BUILD-INFO records (by
checksum), so VERSION.txt names what is shipped.
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "assets")
PROGRAMS = ["msgboard.exe", "pwdseal.exe", "qpconfig.exe"]
DLLS = ["libssl-3.dll", "libcrypto-3.dll"]
MINGW_COPYRIGHT = "/usr/share/doc/mingw-w64-i686-dev/copyright"


def fail(text):
    sys.exit("make-package: " + text)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def gbk_text(text):
    return crlf(text).encode("gbk")


def build_info(path):
    """The fields of a BUILD-INFO file written by scripts/deps.sh."""
    if not os.path.exists(path):
        fail("%s is missing: the dependency cache was made by an older scripts/deps.sh; run bash scripts/deps.sh" % path)
    fields = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition(": ")
            if sep:
                fields[key] = value
    return fields


def package_version(name):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        fail("Debian package %s is not installed: run sudo bash scripts/deps.sh" % name)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def stripped(strip_tool, path):
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(path))
        subprocess.run([strip_tool, "-o", copy, path], check=True)
        with open(copy, "rb") as f:
            return f.read()


def background_jpeg():
    with tempfile.TemporaryDirectory() as tmp:
        bmp = os.path.join(tmp, "bg.bmp")
        subprocess.run(["/usr/bin/python3", os.path.join(ASSETS, "make_background.py"), bmp], check=True)
        return subprocess.run(["cjpeg", "-quality", "90", "-optimize", bmp], check=True, capture_output=True).stdout


def upstream(debian_version):
    return debian_version.split(":", 1)[-1].rsplit("-", 1)[0]


def dependency_lines(heading, package, info):
    """A built dependency's block of VERSION.txt, from its BUILD-INFO."""
    lines = [
        heading,
        "Debian-Source: %s %s" % (package, info["Debian-Version"]),
        "Debian-Patches: %s" % info["Debian-Patches"].split()[0],
        "Debian-Patches-Left-Out: %s" % info.get("Debian-Patches-Left-Out", "none"),
        "Version-Text: %s" % info["Version-Text"],
    ]
    if info.get("Newest-Listed", info["Debian-Version"]) != info["Debian-Version"]:
        lines.append("Newest-Listed: %s (listed by Debian when built, but its source could not be fetched)"
                     % info["Newest-Listed"])
    return lines


def version_text(version, ssl, jpeg, bundle):
    certificates = bundle.count(b"-----BEGIN CERTIFICATE-----")
    lines = [
        "Quillpost %s" % version,
        "",
        "msgboard.exe、pwdseal.exe 的版本：%s" % version,
        "所用的第三方组件都由 Debian 12 的源码包构建，并打上了 Debian 的补丁（安全修复）；",
        "只有专用于 Debian 自身（Linux）平台的补丁未使用，见下面的 Debian-Patches-Left-Out。",
        "The third-party parts are built from Debian 12's source packages with Debian's patches applied,",
        "except those that only fit Debian's own (Linux) platform: see Debian-Patches-Left-Out.",
        "",
        "[Quillpost]",
        "Product-Version: %s" % version,
        "",
    ]
    lines += dependency_lines("[OpenSSL] libssl-3.dll, libcrypto-3.dll", "openssl", ssl)
    lines += [
        "OpenSSL-Dir: %s" % ssl["OpenSSL-Dir"],
        "Engines-Dir: %s" % ssl["Engines-Dir"],
        "Modules-Dir: %s" % ssl["Modules-Dir"],
        "SHA256-libssl-3.dll: %s" % ssl["SHA256-libssl-3.dll"],
        "SHA256-libcrypto-3.dll: %s" % ssl["SHA256-libcrypto-3.dll"],
        "",
    ]
    lines += dependency_lines("[libjpeg-turbo] linked into msgboard.exe", "libjpeg-turbo", jpeg)
    lines += [
        "",
        "[Root certificates] inc\\cacert.pem",
        "Debian-Package: ca-certificates %s" % package_version("ca-certificates"),
        "Certificates: %d" % certificates,
        "",
        "[Compiler]",
        "Compiler: %s" % ssl["Compiler"],
        "MinGW-w64-Runtime: mingw-w64-i686-dev %s" % package_version("mingw-w64-i686-dev"),
        "",
    ]
    return "\n".join(lines)


def licences_text(version, deps, ssl, jpeg):
    def source_file(folder, name):
        path = os.path.join(deps, folder, name)
        if not os.path.exists(path):
            fail("%s is missing: run bash scripts/deps.sh" % path)
        return read_text(path).strip("\n")

    if not os.path.exists(MINGW_COPYRIGHT):
        fail("%s is missing: run sudo apt-get install mingw-w64-i686-dev" % MINGW_COPYRIGHT)
    rule = "=" * 78
    return "\n".join([
        "Quillpost %s: third-party software and its licences" % version,
        "Quillpost %s 所含的第三方软件及其许可证全文" % version,
        "",
        "This software is based in part on the work of the Independent JPEG Group.",
        "",
        "1. OpenSSL %s (libssl-3.dll, libcrypto-3.dll): Apache License 2.0."
        % upstream(ssl["Debian-Version"]),
        "2. libjpeg-turbo %s (linked into msgboard.exe): the IJG License, the Modified (3-clause) BSD"
        % upstream(jpeg["Debian-Version"]),
        "   License and the zlib License.",
        "3. The MinGW-w64 runtime and winpthreads (linked into msgboard.exe and pwdseal.exe).",
        "",
        rule,
        "1. OpenSSL: LICENSE.txt of Debian's source package openssl %s" % ssl["Debian-Version"],
        rule,
        "",
        source_file("openssl-win32", "LICENSE.txt"),
        "",
        rule,
        "2. libjpeg-turbo: LICENSE.md of Debian's source package libjpeg-turbo %s" % jpeg["Debian-Version"],
        rule,
        "",
        source_file("libjpeg-win32", "LICENSE.md"),
        "",
        rule,
        "2. libjpeg-turbo: README.ijg of the same source package (the IJG License: LEGAL ISSUES)",
        rule,
        "",
        source_file("libjpeg-win32", "README.ijg"),
        "",
        rule,
        "3. MinGW-w64: copyright file of Debian's package mingw-w64-i686-dev %s" % package_version("mingw-w64-i686-dev"),
        rule,
        "",
        read_text(MINGW_COPYRIGHT).strip("\n"),
        "",
    ])


class GbkZipInfo(zipfile.ZipInfo):
    """An entry whose name is written as GBK bytes, without the UTF-8 flag."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits & ~0x800


def add(archive, name, data):
    info = GbkZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    archive.writestr(info, data)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Builds the operator's package.")
    parser.add_argument("--bin", required=True, help="the Windows build's bin folder")
    parser.add_argument("--deps", required=True, help="the dependency cache of scripts/deps.sh")
    parser.add_argument("--version", required=True, help="the product version")
    parser.add_argument("--strip", required=True, help="the MinGW strip tool")
    parser.add_argument("--output", required=True, help="the zip file to write")
    args = parser.parse_args(argv)
    if not re.fullmatch(r"[0-9A-Za-z.+-]+", args.version):
        fail("unusable version %r" % args.version)

    ssl = build_info(os.path.join(args.deps, "openssl-win32", "BUILD-INFO"))
    jpeg = build_info(os.path.join(args.deps, "libjpeg-win32", "BUILD-INFO"))
    for name in DLLS:
        if sha256(os.path.join(args.bin, name)) != ssl["SHA256-" + name]:
            fail("%s in %s is not the one %s/openssl-win32/BUILD-INFO records: build again "
                 "(cmake --build --preset windows)" % (name, args.bin, args.deps))
    bundle_path = os.path.join(args.bin, "inc", "cacert.pem")
    if not os.path.exists(bundle_path):
        fail("%s is missing: build the msgboard target first" % bundle_path)
    with open(bundle_path, "rb") as f:
        bundle = f.read()

    top = "quillpost-%s/" % args.version
    with zipfile.ZipFile(args.output + ".tmp", "w") as archive:
        for name in PROGRAMS:
            add(archive, top + name, stripped(args.strip, os.path.join(args.bin, name)))
        for name in DLLS:
            with open(os.path.join(args.bin, name), "rb") as f:
                add(archive, top + name, f.read())
        add(archive, top + "Guest.ini.sample", gbk_text(read_text(os.path.join(ASSETS, "Guest.sample.ini"))))
        add(archive, top + "使用说明.txt", gbk_text(read_text(os.path.join(ASSETS, "使用说明.txt"))))
        add(archive, top + "VERSION.txt", gbk_text(version_text(args.version, ssl, jpeg, bundle)))
        add(archive, top + "THIRD-PARTY-LICENSES.txt",
            b"\xef\xbb\xbf" + crlf(licences_text(args.version, args.deps, ssl, jpeg)).encode("utf-8"))
        add(archive, top + "inc/bg.jpg", background_jpeg())
        add(archive, top + "inc/cacert.pem", bundle)
    os.replace(args.output + ".tmp", args.output)


def extract(zip_path, folder):
    """Unpacks a package made by main() (GBK names) into folder, as Windows' own unzip does."""
    with zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            name = info.filename.encode("cp437").decode("gbk") if not info.flag_bits & 0x800 else info.filename
            target = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(archive.read(info))


if __name__ == "__main__":
    main()
