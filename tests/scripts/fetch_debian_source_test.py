#!/usr/bin/python3
"""scripts/fetch-debian-source.sh: which version it takes and what it says.

apt-cache and apt-get are replaced on PATH by small scripts that list the
versions of a case and serve or refuse each (a refusal prints apt's own 404
error); dpkg, which orders the versions, is the real one.
"""
import hashlib
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "fetch-debian-source.sh")

FAKE_APT_CACHE = textwrap.dedent("""\
    #!/bin/sh
    # apt-cache showsrc --only-source PACKAGE
    for v in $(cat "$QP_FAKE/listed"); do printf 'Package: %s\\nVersion: %s\\n\\n' "$4" "$v"; done
    """)
FAKE_APT_GET = textwrap.dedent("""\
    #!/bin/sh
    # apt-get source --download-only -q PACKAGE=VERSION
    spec=$4; pkg=${spec%%=*}; v=${spec#*=}
    echo "$v" >> "$QP_FAKE/tried"
    if grep -qxF "$v" "$QP_FAKE/served"; then
      echo "Get:1 http://deb.example/debian bookworm/main $pkg $v (dsc)"
      touch "${pkg}_${v#*:}.dsc"
      exit 0
    fi
    echo "Err:1 http://deb.example/debian-security bookworm-security/main $pkg $v (dsc)"
    echo "  404  Not Found [IP: 192.0.2.1 80]"
    echo "E: Failed to fetch http://deb.example/debian-security/pool/${pkg}_${v#*:}.dsc  404  Not Found [IP: 192.0.2.1 80]"
    exit 100
    """)

# (name, versions listed, versions served, expected stdout lines, expected order tried)
CASES = [
    ("the newest is fetched", ["3.0.17-1~deb12u2", "3.0.22-1~deb12u2", "3.0.20-1~deb12u2"],
     ["3.0.22-1~deb12u2", "3.0.20-1~deb12u2"],
     ["3.0.22-1~deb12u2"], ["3.0.22-1~deb12u2"]),
    ("the newest cannot be fetched", ["3.0.17-1~deb12u2", "3.0.22-1~deb12u2", "3.0.20-1~deb12u2"],
     ["3.0.20-1~deb12u2", "3.0.17-1~deb12u2"],
     ["3.0.20-1~deb12u2", "newest-listed 3.0.22-1~deb12u2"], ["3.0.22-1~deb12u2", "3.0.20-1~deb12u2"]),
    ("Debian's version order: epoch first, ~ before the release, numbers as numbers",
     ["3.0.9-1", "3.0.17-1~deb12u2", "3.0.17-1", "1:2.1.5-2"], ["3.0.9-1"],
     ["3.0.9-1", "newest-listed 1:2.1.5-2"], ["1:2.1.5-2", "3.0.17-1", "3.0.17-1~deb12u2", "3.0.9-1"]),
]


class FetchDebianSource(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qp-fetch-")
        self.fake = os.path.join(self.work, "fake")
        os.makedirs(self.fake)
        for name, text in (("apt-cache", FAKE_APT_CACHE), ("apt-get", FAKE_APT_GET)):
            path = os.path.join(self.fake, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def fetch(self, listed, served, present=()):
        for name, values in (("listed", listed), ("served", served)):
            with open(os.path.join(self.fake, name), "w") as f:
                f.write("".join(v + "\n" for v in values))
        tried = os.path.join(self.fake, "tried")
        if os.path.exists(tried):
            os.remove(tried)
        folder = os.path.join(self.work, "sources")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in present:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        env = dict(os.environ, PATH=self.fake + ":" + os.environ["PATH"], QP_FAKE=self.fake)
        result = subprocess.run(["bash", SCRIPT, "openssl", folder], capture_output=True, text=True, env=env,
                                timeout=60)
        order = []
        if os.path.exists(tried):
            with open(tried) as f:
                order = f.read().split()
        return result, order, folder

    def test_choice_and_warning(self):
        for name, listed, served, stdout, order in CASES:
            with self.subTest(name):
                result, tried, folder = self.fetch(listed, served)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.splitlines(), stdout)
                self.assertEqual(tried, order)
                self.assertTrue(os.path.exists(os.path.join(folder, "openssl_%s.dsc" % stdout[0].split(":")[-1])))
                warnings = [line for line in result.stderr.splitlines() if "WARNING" in line]
                if len(stdout) == 1:
                    self.assertEqual(warnings, [])
                else:
                    newest = stdout[1].split()[1]
                    self.assertEqual(len(warnings), 1, result.stderr)
                    self.assertIn(newest, warnings[0])
                    self.assertIn("using " + stdout[0], warnings[0])
                    self.assertIn("404  Not Found", warnings[0])

    def test_a_version_already_here_whole_is_not_fetched_again(self):
        tarball = b"upstream tree"
        dsc = ("Format: 3.0 (quilt)\nSource: openssl\nVersion: 3.0.20-1~deb12u2\nChecksums-Sha256:\n %s %d %s\n"
               % (hashlib.sha256(tarball).hexdigest(), len(tarball), "openssl_3.0.20.orig.tar.gz")).encode()
        listed = ["3.0.20-1~deb12u2", "3.0.22-1~deb12u2"]
        whole = [("openssl_3.0.20-1~deb12u2.dsc", dsc), ("openssl_3.0.20.orig.tar.gz", tarball)]
        result, tried, _ = self.fetch(listed, [], whole)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(), ["3.0.20-1~deb12u2", "newest-listed 3.0.22-1~deb12u2"])
        self.assertEqual(tried, ["3.0.22-1~deb12u2"])
        # A damaged file is fetched again.
        damaged = [whole[0], ("openssl_3.0.20.orig.tar.gz", b"cut sho")]
        result, tried, _ = self.fetch(listed, ["3.0.20-1~deb12u2"], damaged)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tried, ["3.0.22-1~deb12u2", "3.0.20-1~deb12u2"])

    def test_nothing_fetchable_fails_naming_every_version_and_the_fix(self):
        result, tried, _ = self.fetch(["3.0.20-1~deb12u2", "3.0.22-1~deb12u2"], [])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(tried, ["3.0.22-1~deb12u2", "3.0.20-1~deb12u2"])
        self.assertIn("no version of the source package openssl could be fetched", result.stderr)
        for v in tried:
            self.assertIn("%s: Failed to fetch" % v, result.stderr)
        self.assertIn("apt-get update && bash scripts/deps.sh", result.stderr)

    def test_nothing_listed_fails_saying_how_to_list_sources(self):
        result, tried, _ = self.fetch([], [])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(tried, [])
        self.assertIn("apt lists no source package 'openssl'", result.stderr)
        self.assertIn("bash scripts/enable-deb-src.sh && apt-get update", result.stderr)


if __name__ == "__main__":
    unittest.main()
