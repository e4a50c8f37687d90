#!/usr/bin/python3
"""scripts/wine-run: a program takes the code pages of the locale it is started
with (QP_CODE_PAGE's locale, zh_CN.UTF-8 when none is given, never the caller's
own LC_ALL), also while a program under another locale runs in the same prefix;
ending wine-run's process group ends the program."""
import os
import subprocess
import sys
import time
import unittest
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine_gui as wg  # noqa: E402

WINPROBE = os.path.join(wg.BIN_DIR, "winprobe.exe")


def code_pages(env):
    code, out, err = wg.run(WINPROBE, "code-page", env=env)
    if code != 0:
        raise AssertionError("winprobe code-page failed (%s): %s" % (code, err.decode(errors="replace")))
    return [line for line in out.decode().splitlines() if line.startswith("{")]


class WineRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = wg.Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def test_each_program_has_the_code_pages_of_its_locale(self):
        # Another locale's program runs meanwhile in the same prefix.
        other = wg.start(WINPROBE, "wait-window", "--class", "NoSuchWindowClass", "--timeout", "120000",
                         env=wg.code_page_env(950))
        self.addCleanup(lambda: (wg.stop(other, 0), other.stdout.close(), other.stderr.close()))
        cases = [
            ("default", {}, '{"ansi": 936, "oem": 936}'),
            ("the caller's LC_ALL is not taken", {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}, '{"ansi": 936, "oem": 936}'),
            ("950: zh_TW", wg.code_page_env(950), '{"ansi": 950, "oem": 950}'),
            ("1252: C", wg.code_page_env(1252), '{"ansi": 1252, "oem": 437}'),
            ("65001: hi_IN, no ANSI code page, UTF-8", wg.code_page_env(65001), '{"ansi": 65001, "oem": 65001}'),
        ]
        for name, env, expected in cases:
            with self.subTest(name):
                self.assertEqual(code_pages(env), [expected])
        self.assertIsNone(other.poll(), "the other locale's program ended early")

    def test_ending_the_process_group_ends_the_program(self):
        # A program that would wait two minutes, known by a word of its command line.
        marker = "NoSuchWindowClass" + uuid.uuid4().hex

        def running():
            return subprocess.run(["pgrep", "-f", marker], capture_output=True, text=True).stdout.split()

        program = wg.start(WINPROBE, "wait-window", "--class", marker, "--timeout", "120000")
        self.addCleanup(lambda: (program.stdout.close(), program.stderr.close()))
        end = time.time() + 30
        while time.time() < end and len(running()) < 3:  # wine-run, timeout, the program
            time.sleep(0.1)
        self.assertGreaterEqual(len(running()), 3)
        wg.stop(program, 0)  # ends wine-run's process group
        end = time.time() + 10
        while time.time() < end and running():
            time.sleep(0.1)
        self.assertEqual(running(), [])


if __name__ == "__main__":
    unittest.main()
