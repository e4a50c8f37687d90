#!/usr/bin/python3
"""The operator's package is reproducible: the same commit, built in two clean
folders of different paths one after the other, with the dependency cache
shared, gives the same quillpost-<version>-win32.zip byte for byte.

Each folder is a fresh repository of the sources as they stand (tracked and
new files, not the build folder), committed with the source's last commit
time, so each build dates its files from its own commit as a clone would.
Only the package target is built (the programs, the root bundle, the zip).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", ".."))
DEPS = os.environ.get("QP_DEPS_CACHE") or "/var/cache/quillpost"
VERSION = os.environ.get("QP_PRODUCT_VERSION") or "1.0.0"
ZIP = "quillpost-%s-win32.zip" % VERSION


def git(folder, *args, env=None):
    return subprocess.run(["git", "-C", folder] + list(args), check=True, capture_output=True, text=True,
                          env=env).stdout


def clean_copy(target, commit_time):
    """The working tree's sources in a new repository at target, committed at commit_time."""
    names = git(SOURCE_DIR, "ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0")
    for name in filter(None, names):
        source = os.path.join(SOURCE_DIR, name)
        if not os.path.lexists(source):
            continue  # deleted in the working tree, not yet committed
        os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
        shutil.copy2(source, os.path.join(target, name), follow_symlinks=False)
    env = dict(os.environ, GIT_AUTHOR_NAME="Rebuilder", GIT_AUTHOR_EMAIL="rebuilder@quillpost.example",
               GIT_COMMITTER_NAME="Rebuilder", GIT_COMMITTER_EMAIL="rebuilder@quillpost.example",
               GIT_AUTHOR_DATE="@%s +0000" % commit_time, GIT_COMMITTER_DATE="@%s +0000" % commit_time)
    git(target, "init", "-q")
    git(target, "add", "-A")
    git(target, "-c", "commit.gpgsign=false", "commit", "-q", "-m", "sources", env=env)


def build_package(folder, log):
    """Configures with the windows preset and builds only the package; returns the build folder."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("QP_SIGN_") and k != "SOURCE_DATE_EPOCH"}
    env["QUILLPOST_CACHE"] = DEPS
    with open(log, "w") as out:
        for command in (["cmake", "--preset", "windows", "-DQP_DEPS_CACHE=" + DEPS],
                        ["cmake", "--build", "--preset", "windows", "--target", "package-win32"]):
            code = subprocess.run(command, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT).returncode
            if code != 0:
                with open(log) as f:
                    raise AssertionError("%s failed in %s:\n%s" % (" ".join(command), folder, f.read()[-4000:]))
    return os.path.join(folder, "build", "windows")


def entry_differences(first, second):
    """Which entries of two zips differ, and where, for the failure message."""
    lines = []
    with zipfile.ZipFile(first) as a, zipfile.ZipFile(second) as b:
        ia, ib = a.infolist(), b.infolist()
        if [i.filename for i in ia] != [i.filename for i in ib]:
            lines.append("entries: %s / %s" % ([i.filename for i in ia], [i.filename for i in ib]))
        for x, y in zip(ia, ib):
            if (x.date_time, x.external_attr, x.create_system) != (y.date_time, y.external_attr, y.create_system):
                lines.append("%s: attributes %s / %s" % (x.filename, (x.date_time, x.external_attr),
                                                         (y.date_time, y.external_attr)))
            da, db = a.read(x), b.read(y)
            if da != db:
                at = next((i for i in range(min(len(da), len(db))) if da[i] != db[i]), min(len(da), len(db)))
                lines.append("%s: differs from byte %d (sizes %d / %d)" % (x.filename, at, len(da), len(db)))
    return "\n".join(lines) or "(entries equal: the zip's own structure differs)"


class ReproduciblePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="qp-repro-")
        commit_time = git(SOURCE_DIR, "log", "-1", "--format=%ct").strip()
        # Two folders of different paths and lengths.
        cls.folders = [os.path.join(cls.work, "a"), os.path.join(cls.work, "second", "rebuild-in-a-longer-folder")]
        cls.builds = []
        for i, folder in enumerate(cls.folders):
            clean_copy(folder, commit_time)
            cls.builds.append(build_package(folder, os.path.join(cls.work, "build-%d.log" % i)))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_two_builds_give_the_same_zip_and_checksums(self):
        first, second = (os.path.join(b, ZIP) for b in self.builds)
        with open(first, "rb") as f:
            a = f.read()
        with open(second, "rb") as f:
            b = f.read()
        if a != b:
            self.fail("the two packages differ:\n" + entry_differences(first, second))
        sums = []
        for build in self.builds:
            with open(os.path.join(build, "SHA256SUMS")) as f:
                sums.append(f.read())
        self.assertEqual(sums[0], sums[1])
        print("%s: %d bytes, identical in both builds; %s" % (ZIP, len(a), sums[0].strip()))

    def test_no_folder_of_either_build_in_any_shipped_file(self):
        with zipfile.ZipFile(os.path.join(self.builds[0], ZIP)) as archive:
            for info in archive.infolist():
                data = archive.read(info)
                for folder in self.folders + [self.work]:
                    self.assertNotIn(folder.encode(), data, info.filename)


if __name__ == "__main__":
    unittest.main()
