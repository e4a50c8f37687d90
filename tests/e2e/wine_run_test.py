#!/usr/bin/python3
"""scripts/wine-run: a program takes the code pages of the locale it is started
with (QP_WINE_LOCALE, zh_CN.UTF-8 when none is given, never the caller's own
LC_ALL), also while a program under another locale runs in the same prefix."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine_gui as wg  # noqa: E402

WINPROBE = os.path.join(wg.BIN_DIR, "winprobe.exe")


def code_pages(env):
    code, out, err = wg.run(WINPROBE, "code-page", env=env)
    if code != 0:
        raise AssertionError("winprobe code-page failed (%s): %s" % (code, err.decode(errors="replace")))
    return [line for line in out.decode().splitlines() if line.startswith("{")]


class CodePages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = wg.Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def test_each_program_has_the_code_pages_of_its_locale(self):
        # Another locale's program runs meanwhile in the same prefix.
        other = wg.start(WINPROBE, "wait-window", "--class", "NoSuchWindowClass", "--timeout", "120000",
                         env={"QP_WINE_LOCALE": "zh_TW.UTF-8"})
        self.addCleanup(lambda: (wg.stop(other, 0), other.stdout.close(), other.stderr.close()))
        cases = [
            ("default", {}, '{"ansi": 936, "oem": 936}'),
            ("the caller's LC_ALL is not taken", {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}, '{"ansi": 936, "oem": 936}'),
            ("zh_TW", {"QP_WINE_LOCALE": "zh_TW.UTF-8"}, '{"ansi": 950, "oem": 950}'),
            ("C", {"QP_WINE_LOCALE": "C.UTF-8"}, '{"ansi": 1252, "oem": 437}'),
            ("hi_IN: no ANSI code page, UTF-8", {"QP_WINE_LOCALE": "hi_IN.UTF-8"}, '{"ansi": 65001, "oem": 65001}'),
        ]
        for name, env, expected in cases:
            with self.subTest(name):
                self.assertEqual(code_pages(env), [expected])
        self.assertIsNone(other.poll(), "the other locale's program ended early")


if __name__ == "__main__":
    unittest.main()
