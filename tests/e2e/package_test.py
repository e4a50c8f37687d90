#!/usr/bin/python3
"""The operator's package: what it holds, what its files say about themselves,
and an operator's first installation and update.

The package is the build's quillpost-<version>-win32.zip. Its contents are
checked against the dependency cache's records (scripts/deps.sh) and the
dependencies' source packages; the shipped DLLs and programs are asked for
their versions through Windows (under Wine). An operator then sets up a new
folder from the package as the guide says (Guest.ini.sample copied to
Guest.ini, the password saved with the package's pwdseal.exe) and sends a
message with the package's msgboard.exe; and an older installation, in use,
is updated by copying the package's files over it.
"""
import glob
import hashlib
import importlib.util
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import msgboard_e2e as e2e  # noqa: E402
import package_checks  # noqa: E402
from msgboard_e2e import ACCOUNT, CONTACT_EDIT, NAME_EDIT, MESSAGE_EDIT, PASSWORD, Board  # noqa: E402

wg = e2e.wg
spec = importlib.util.spec_from_file_location("make_package", os.path.join(wg.SOURCE_DIR, "scripts", "make-package.py"))
make_package = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_package)


def project_version():
    with open(os.path.join(wg.SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(quillpost VERSION ([0-9.]+)", f.read()).group(1)


VERSION = os.environ.get("QP_PRODUCT_VERSION") or project_version()
PACKAGE = os.environ.get("QP_PACKAGE") or os.path.join(wg.BINARY_DIR, "quillpost-%s-win32.zip" % VERSION)
DEPS = os.environ.get("QP_DEPS_CACHE") or "/var/cache/quillpost"
STRIP = os.environ.get("QP_STRIP") or "i686-w64-mingw32-strip"
TOP = "quillpost-%s" % VERSION
SHIPPED = ["Guest.ini.sample", "SBOM.spdx.json", "THIRD-PARTY-LICENSES.txt", "VERSION.txt", "inc", "libcrypto-3.dll",
           "libcurl.dll", "libssl-3.dll", "msgboard.exe", "pwdseal.exe", "qpconfig.exe", "使用说明.txt"]
DESCRIPTIONS = {"msgboard.exe": "Quillpost 客人留言板", "pwdseal.exe": "Quillpost 密码保存工具",
                "qpconfig.exe": "Quillpost 设置"}
PASSWORD_EDIT, SAVE_BUTTON = 0x16010003, 0x16010004


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(path):
    return hashlib.sha256(read_bytes(path)).hexdigest()


def unpack(zip_path, folder):
    """The package unpacked into folder; returns its one top folder."""
    make_package.extract(zip_path, folder)
    tops = os.listdir(folder)
    assert len(tops) == 1, "more than one top folder: %s" % tops
    return os.path.join(folder, tops[0])


def copy_over(source, target):
    """What the guide's update does: every file of the new folder copied over the installed one, replacing."""
    shutil.copytree(source, target, dirs_exist_ok=True)


def build_info(folder):
    return make_package.build_info(os.path.join(DEPS, folder, "BUILD-INFO"))


def version_file(path):
    """VERSION.txt: its first line and its [section] key: value fields."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig")
    sections, current = {}, None
    for line in text.split("\r\n"):
        if line.startswith("["):
            current = sections.setdefault(line[1:line.index("]")], {})
        elif current is not None and ": " in line:
            key, value = line.split(": ", 1)
            current[key] = value
    return text.split("\r\n")[0], sections


def pe_time_stamp(data):
    """TimeDateStamp of a PE file's COFF header."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    return struct.unpack_from("<I", data, pe + 8)[0]


def coff_symbols(data):
    """NumberOfSymbols of a PE file's COFF header: 0 when stripped."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    return struct.unpack_from("<I", data, pe + 4 + 12)[0]


def shipped_versions(*args):
    """What tests/e2e/shipped_versions_win.cpp prints, as a dict."""
    code, out, err = wg.run(os.path.join(wg.BIN_DIR, "shippedversions.exe"), *args, timeout=60)
    assert code == 0, "shippedversions %s failed: %s" % (" ".join(args), err.decode(errors="replace"))
    return dict(line.split("=", 1) for line in out.decode("utf-8").splitlines() if "=" in line)


def set_ini_values(path, values):
    """Replaces the values of the given keys in a profile file saved as the
    package's sample is (UTF-8 with a byte order mark), keeping its comments."""
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8-sig").split("\r\n")
    for i, line in enumerate(lines):
        key = line.split("=", 1)[0].strip() if "=" in line and not line.lstrip().startswith(";") else None
        if key in values:
            lines[i] = "%s=%s" % (key, values.pop(key))
    assert not values, "keys missing from the sample: %s" % list(values)
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("utf-8-sig"))


class PackagedBoard(Board):
    """msgboard.exe as installed from the package."""

    def __init__(self, folder):  # noqa: super().__init__ lays out a folder of its own
        self.work = folder
        self.folder = folder
        self.inc = os.path.join(folder, "inc")
        self.ini = os.path.join(folder, "Guest.ini")
        self.process = None
        self.hwnd = None


class PackageContents(unittest.TestCase):
    """The zip's files, against the build, the dependency cache and the source packages."""

    @classmethod
    def setUpClass(cls):
        cls.work = wg.temp_folder("qp-package-")
        cls.folder = unpack(PACKAGE, cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def test_one_folder_named_after_the_version_without_operator_files(self):
        self.assertEqual(os.path.basename(self.folder), TOP)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(SHIPPED))
        self.assertEqual(sorted(os.listdir(self.path("inc"))), ["bg.jpg", "cacert.pem"])
        self.assertEqual(os.path.basename(PACKAGE), "quillpost-%s-win32.zip" % VERSION)

    def test_names_read_right_on_chinese_windows_and_with_every_other_unzip(self):
        # Windows' own unzip (7 included) ignores the language encoding flag
        # and reads a name in the system's code page: GBK bytes, no flag. Every
        # other unzip (7-Zip, WinRAR, Info-ZIP) reads the Unicode Path extra
        # field, in the local header and in the central directory alike.
        with zipfile.ZipFile(PACKAGE) as archive:
            infos = archive.infolist()
        with open(PACKAGE, "rb") as f:
            raw = f.read()
        self.assertTrue(infos)
        names = []
        for info in infos:
            with self.subTest(info.filename):
                self.assertFalse(info.flag_bits & make_package.LANGUAGE_ENCODING_FLAG, "a language encoding flag")
                stored = make_package.stored_name(info)
                name = stored.decode("gbk", errors="replace")
                names.append(name)
                if name.isascii():
                    self.assertIsNone(make_package.unicode_path(info))
                    continue
                self.assertEqual(make_package.unicode_path(info), name)
                # The local header's copy: name length and extra length at 26, then both.
                name_size, extra_size = struct.unpack_from("<HH", raw, info.header_offset + 26)
                local_name = raw[info.header_offset + 30:info.header_offset + 30 + name_size]
                local_extra = raw[info.header_offset + 30 + name_size:info.header_offset + 30 + name_size + extra_size]
                self.assertEqual(local_name, stored)
                self.assertEqual(local_extra, info.extra)
        self.assertIn(TOP + "/使用说明.txt", names)
        self.assertEqual(sorted(n.split("/")[1] for n in names if n.count("/") == 1), sorted(
            n for n in SHIPPED if n != "inc"))
        # Info-ZIP's unzip (from scripts/deps.sh) reads the field, under a locale
        # that is neither GBK nor the DOS code page.
        listed = subprocess.run(["unzip", "-Z1", PACKAGE], capture_output=True,
                                env=dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8"))
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(TOP + "/使用说明.txt", listed.stdout.decode("utf-8").splitlines())
        # A field whose CRC is not of the stored name is not taken (APPNOTE 4.6.9).
        guide = next(i for i in infos if make_package.unicode_path(i) == TOP + "/使用说明.txt")
        stale = zipfile.ZipInfo(guide.filename)
        stale.extra = guide.extra[:5] + bytes([guide.extra[5] ^ 1]) + guide.extra[6:]
        self.assertIsNone(make_package.unicode_path(stale))

    def test_programs_are_stripped(self):
        for name in ("msgboard.exe", "pwdseal.exe", "qpconfig.exe"):
            with self.subTest(name):
                built, shipped = read_bytes(os.path.join(wg.BIN_DIR, name)), read_bytes(self.path(name))
                self.assertGreater(coff_symbols(built), 0, "the build's program has no symbols to strip")
                self.assertEqual(coff_symbols(shipped), 0)
                self.assertLess(len(shipped), len(built))
                print("%s: %d bytes built, %d bytes shipped" % (name, len(built), len(shipped)))

    def test_texts_are_utf8_for_notepad_with_crlf_and_the_guide_covers_placing_updating_and_removing(self):
        # UTF-8 with a byte order mark: Notepad reads them right on every
        # language setting (a GBK file reads as nonsense on any other).
        with open(os.path.join(wg.SOURCE_DIR, "assets", "Guest.sample.ini"), encoding="utf-8") as f:
            sample = f.read()
        self.assertEqual(read_bytes(self.path("Guest.ini.sample")),
                         b"\xef\xbb\xbf" + sample.replace("\n", "\r\n").encode("utf-8"))
        guide = read_bytes(self.path("使用说明.txt"))
        self.assertNotIn(b"\n", guide.replace(b"\r\n", b""))
        self.assertTrue(guide.startswith(b"\xef\xbb\xbf"))
        self.assertTrue(read_bytes(self.path("VERSION.txt")).startswith(b"\xef\xbb\xbf"))
        guide = guide.decode("utf-8-sig")
        for needed in ("Guest.ini.sample", "改名为 Guest.ini", "Program Files", "VirtualStore", "SmartScreen",
                       "仍要运行", "四、更新到新版本", "会保留原样的：Guest.ini（设置）、inc\\config.db（密码）",
                       "五、卸载", "删除整个程序文件夹", "不写注册表", "inc\\msgboard.log", "授权码",
                       "3. 测试发送：点设置窗口下方的“测试发送”", "1. 打开设置程序：双击文件夹里的 qpconfig.exe",
                       "另一种做法：用记事本和 pwdseal.exe 设置", "运行 msgboard.exe /check send", "msgboard.log.1", "%LOCALAPPDATA%\\Quillpost",
                       "任何拿到本程序的人都能把密码还原出来", "Settings for distributors",
                       "This software is based in part on the work of the Independent JPEG Group.",
                       "八、群机器人通知", "inc\\notify.db（群机器人）", "钉钉", "飞书", "企业微信"):
            self.assertIn(needed, guide)
        # A quick start of one screen leads, right under the title; the rest is reference.
        lines = guide.split("\r\n")
        starts = [i for i, line in enumerate(lines) if line.startswith("快速开始")]
        self.assertEqual(len(starts), 1, "the guide has no quick start")
        start = starts[0]
        end = next(i for i, line in enumerate(lines) if i > start and line == "")
        self.assertEqual([line for line in lines[:start] if line.strip() and not line.startswith("=")],
                         ["Quillpost 客人留言板 使用说明"])
        self.assertLessEqual(end - start, 25)
        quick = "\r\n".join(lines[start:end])
        for step in ("1. 解压", "2. 设置：双击文件夹里的 qpconfig.exe", "3. 测试：点“测试发送”", "4. 保存：点“保存”",
                     "5. 复制到每台客人电脑"):
            self.assertIn(step, quick)
        # Diskless and restore-on-reboot cafés: the folder goes into the master image, lastTime lives per boot.
        self.assertIn("无盘网吧和装了还原系统", guide)
        paragraph = guide[guide.index("无盘网吧和装了还原系统"):]
        paragraph = paragraph[:paragraph.index("\r\n5. ")]
        for needed in ("母盘", "更新方式", "否则下次重启它们就没有了", "lastTime", "每次开机", "只在这一次开机之内起作用"):
            self.assertIn(needed, paragraph)

    def test_version_file_names_the_product_and_what_went_in(self):
        first, sections = version_file(self.path("VERSION.txt"))
        self.assertEqual(first, "Quillpost %s" % VERSION)
        self.assertEqual(sections["Quillpost"]["Product-Version"], VERSION)
        ssl, jpeg = build_info("openssl-win32"), build_info("libjpeg-win32")
        shipped_ssl = sections["OpenSSL"]
        self.assertEqual(shipped_ssl["Debian-Source"], "openssl " + ssl["Debian-Version"])
        self.assertEqual(shipped_ssl["Version-Text"], ssl["Version-Text"])
        with open(os.path.join(DEPS, "openssl-win32", "debian-patches.txt")) as f:
            self.assertEqual(int(shipped_ssl["Debian-Patches"]), len(f.read().split()))
        self.assertEqual(shipped_ssl["Debian-Patches-Left-Out"], ssl["Debian-Patches-Left-Out"])
        for dll in ("libssl-3.dll", "libcrypto-3.dll"):
            self.assertEqual(shipped_ssl["SHA256-" + dll], sha256(self.path(dll)))
        self.assertEqual("Newest-Listed" in shipped_ssl, ssl["Newest-Listed"] != ssl["Debian-Version"])
        self.assertEqual(sections["libjpeg-turbo"]["Debian-Source"], "libjpeg-turbo " + jpeg["Debian-Version"])
        self.assertEqual(sections["libjpeg-turbo"]["Version-Text"], jpeg["Version-Text"])
        curl = build_info("curl-win32")
        shipped_curl = sections["libcurl"]
        self.assertEqual(shipped_curl["Debian-Source"], "curl " + curl["Debian-Version"])
        self.assertEqual(shipped_curl["Version-Text"], curl["Version-Text"])
        self.assertEqual(shipped_curl["Debian-Patches-Left-Out"], curl["Debian-Patches-Left-Out"])
        self.assertEqual(shipped_curl["SHA256-libcurl.dll"], sha256(self.path("libcurl.dll")))
        # libcurl.dll was built against the very OpenSSL DLLs shipped beside it.
        self.assertEqual(shipped_curl["OpenSSL-Build"], curl["OpenSSL-Build"])
        self.assertEqual(shipped_curl["OpenSSL-Build"], "openssl %s (SHA256-libssl-3.dll %s, SHA256-libcrypto-3.dll %s)"
                         % (ssl["Debian-Version"], sha256(self.path("libssl-3.dll")),
                            sha256(self.path("libcrypto-3.dll"))))
        # nlohmann-json is header-only: it has a block only when a shipped program holds its code.
        self.assertEqual("nlohmann-json" in sections, any(
            package_checks.holds_json_code(os.path.join(wg.BIN_DIR, p)) for p in DESCRIPTIONS))
        ca = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "ca-certificates"], capture_output=True,
                            text=True, check=True).stdout
        self.assertEqual(sections["Root certificates"]["Debian-Package"], "ca-certificates " + ca)
        self.assertEqual(int(sections["Root certificates"]["Certificates"]),
                         read_bytes(self.path("inc", "cacert.pem")).count(b"-----BEGIN CERTIFICATE-----"))

    def test_licences_are_the_texts_of_the_source_packages(self):
        data = read_bytes(self.path("THIRD-PARTY-LICENSES.txt"))
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
        text = data[3:].decode("utf-8").replace("\r\n", "\n")
        self.assertIn("This software is based in part on the work of the Independent JPEG Group.", text)
        ssl, jpeg, curl = build_info("openssl-win32"), build_info("libjpeg-win32"), build_info("curl-win32")
        for package, version, folder, names in (("openssl", ssl["Debian-Version"], "openssl-win32", ["LICENSE.txt"]),
                                                ("libjpeg-turbo", jpeg["Debian-Version"], "libjpeg-win32",
                                                 ["LICENSE.md", "README.ijg"]),
                                                ("curl", curl["Debian-Version"], "curl-win32", ["COPYING"])):
            upstream = version.split(":")[-1].rsplit("-", 1)[0]
            tarballs = glob.glob(os.path.join(DEPS, "sources", package, "%s_%s.orig.tar.*" % (package, upstream)))
            tarballs = [t for t in tarballs if not t.endswith(".asc")]
            for name in names:
                with self.subTest(package=package, file=name):
                    with open(os.path.join(DEPS, folder, name), encoding="utf-8") as f:
                        recorded = f.read()
                    self.assertIn(recorded.strip("\n"), text)
                    if tarballs:  # the cache's copy is the upstream file (Debian patches no licence text)
                        with tarfile.open(tarballs[0]) as tar:
                            member = next(m for m in tar.getmembers() if m.name.split("/", 1)[-1] == name)
                            self.assertEqual(tar.extractfile(member).read().decode("utf-8"), recorded)
        self.assertIn("Apache License\n                           Version 2.0", text)
        self.assertIn("LEGAL ISSUES", text)
        self.assertIn("Daniel Stenberg", text)
        self.assertIn("(libcurl.dll): the curl License (MIT/X derivative).", text)
        # nlohmann-json's copyright file only when a shipped program holds its code.
        with open("/usr/share/doc/nlohmann-json3-dev/copyright", encoding="utf-8") as f:
            self.assertEqual(f.read().strip("\n") in text, any(
                package_checks.holds_json_code(os.path.join(wg.BIN_DIR, p)) for p in DESCRIPTIONS))

    def test_sha256sums_beside_the_zip_names_it_with_its_checksum(self):
        with open(os.path.join(os.path.dirname(PACKAGE), "SHA256SUMS"), encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text, "%s  %s\n" % (sha256(PACKAGE), os.path.basename(PACKAGE)))
        checked = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=os.path.dirname(PACKAGE),
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_no_build_folder_path_and_fixed_time_stamps_in_the_binaries(self):
        epoch = int(version_file(self.path("VERSION.txt"))[1]["Quillpost"]["Source-Date-Epoch"].split()[0])
        ssl, curl = build_info("openssl-win32"), build_info("curl-win32")
        for name, stamp in (("msgboard.exe", epoch), ("pwdseal.exe", epoch), ("qpconfig.exe", epoch),
                            ("libssl-3.dll", int(ssl["Source-Date-Epoch"].split()[0])),
                            ("libcrypto-3.dll", int(ssl["Source-Date-Epoch"].split()[0])),
                            ("libcurl.dll", int(curl["Source-Date-Epoch"].split()[0]))):
            with self.subTest(name):
                data = read_bytes(self.path(name))
                self.assertEqual(pe_time_stamp(data), stamp)
                for folder in (wg.SOURCE_DIR, wg.BINARY_DIR, os.path.realpath(DEPS)):
                    self.assertNotIn(folder.encode(), data)
        with zipfile.ZipFile(PACKAGE) as archive:
            infos = archive.infolist()
        self.assertEqual(len({i.date_time for i in infos}), 1)
        self.assertEqual(infos[0].date_time, time.gmtime(epoch - epoch % 2)[:6])  # a zip keeps even seconds
        self.assertEqual({(i.external_attr, i.create_system, i.compress_type) for i in infos},
                         {(0o644 << 16, 3, zipfile.ZIP_DEFLATED)})
        self.assertEqual(infos[-1].filename, TOP + "/SBOM.spdx.json")

    def test_root_bundle_is_the_builds_and_every_block_is_a_certificate(self):
        bundle = read_bytes(self.path("inc", "cacert.pem"))
        self.assertEqual(bundle, read_bytes(os.path.join(wg.BIN_DIR, "inc", "cacert.pem")))
        listed = subprocess.run(["dpkg-query", "-L", "ca-certificates"], capture_output=True, text=True,
                                check=True).stdout.split("\n")
        expected = len([p for p in listed if p.startswith("/usr/share/ca-certificates/") and p.endswith(".crt")])
        parsed = subprocess.run(["openssl", "crl2pkcs7", "-nocrl", "-certfile", self.path("inc", "cacert.pem")],
                                capture_output=True, check=True).stdout
        subjects = subprocess.run(["openssl", "pkcs7", "-print_certs", "-noout"], input=parsed, capture_output=True,
                                  check=True).stdout.decode().count("subject=")
        self.assertEqual(bundle.count(b"-----BEGIN CERTIFICATE-----"), expected)
        self.assertEqual(subjects, expected)


class BillOfMaterials(unittest.TestCase):
    """SBOM.spdx.json: SPDX 2.3, every shipped file with its checksums, every piece that went in."""

    @classmethod
    def setUpClass(cls):
        cls.work = wg.temp_folder("qp-package-")
        cls.folder = unpack(PACKAGE, cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_sbom_lists_every_file_and_the_facts_of_version_txt(self):
        package_checks.check_sbom(self, self.folder, DEPS, wg.BIN_DIR)

    def test_a_changed_file_no_longer_matches_its_checksum(self):
        # The check above must notice a shipped file that is not the one the SBOM lists.
        with open(os.path.join(self.folder, "Guest.ini.sample"), "ab") as f:
            f.write(b"\r\n")
        try:
            with self.assertRaises(AssertionError):
                package_checks.check_sbom(self, self.folder, DEPS, wg.BIN_DIR)
        finally:
            make_package.extract(PACKAGE, self.work)


class HeaderOnlyPieces(unittest.TestCase):
    """nlohmann-json, compiled into whatever links notify, is listed for the programs that hold it.

    msgboard (the guest's notices) and qpconfig (the robot rows' test posts) link notify,
    pwdseal does not. The package is also made once more with one more program entry in its
    contents, notify's test program (linked with a map like the shipped ones): the entry is
    all it takes for VERSION.txt, the licences and the SBOM to name nlohmann-json for that
    program too."""

    @classmethod
    def setUpClass(cls):
        cls.work = wg.temp_folder("qp-package-")
        with open(make_package.CONTENTS, encoding="utf-8") as f:
            contents = json.load(f)
        contents["programs"].append({"target": "notify_tests", "file": "notify_tests.exe", "sign": False})
        cls.contents = os.path.join(cls.work, "package-contents.json")
        with open(cls.contents, "w", encoding="utf-8") as f:
            json.dump(contents, f)
        cls.zip = os.path.join(cls.work, "quillpost-%s-win32.zip" % VERSION)
        make_package.main(["--bin", wg.BIN_DIR, "--deps", DEPS, "--version", VERSION, "--strip", STRIP,
                           "--link-maps", os.path.join(wg.BINARY_DIR, "link-maps"), "--source", wg.SOURCE_DIR,
                           "--contents", cls.contents, "--output", cls.zip])
        cls.folder = unpack(cls.zip, os.path.join(cls.work, "unpacked"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def check_carried(self, folder, programs):
        json_version = package_checks.debian_version("nlohmann-json3-dev")
        version = read_bytes(os.path.join(folder, "VERSION.txt")).decode("utf-8-sig")
        self.assertIn("\r\n[nlohmann-json] header-only, compiled into %s\r\n"
                      "Debian-Package: nlohmann-json3-dev %s\r\n" % (programs, json_version), version)
        licences = read_bytes(os.path.join(folder, "THIRD-PARTY-LICENSES.txt"))[3:].decode("utf-8")
        licences = licences.replace("\r\n", "\n")
        self.assertIn(". nlohmann-json %s (header-only, compiled into %s): the MIT License, from "
                      "nlohmann-json3-dev %s.\n" % (json_version.rsplit("-", 1)[0], programs, json_version), licences)
        with open("/usr/share/doc/nlohmann-json3-dev/copyright", encoding="utf-8") as f:
            self.assertIn("nlohmann-json: copyright file of Debian's package nlohmann-json3-dev %s\n%s\n\n%s"
                          % (json_version, "=" * 78, f.read().strip("\n")), licences)
        sbom = package_checks.check_sbom(self, folder, DEPS, wg.BIN_DIR)
        self.assertIn("nlohmann-json", {p["name"] for p in sbom["packages"]})

    def test_the_shipped_programs_that_link_notify_carry_nlohmann_json_and_its_licence(self):
        for program, holds in (("msgboard.exe", True), ("qpconfig.exe", True), ("pwdseal.exe", False)):
            self.assertEqual(package_checks.holds_json_code(os.path.join(wg.BIN_DIR, program)), holds, program)
        shipped = os.path.join(self.work, "shipped")
        self.check_carried(unpack(PACKAGE, shipped), "msgboard.exe and qpconfig.exe")

    def test_one_more_program_that_links_notify_is_named_too(self):
        self.assertTrue(package_checks.holds_json_code(os.path.join(wg.BIN_DIR, "notify_tests.exe")))
        self.check_carried(self.folder, "msgboard.exe, qpconfig.exe and notify_tests.exe")


class ShippedVersions(unittest.TestCase):
    """The shipped DLLs and programs, asked through Windows what they are."""

    @classmethod
    def setUpClass(cls):
        cls.work = wg.temp_folder("qp-package-")
        cls.folder = unpack(PACKAGE, cls.work)
        cls.recorded = version_file(os.path.join(cls.folder, "VERSION.txt"))[1]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_openssl_dlls_report_the_recorded_debian_version_and_fixed_folders(self):
        shown = shipped_versions("openssl", wg.windows_path(os.path.join(self.folder, "libcrypto-3.dll")))
        recorded = self.recorded["OpenSSL"]
        debian = recorded["Debian-Source"].split(" ", 1)[1]
        upstream, revision = debian.split(":")[-1].rsplit("-", 1)
        self.assertRegex(shown["version"], r"^OpenSSL %s\+debian-%s " % (re.escape(upstream), re.escape(revision)))
        self.assertEqual(shown["version"], recorded["Version-Text"])
        for key, name, field in (("dir", "OPENSSLDIR", "OpenSSL-Dir"), ("engines", "ENGINESDIR", "Engines-Dir"),
                                 ("modules", "MODULESDIR", "Modules-Dir")):
            self.assertEqual(shown[key], '%s: "%s"' % (name, recorded[field]))
            self.assertTrue(recorded[field].startswith("C:/Program Files/Common Files/"), recorded[field])
        for dll in ("libssl-3.dll", "libcrypto-3.dll"):
            resource = shipped_versions("resource", wg.windows_path(os.path.join(self.folder, dll)))
            self.assertEqual(resource["ProductVersion"], "%s+debian-%s" % (upstream, revision), dll)

    def test_libcurl_reports_the_recorded_debian_version(self):
        recorded = self.recorded["libcurl"]
        debian = recorded["Debian-Source"].split(" ", 1)[1]
        upstream, revision = debian.split(":")[-1].rsplit("-", 1)[0], debian.split(":")[-1].split("-", 1)[1]
        self.assertEqual(recorded["Version-Text"], "%s+debian-%s" % (upstream, revision))
        resource = shipped_versions("resource", wg.windows_path(os.path.join(self.folder, "libcurl.dll")))
        self.assertEqual(resource["ProductVersion"], recorded["Version-Text"])
        self.assertIn(recorded["Version-Text"].encode() + b"\0", read_bytes(os.path.join(self.folder, "libcurl.dll")))

    def test_msgboard_carries_the_recorded_libjpeg_turbo(self):
        recorded = self.recorded["libjpeg-turbo"]
        debian = recorded["Debian-Source"].split(" ", 1)[1]
        upstream = debian.split(":")[-1].rsplit("-", 1)[0]
        self.assertEqual(recorded["Version-Text"], "libjpeg-turbo version %s (build Debian %s)" % (upstream, debian))
        self.assertIn(recorded["Version-Text"].encode(), read_bytes(os.path.join(self.folder, "msgboard.exe")))

    def test_programs_have_the_product_version_resource(self):
        for name, description in DESCRIPTIONS.items():
            with self.subTest(name):
                shown = shipped_versions("resource", wg.windows_path(os.path.join(self.folder, name)))
                self.assertEqual(shown, {
                    "fixed": VERSION + ".0", "translation": "080404b0", "CompanyName": "Korvel",
                    "FileDescription": description, "FileVersion": VERSION, "InternalName": name,
                    "OriginalFilename": name, "ProductName": "Quillpost", "ProductVersion": VERSION})


class Installation(unittest.TestCase):
    def setUp(self):
        self.display = e2e.WhiteDisplay()
        self.work = wg.temp_folder("qp-package-")
        self.server = e2e.MailServer(self.work)

    def tearDown(self):
        self.server.close()
        self.display.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def configure(self, folder, **more):
        """The operator's first step: Guest.ini from the sample, filled in for the test server."""
        shutil.copy(os.path.join(folder, "Guest.ini.sample"), os.path.join(folder, "Guest.ini"))
        shutil.copy(os.path.join(e2e.test_certificates(), "ca.pem"), os.path.join(folder, "inc", "ca.pem"))
        set_ini_values(os.path.join(folder, "Guest.ini"), dict({
            "发件邮箱": ACCOUNT, "SMTP邮件服务器": "localhost", "发件邮箱端口": str(self.server.port),
            "收件邮箱": "boss@test.example", "caFile": "inc\\ca.pem"}, **more))

    def send_one(self, folder, name, count):
        board = PackagedBoard(folder).start()
        try:
            board.type_into(NAME_EDIT, name)
            board.type_into(CONTACT_EDIT, "13900000000")
            board.set_text(MESSAGE_EDIT, "键盘有几个键按不下去。")
            board.send()
            box = board.dialog(90)
            self.assertIsNotNone(box, "no prompt after sending")
            self.assertEqual(box["title"], "发送成功")
            board.answer(box)
            messages = self.server.wait_messages(count)
            self.assertEqual(len(messages), count)
            mail = e2e.parse_mail(messages[-1])
            self.assertIn(name, e2e.decoded_header(mail["subject"]))
            attachments = [p for p in mail.walk() if p.get_content_disposition() == "attachment"]
            self.assertEqual(len(attachments), 1)
            self.assertEqual(e2e.decoded_header(attachments[0].get_filename()), "故障环境截图.jpg")
            self.assertIsNotNone(e2e.jpeg_frame(attachments[0].get_payload(decode=True)))
            time.sleep(0.5)
            return board.inc_files()
        finally:
            board.close()  # removes the folder too

    def test_new_folder_set_up_as_the_guide_says_sends_a_message(self):
        folder = os.path.join(self.work, "网吧留言")
        shutil.move(unpack(PACKAGE, os.path.join(self.work, "unzipped")), folder)
        self.configure(folder)

        # The password, saved with the package's pwdseal.exe.
        pwdseal = wg.start(os.path.join(folder, "pwdseal.exe"), cwd=folder, timeout=300)
        try:
            window = wg.wait_window(title="加密邮箱密码", timeout_ms=30000)
            self.assertIsNotNone(window, "pwdseal showed no window")
            wg.probe("set-text", window["hwnd"], PASSWORD_EDIT, PASSWORD)
            wg.probe("click", window["hwnd"], SAVE_BUTTON)
            box = wg.dialog_of(window["pid"], timeout_ms=30000)
            self.assertIsNotNone(box, "no notice after Save")
            self.assertEqual(box["texts"], ["保存完成"])
            wg.probe("command", box["hwnd"], e2e.IDOK)
            wg.probe("wait-gone", box["hwnd"], "--timeout", 20000, check=False)
            self.assertTrue(os.path.getsize(os.path.join(folder, "inc", "config.db")) > 0)
            wg.probe("key", window["hwnd"], 0x1B)
            self.assertEqual(wg.stop(pwdseal, 20), 0)
        finally:
            if pwdseal.poll() is None:
                wg.stop(pwdseal, 1)
            pwdseal.stdout.close()
            pwdseal.stderr.close()

        # Step 3: the settings check with its test message.
        check = e2e.CheckRun(folder, "/check", "send")
        self.assertEqual(check.close(), 0, check.report)
        self.assertEqual(check.failed(), [])
        self.assertEqual(len(self.server.wait_messages(1)), 1)
        self.assertRegex(e2e.decoded_header(e2e.parse_mail(self.server.messages()[0])["Subject"]),
                         r"^Quillpost 设置检查 ")

        inc = self.send_one(folder, "Han Meimei", 2)
        self.assertEqual([f for f in inc if f != "msgboard.log"], ["bg.jpg", "ca.pem", "cacert.pem", "config.db"])

    def test_newer_package_copied_over_an_installed_older_one_keeps_settings_and_password(self):
        # An older release, installed and in use: its programs say 0.9.0.
        older_bin = os.path.join(self.work, "older-bin")
        os.makedirs(os.path.join(older_bin, "inc"))
        for name in ("msgboard.exe", "pwdseal.exe", "qpconfig.exe", "libssl-3.dll", "libcrypto-3.dll",
                     os.path.join("inc", "cacert.pem")):
            data = read_bytes(os.path.join(wg.BIN_DIR, name))
            if name.endswith(".exe"):
                data = data.replace(VERSION.encode("utf-16-le") + b"\0\0", "0.9.0".encode("utf-16-le") + b"\0\0")
            with open(os.path.join(older_bin, name), "wb") as f:
                f.write(data)
        older = os.path.join(self.work, "quillpost-0.9.0-win32.zip")
        make_package.main(["--bin", older_bin, "--deps", DEPS, "--version", "0.9.0", "--strip", STRIP,
                           "--link-maps", os.path.join(wg.BINARY_DIR, "link-maps"), "--source", wg.SOURCE_DIR,
                           "--output", older])
        folder = os.path.join(self.work, "网吧留言")
        shutil.move(unpack(older, os.path.join(self.work, "older")), folder)
        self.assertEqual(shipped_versions("resource", wg.windows_path(os.path.join(folder, "msgboard.exe")))
                         ["ProductVersion"], "0.9.0")
        self.configure(folder, 留言间隔="0", lastTime="2024-01-05 09:30:00")
        code, _, err = wg.run(os.path.join(wg.BIN_DIR, "sealpass.exe"), PASSWORD,
                              wg.windows_path(os.path.join(folder, "inc", "config.db")))
        self.assertEqual(code, 0, err)
        kept = {name: read_bytes(os.path.join(folder, name))
                for name in ("Guest.ini", os.path.join("inc", "config.db"), os.path.join("inc", "ca.pem"))}

        # The update, as the guide says: the new folder's files copied over, replacing.
        newer = unpack(PACKAGE, os.path.join(self.work, "newer"))
        copy_over(newer, folder)

        for name, data in kept.items():
            self.assertEqual(read_bytes(os.path.join(folder, name)), data, "%s changed by the update" % name)
        for name in [n for n in SHIPPED if n != "inc"] + [os.path.join("inc", "bg.jpg"), os.path.join("inc", "cacert.pem")]:
            self.assertEqual(read_bytes(os.path.join(folder, name)), read_bytes(os.path.join(newer, name)), name)
        for name in DESCRIPTIONS:
            self.assertEqual(shipped_versions("resource", wg.windows_path(os.path.join(folder, name)))
                             ["ProductVersion"], VERSION)
        self.assertEqual(version_file(os.path.join(folder, "VERSION.txt"))[0], "Quillpost %s" % VERSION)

        # The updated programs work with the kept settings and password.
        self.send_one(folder, "Li Lei", 1)


if __name__ == "__main__":
    unittest.main()
