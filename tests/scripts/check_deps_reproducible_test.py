#!/usr/bin/python3
"""scripts/check-deps-reproducible.py: what it says about two builds that differ.

Its comparison is tried on small real files: two Windows programs linked by
MinGW-w64 with different SOURCE_DATE_EPOCH (the linker writes it as the PE
time stamp), and two static libraries (ar) whose second member differs. The
rebuild itself (scripts/deps.sh in a second cache) takes many minutes and is
run by hand.
"""
import importlib.util
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
spec = importlib.util.spec_from_file_location(
    "check_deps_reproducible", os.path.join(SOURCE_DIR, "scripts", "check-deps-reproducible.py"))
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)


class Describe(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qp-check-deps-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_pe_time_stamp_is_found_in_the_pe_headers(self):
        with open(self.path("p.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        for name, epoch in (("a.exe", "1600000000"), ("b.exe", "1700000000"), ("c.exe", "1600000000")):
            subprocess.run(["i686-w64-mingw32-gcc", self.path("p.c"), "-o", self.path(name)], check=True,
                           env=dict(os.environ, SOURCE_DATE_EPOCH=epoch))
        self.assertEqual(self.read("a.exe"), self.read("c.exe"), "same date, same bytes")
        lines = check.describe(self.read("a.exe"), self.read("b.exe"))
        # The COFF header's TimeDateStamp (8 bytes after the PE signature) and the
        # optional header's CheckSum (64 bytes into it), and nothing else.
        data = self.read("a.exe")
        pe = int.from_bytes(data[0x3C:0x40], "little")
        fields = {"time stamp": (pe + 8, pe + 12), "checksum": (pe + 24 + 64, pe + 24 + 68)}
        self.assertEqual(lines[0], "%d differing ranges, %d bytes" % (len(lines) - 1, sum(
            int(line.split("(")[1].split()[0]) for line in lines[1:])))
        covered = set()
        for line in lines[1:]:
            self.assertRegex(line, r"^  0x[0-9a-f]{8}-0x[0-9a-f]{8} \(\d+ bytes\) in PE headers\+0x[0-9a-f]+: ")
            start, end = (int(x, 16) for x in line.split()[0].split("-"))
            field = next(n for n, (s, e) in fields.items() if s <= start and end <= e)
            covered.add(field)
        self.assertEqual(covered, set(fields))

    def test_archive_member_is_named(self):
        for name, text in (("one.o", b"first member\n"), ("two.o", b"second, A\n"), ("two-b.o", b"second, B\n")):
            with open(self.path(name), "wb") as f:
                f.write(text)
        os.rename(self.path("two-b.o"), self.path("b-two.o"))
        os.makedirs(self.path("b"))
        shutil.copy(self.path("one.o"), self.path("b/one.o"))
        shutil.copy(self.path("b-two.o"), self.path("b/two.o"))
        subprocess.run(["ar", "rcD", self.path("a.a"), "one.o", "two.o"], cwd=self.work, check=True)
        subprocess.run(["ar", "rcD", self.path("b.a"), "one.o", "two.o"], cwd=self.path("b"), check=True)
        lines = check.describe(self.read("a.a"), self.read("b.a"))
        self.assertEqual(lines[0], "1 differing ranges, 1 bytes")
        self.assertIn(" in two.o+0x", lines[1])

    def test_sizes_are_told_when_they_differ(self):
        lines = check.describe(b"abcdef", b"abcXefgh")
        self.assertEqual(lines[0], "sizes 6 and 8 bytes")
        self.assertEqual(lines[1], "2 differing ranges, 3 bytes")


if __name__ == "__main__":
    unittest.main()
