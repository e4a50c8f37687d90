#!/usr/bin/python3
"""scripts/enable-deb-src.sh on sample apt source folders of both formats.

Each case lays out an apt folder (sources.list, sources.list.d/*.list,
sources.list.d/*.sources), runs the script on it, and checks the files'
bytes, the names it printed, that a second run changes nothing, and what apt
itself then reads from the folder (`apt-get indextargets`).
"""
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "enable-deb-src.sh")

DEBIAN_DEB822 = textwrap.dedent("""\
    Types: deb
    # http://snapshot.debian.org/archive/debian/20250520T000000Z
    URIs: http://deb.debian.org/debian
    Suites: bookworm bookworm-updates
    Components: main
    Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

    Types: deb
    URIs: http://deb.debian.org/debian-security
    Suites: bookworm-security
    Components: main
    Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
    """)
DEBIAN_DEB822_WITH_SRC = DEBIAN_DEB822.replace("Types: deb\n", "Types: deb deb-src\n")
OTHER_VENDOR_DEB822 = textwrap.dedent("""\
    Types: deb
    URIs: https://deb.nodesource.com/node_20.x
    Suites: nodistro
    Components: main
    Architectures: amd64
    Signed-By: /usr/share/keyrings/nodesource.gpg
    """)
ALL_SUITES = {"bookworm", "bookworm-updates", "bookworm-security"}
CLASSIC = textwrap.dedent("""\
    # Debian 12
    deb http://deb.debian.org/debian bookworm main contrib
    #deb-src http://deb.debian.org/debian bookworm main contrib
    deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://security.debian.org/debian-security bookworm-security main # security
    deb http://deb.debian.org/debian bookworm-updates main
    deb https://packages.cloud.google.com/apt cloud-sdk-bookworm main
    """)
CLASSIC_ENABLED = textwrap.dedent("""\
    # Debian 12
    deb http://deb.debian.org/debian bookworm main contrib
    deb-src http://deb.debian.org/debian bookworm main contrib
    #deb-src http://deb.debian.org/debian bookworm main contrib
    deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://security.debian.org/debian-security bookworm-security main # security
    deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://security.debian.org/debian-security bookworm-security main # security
    deb http://deb.debian.org/debian bookworm-updates main
    deb-src http://deb.debian.org/debian bookworm-updates main
    deb https://packages.cloud.google.com/apt cloud-sdk-bookworm main
    """)

# (name, files before, files expected after, names of the files changed,
#  suites whose source lists apt then reads)
CASES = [
    ("deb822 only", {"sources.list.d/debian.sources": DEBIAN_DEB822,
                     "sources.list.d/nodesource.sources": OTHER_VENDOR_DEB822},
     {"sources.list.d/debian.sources": DEBIAN_DEB822_WITH_SRC,
      "sources.list.d/nodesource.sources": OTHER_VENDOR_DEB822},
     ["sources.list.d/debian.sources"], ALL_SUITES),
    ("one-line sources.list only", {"sources.list": CLASSIC},
     {"sources.list": CLASSIC_ENABLED},
     ["sources.list"], ALL_SUITES),
    ("one-line file in sources.list.d, no final line end", {"sources.list.d/debian.list": CLASSIC.rstrip("\n")},
     {"sources.list.d/debian.list": CLASSIC_ENABLED},
     ["sources.list.d/debian.list"], ALL_SUITES),
    ("deb-src already there", {"sources.list.d/debian.sources": DEBIAN_DEB822_WITH_SRC},
     {"sources.list.d/debian.sources": DEBIAN_DEB822_WITH_SRC},
     [], ALL_SUITES),
    ("deb-src in the other format covers the suites",
     {"sources.list": CLASSIC, "sources.list.d/debian.sources": DEBIAN_DEB822_WITH_SRC},
     {"sources.list": CLASSIC, "sources.list.d/debian.sources": DEBIAN_DEB822_WITH_SRC},
     [], ALL_SUITES),
    ("only the suite without deb-src gets one",
     {"sources.list": "deb http://deb.debian.org/debian bookworm main\n"
                      "deb-src http://deb.debian.org/debian bookworm main\n"
                      "deb http://deb.debian.org/debian-security bookworm-security main\n"},
     {"sources.list": "deb http://deb.debian.org/debian bookworm main\n"
                      "deb-src http://deb.debian.org/debian bookworm main\n"
                      "deb http://deb.debian.org/debian-security bookworm-security main\n"
                      "deb-src http://deb.debian.org/debian-security bookworm-security main\n"},
     ["sources.list"], {"bookworm", "bookworm-security"}),
    ("a disabled stanza stays as it is",
     {"sources.list.d/debian.sources": "Enabled: no\n" + DEBIAN_DEB822.split("\n\n")[0] + "\n"},
     {"sources.list.d/debian.sources": "Enabled: no\n" + DEBIAN_DEB822.split("\n\n")[0] + "\n"},
     [], set()),
]


def lay_out(folder, files):
    os.makedirs(os.path.join(folder, "sources.list.d"), exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


def read(folder, name):
    with open(os.path.join(folder, name)) as f:
        return f.read()


def run(folder):
    return subprocess.run(["bash", SCRIPT, folder, "bookworm"], capture_output=True, text=True, timeout=60)


def apt_targets(folder):
    """(identifier, release) pairs apt reads from the folder, lists of this machine left aside."""
    out = subprocess.run(
        ["apt-get", "-o", "Dir::Etc::SourceList=" + os.path.join(folder, "sources.list"),
         "-o", "Dir::Etc::SourceParts=" + os.path.join(folder, "sources.list.d"),
         "-o", "Dir::State::Lists=" + os.path.join(folder, "no-lists"),
         "indextargets", "--no-release-info", "--format", "$(IDENTIFIER) $(RELEASE)"],
        capture_output=True, text=True, check=True).stdout
    return {tuple(line.split()) for line in out.splitlines() if line.strip()}


class EnableDebSrc(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qp-deb-src-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_cases(self):
        for name, before, after, changed, sources in CASES:
            with self.subTest(name):
                folder = os.path.join(self.work, name.replace(" ", "_"))
                lay_out(folder, before)
                os.chmod(os.path.join(folder, next(iter(before))), 0o640)
                result = run(folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(result.stdout.split()), sorted(os.path.join(folder, c) for c in changed))
                for file, text in after.items():
                    self.assertEqual(read(folder, file), text, file)
                self.assertEqual(os.stat(os.path.join(folder, next(iter(before)))).st_mode & 0o777, 0o640)
                again = run(folder)
                self.assertEqual((again.returncode, again.stdout), (0, ""), "a second run changed something")
                self.assertEqual({r for i, r in apt_targets(folder) if i == "Sources"}, sources)

    def test_this_machines_sources_restored(self):
        """The deb822 file of this machine with deb-src taken out gets exactly its deb-src back."""
        real = "/etc/apt/sources.list.d/debian.sources"
        if not os.path.exists(real) or "deb-src" not in read("/", real.lstrip("/")):
            self.skipTest("this machine's apt has no deb822 file with deb-src")
        original = read("/", real.lstrip("/"))
        lay_out(self.work, {"sources.list.d/debian.sources": original.replace("Types: deb deb-src", "Types: deb")})
        result = run(self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(self.work, "sources.list.d/debian.sources"), original)


if __name__ == "__main__":
    unittest.main()
