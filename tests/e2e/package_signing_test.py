#!/usr/bin/python3
"""Signing the operator's package: the distributor's certificate (PKCS#12) and
the file that holds its password, and optionally a time-stamp server.

Each case makes a throwaway CA and a code-signing certificate issued by it
(openssl), packs the build's programs with scripts/make-package.py as the
package step does, and checks every file that cmake/package-contents.json
marks as signed with `osslsigncode verify` against that CA. The time stamps
come from a small RFC 3161 server on 127.0.0.1 (`openssl ts -reply`). The
signed DLL still loads and the signed program's version resource still reads
under Windows (Wine).
"""
import hashlib
import http.server
import importlib.util
import io
import json
import os
import shutil
import subprocess
import sys
import threading
import unittest
import zipfile
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import msgboard_e2e as e2e  # noqa: E402
import package_checks  # noqa: E402

wg = e2e.wg
spec = importlib.util.spec_from_file_location("make_package", os.path.join(wg.SOURCE_DIR, "scripts", "make-package.py"))
make_package = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_package)

DEPS = os.environ.get("QP_DEPS_CACHE") or "/var/cache/quillpost"
STRIP = os.environ.get("QP_STRIP") or "i686-w64-mingw32-strip"
VERSION = os.environ.get("QP_PRODUCT_VERSION") or "1.0.0"
PASSWORD = "throwaway pass 7\u00e9"


def openssl(*args, cwd):
    result = subprocess.run(["openssl"] + list(args), cwd=cwd, capture_output=True, text=True)
    assert result.returncode == 0, "openssl %s: %s" % (" ".join(args), result.stderr)


def make_certificates(folder, ca_name):
    """ca.pem, signer.pfx (its password in password.txt, with a line end) and tsa.pem/tsa.key in folder."""
    with open(os.path.join(folder, "password.txt"), "w", encoding="utf-8") as f:
        f.write(PASSWORD + "\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
            "-subj", "/CN=%s" % ca_name, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    for name, usage in (("signer", "codeSigning"), ("tsa", "critical,timeStamping")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                "-subj", "/CN=Quillpost test %s" % name, cwd=folder)
        with open(os.path.join(folder, name + ".ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n" % usage)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", name + ".pem", "-days", "30", "-extfile", name + ".ext", cwd=folder)
    openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile", "ca.pem",
            "-out", "signer.pfx", "-passout", "file:password.txt", cwd=folder)


class TimeStampServer:
    """An RFC 3161 time-stamp server on 127.0.0.1, answering with openssl ts -reply."""

    def __init__(self, folder):
        config = os.path.join(folder, "tsa.cnf")
        with open(config, "w") as f:
            f.write("[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\n"
                    "serial = %s\ncrypto_device = builtin\nsigner_cert = %s\ncerts = %s\nsigner_key = %s\n"
                    "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
                    "accuracy = secs:1\nordering = yes\ntsa_name = no\ness_cert_id_chain = no\n"
                    "ess_cert_id_alg = sha256\n" % (os.path.join(folder, "tsa.serial"), os.path.join(folder, "tsa.pem"),
                                                    os.path.join(folder, "ca.pem"), os.path.join(folder, "tsa.key")))
        with open(os.path.join(folder, "tsa.serial"), "w") as f:
            f.write("01\n")
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                                        "-out", "/dev/stdout"], input=query, capture_output=True)
                server.requests += 1
                self.send_response(200 if reply.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply.stdout)))
                self.end_headers()
                self.wfile.write(reply.stdout)

            def log_message(self, *args):
                pass

        self.httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def pack(output, *more):
    """make-package.py as the package step runs it; returns what it printed."""
    printed = io.StringIO()
    with redirect_stdout(printed):
        make_package.main(["--bin", wg.BIN_DIR, "--deps", DEPS, "--version", VERSION, "--strip", STRIP,
                           "--link-maps", os.path.join(wg.BINARY_DIR, "link-maps"), "--source", wg.SOURCE_DIR,
                           "--output", output] + list(more))
    return printed.getvalue()


def signed_names():
    with open(os.path.join(wg.SOURCE_DIR, "cmake", "package-contents.json"), encoding="utf-8") as f:
        contents = json.load(f)
    return [p["file"] for p in contents["programs"] if p.get("sign")] + \
        [n for d in contents["dependencies"] if d.get("sign") for n in d["ships"]]


def verify(path, ca, tsa_ca=None):
    command = ["osslsigncode", "verify", "-CAfile", ca]
    if tsa_ca:
        command += ["-TSA-CAfile", tsa_ca]
    result = subprocess.run(command + ["-in", path], capture_output=True, text=True, errors="replace")
    return result.returncode, result.stdout + result.stderr


class SignedPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = wg.temp_folder("qp-signing-")
        cls.keys = os.path.join(cls.work, "keys")
        os.makedirs(cls.keys)
        make_certificates(cls.keys, "Quillpost throwaway CA")
        cls.other = os.path.join(cls.work, "other")
        os.makedirs(cls.other)
        make_certificates(cls.other, "Some other CA")
        cls.unsigned_zip = os.path.join(cls.work, "unsigned", "quillpost-%s-win32.zip" % VERSION)
        os.makedirs(os.path.dirname(cls.unsigned_zip))
        cls.unsigned_said = pack(cls.unsigned_zip)
        cls.unsigned = make_package_folder(cls.unsigned_zip, os.path.join(cls.work, "unsigned-files"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def sign_args(self, keys, url=None):
        more = ["--sign-pkcs12", os.path.join(keys, "signer.pfx"),
                "--sign-password-file", os.path.join(keys, "password.txt")]
        return more + (["--sign-timestamp-url", url] if url else [])

    def test_unsigned_package_says_so_in_one_line_and_carries_no_signature(self):
        self.assertEqual(self.unsigned_said,
                         "make-package: not signed (set QP_SIGN_PKCS12 and QP_SIGN_PASSWORD_FILE to sign)\n")
        for name in signed_names():
            code, text = verify(os.path.join(self.unsigned, name), os.path.join(self.keys, "ca.pem"))
            self.assertNotEqual(code, 0, name)
            self.assertIn("No signature found", text)

    def test_signed_files_verify_against_the_ca_and_the_rest_is_unchanged(self):
        server = TimeStampServer(self.keys)
        try:
            output = os.path.join(self.work, "signed", "quillpost-%s-win32.zip" % VERSION)
            os.makedirs(os.path.dirname(output))
            said = pack(output, *self.sign_args(self.keys, server.url))
        finally:
            server.close()
        self.assertEqual(said, "make-package: signed %s with %s\n"
                         % (", ".join(signed_names()), os.path.join(self.keys, "signer.pfx")))
        self.assertNotIn(PASSWORD, said)
        folder = make_package_folder(output, os.path.join(self.work, "signed-files"))
        ca = os.path.join(self.keys, "ca.pem")
        self.assertEqual(server.requests, len(signed_names()))
        for name in signed_names():
            with self.subTest(name):
                code, text = verify(os.path.join(folder, name), ca, tsa_ca=ca)
                self.assertEqual(code, 0, text)
                self.assertIn("Signature verification: ok", text)
                self.assertIn("Message digest algorithm  : SHA256", text)
                self.assertIn("/CN=Quillpost test signer", text)
                self.assertIn("Timestamp Server Signature verification: ok", text)
                # Another CA does not vouch for it.
                code, text = verify(os.path.join(folder, name), os.path.join(self.other, "ca.pem"))
                self.assertNotEqual(code, 0, text)
        for name in package_checks.shipped_files(folder):
            if name not in signed_names() and name not in ("SBOM.spdx.json", "VERSION.txt"):
                self.assertEqual(package_checks.read_bytes(os.path.join(folder, name)),
                                 package_checks.read_bytes(os.path.join(self.unsigned, name)), name)
        # VERSION.txt and the SBOM list the signed files as shipped; VERSION.txt
        # also each signed DLL as built (the unsigned package's bytes), and
        # nothing else of it changes.
        signed, unsigned = (package_checks.version_sections(os.path.join(f, "VERSION.txt"))
                            for f in (folder, self.unsigned))
        shipped_dlls = 0
        for section, fields in signed.items():
            for key, value in fields.items():
                if not (key.startswith("SHA256-") and key.endswith(".dll")):
                    continue
                name = key[len("SHA256-"):]
                shipped_dlls += 1
                with self.subTest(name):
                    self.assertIn(name, signed_names())
                    self.assertEqual(value, hashlib.sha256(package_checks.read_bytes(os.path.join(folder, name))).hexdigest())
                    self.assertNotEqual(value, unsigned[section][key])
                    self.assertEqual(fields[key + "-As-Built"], unsigned[section][key])
                    self.assertEqual(unsigned[section][key],
                                     hashlib.sha256(package_checks.read_bytes(os.path.join(self.unsigned, name))).hexdigest())
        self.assertEqual(shipped_dlls, len([n for n in signed_names() if n.endswith(".dll")]))
        for section, fields in unsigned.items():
            self.assertFalse([k for k in fields if k.endswith("-As-Built")], section)
            self.assertEqual({k: v for k, v in signed[section].items()
                              if not k.startswith("SHA256-") or not k.endswith((".dll", "-As-Built"))},
                             {k: v for k, v in fields.items() if not k.startswith("SHA256-") or not k.endswith(".dll")},
                             section)
        package_checks.check_sbom(self, folder, DEPS, wg.BIN_DIR)
        with open(os.path.join(os.path.dirname(output), "SHA256SUMS")) as f:
            self.assertEqual(f.read(), "%s  %s\n" % (hashlib.sha256(package_checks.read_bytes(output)).hexdigest(),
                                                     os.path.basename(output)))

        # Windows still loads the signed DLL and reads the signed program.
        code, out, err = wg.run(os.path.join(wg.BIN_DIR, "shippedversions.exe"), "openssl",
                                wg.windows_path(os.path.join(folder, "libcrypto-3.dll")), timeout=60)
        self.assertEqual(code, 0, err)
        self.assertIn("version=OpenSSL ", out.decode())
        code, out, err = wg.run(os.path.join(wg.BIN_DIR, "shippedversions.exe"), "resource",
                                wg.windows_path(os.path.join(folder, "msgboard.exe")), timeout=60)
        self.assertEqual(code, 0, err)
        self.assertIn("ProductVersion=%s" % VERSION, out.decode())

    def test_without_a_time_stamp_server_the_signature_has_none(self):
        output = os.path.join(self.work, "no-ts", "quillpost-%s-win32.zip" % VERSION)
        os.makedirs(os.path.dirname(output))
        pack(output, *self.sign_args(self.keys))
        folder = make_package_folder(output, os.path.join(self.work, "no-ts-files"))
        code, text = verify(os.path.join(folder, "pwdseal.exe"), os.path.join(self.keys, "ca.pem"))
        self.assertEqual(code, 0, text)
        self.assertIn("Timestamp is not available", text)

    def test_a_wrong_password_or_a_missing_file_stops_the_package(self):
        wrong = os.path.join(self.work, "wrong-password.txt")
        with open(wrong, "w") as f:
            f.write("not the password\n")
        cases = [
            ("wrong password", ["--sign-pkcs12", os.path.join(self.keys, "signer.pfx"), "--sign-password-file", wrong]),
            ("no password file", ["--sign-pkcs12", os.path.join(self.keys, "signer.pfx"), "--sign-password-file",
                                  os.path.join(self.work, "missing.txt")]),
            ("no certificate file", ["--sign-pkcs12", os.path.join(self.work, "missing.pfx"),
                                     "--sign-password-file", os.path.join(self.keys, "password.txt")]),
        ]
        for name, more in cases:
            with self.subTest(name):
                output = os.path.join(self.work, "failed", name.replace(" ", "-"), "package.zip")
                os.makedirs(os.path.dirname(output))
                printed = io.StringIO()
                with redirect_stdout(printed), self.assertRaises(SystemExit) as stopped:
                    make_package.main(["--bin", wg.BIN_DIR, "--deps", DEPS, "--version", VERSION, "--strip", STRIP,
                                       "--link-maps", os.path.join(wg.BINARY_DIR, "link-maps"),
                                       "--source", wg.SOURCE_DIR, "--output", output] + more)
                self.assertTrue(str(stopped.exception.code).startswith("make-package: "), stopped.exception.code)
                self.assertNotIn(PASSWORD, str(stopped.exception.code) + printed.getvalue())
                self.assertEqual(os.listdir(os.path.dirname(output)), [])


def make_package_folder(zip_path, folder):
    make_package.extract(zip_path, folder)
    (top,) = os.listdir(folder)
    return os.path.join(folder, top)


if __name__ == "__main__":
    unittest.main()
