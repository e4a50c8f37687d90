#!/usr/bin/env python3
"""Builds the operator's package quillpost-win32.zip.

Usage: make-package.py BIN_DIR OUTPUT_ZIP

Holds msgboard.exe, pwdseal.exe, the OpenSSL DLLs, a sample Guest.ini and the
set-up guide (both GBK with CR LF line ends, as Notepad on a Chinese Windows
expects them) and inc/bg.jpg. Names are stored as GBK bytes without the UTF-8
flag, which is how Chinese Windows (7 included) reads names in a zip file.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "assets")
PROGRAMS = ["msgboard.exe", "pwdseal.exe", "libssl-3.dll", "libcrypto-3.dll"]


def gbk_text(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("gbk")


def background_jpeg():
    with tempfile.TemporaryDirectory() as tmp:
        bmp = os.path.join(tmp, "bg.bmp")
        subprocess.run(["/usr/bin/python3", os.path.join(ASSETS, "make_background.py"), bmp], check=True)
        return subprocess.run(["cjpeg", "-quality", "90", "-optimize", bmp], check=True, capture_output=True).stdout


class GbkZipInfo(zipfile.ZipInfo):
    """An entry whose name is written as GBK bytes, without the UTF-8 flag."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits & ~0x800


def add(archive, name, data):
    info = GbkZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    archive.writestr(info, data)


def main(bin_dir, output):
    with zipfile.ZipFile(output + ".tmp", "w") as archive:
        for name in PROGRAMS:
            with open(os.path.join(bin_dir, name), "rb") as f:
                add(archive, name, f.read())
        add(archive, "Guest.ini", gbk_text(os.path.join(ASSETS, "Guest.sample.ini")))
        add(archive, "使用说明.txt", gbk_text(os.path.join(ASSETS, "使用说明.txt")))
        add(archive, "inc/bg.jpg", background_jpeg())
    os.replace(output + ".tmp", output)


def extract(zip_path, folder):
    """Unpacks a package made by main() (GBK names) into folder."""
    with zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            name = info.filename.encode("cp437").decode("gbk") if not info.flag_bits & 0x800 else info.filename
            target = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(archive.read(info))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
