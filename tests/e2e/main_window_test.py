#!/usr/bin/python3
"""msgboard.exe's window on screen under Wine: layout, settings, picture, shadow, about box."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
from msgboard_e2e import Board, settings  # noqa: E402

GREY = (128, 128, 128)
# Design places of the controls in the window: id, class, x, y, width, height.
LAYOUT = [
    (e2e.GROUP_LABEL, "QuillpostTransLabel", 24, 256, 72, 64),
    (e2e.CONTENT_CAPTION, "QuillpostTransLabel", 24, 225, 72, 24),
    (e2e.SEPARATOR_LINE, "QuillpostLabel", 24, 107, 370, 1),
    (e2e.ANNOUNCEMENT, "QuillpostTransLabel", 24, 46, 384, 48),
    (e2e.SEND_BUTTON, "Button", 104, 337, 288, 40),
    (e2e.MESSAGE_EDIT, "Edit", 104, 227, 288, 97),
    (e2e.TYPE_COMBO, "ComboBox", 104, 193, 288, 24),
    (e2e.TYPE_CAPTION, "QuillpostTransLabel", 24, 193, 72, 24),
    (e2e.CONTACT_CAPTION, "QuillpostTransLabel", 24, 161, 72, 24),
    (e2e.CONTACT_EDIT, "Edit", 104, 161, 288, 24),
    (e2e.NAME_EDIT, "Edit", 104, 129, 288, 24),
    (e2e.NAME_CAPTION, "QuillpostTransLabel", 24, 129, 72, 24),
    (e2e.TITLE_LABEL, "QuillpostTransLabel", 13, 8, 195, 24),
    (e2e.HELP_LABEL, "QuillpostTransLabel", 334, 3, 24, 32),
    (e2e.MINIMIZE_LABEL, "QuillpostTransLabel", 362, 2, 24, 32),
    (e2e.CLOSE_LABEL, "QuillpostTransLabel", 391, -1, 24, 32),
]
# An empty stretch of background between the separator and the name box.
EMPTY_AREA = (300, 111, 390, 127)

from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.shots = e2e.wg.temp_folder("qp-shots-")

    def tearDown(self):
        shutil.rmtree(self.shots, ignore_errors=True)

    def start(self, board):
        self.addCleanup(board.close)
        return board.start()

    def start_with(self, board, env):
        self.addCleanup(board.close)
        return board.start(env=env)

    def shot(self, name):
        return e2e.Screenshot(os.path.join(self.shots, name + ".ppm"))

    def window_area(self, shot, board, area):
        left, top = board.window()["rect"][:2]
        return shot.area(left + area[0], top + area[1], left + area[2], top + area[3])

    def test_settings_picture_and_shadow_on_screen(self):
        board = self.start(Board(settings(25)))
        window = board.window()
        self.assertEqual(window["text"], "星光网吧 留言板")
        left, top, right, bottom = window["rect"]
        self.assertEqual((right - left, bottom - top), (414, 400))

        children = board.children()
        for unit, cls, x, y, w, h in LAYOUT:
            with self.subTest(unit=hex(unit)):
                c = children[unit]
                self.assertEqual(c["class"], cls)
                self.assertTrue(c["visible"])
                self.assertEqual(c["rect"], [x, y, x + w, y + h])
        self.assertEqual(children[e2e.TITLE_LABEL]["text"], "星光网吧 留言板")
        self.assertEqual(children[e2e.ANNOUNCEMENT]["text"], "欢迎光临，遇到问题请留言。")
        self.assertEqual(children[e2e.GROUP_LABEL]["text"], "加入本店Q群")
        self.assertEqual(children[e2e.TYPE_COMBO]["text"], "网络问题")
        self.assertEqual(children[e2e.SEND_BUTTON]["text"], e2e.SEND_CAPTION)

        shot = self.shot("window")
        # The title is drawn in white over the darker title row.
        title = self.window_area(shot, board, (13, 8, 208, 32))
        self.assertGreater(sum(1 for p in title if min(p) > 200), 30)
        # The background picture, a dark blue, not the grey of the window.
        background = self.window_area(shot, board, EMPTY_AREA)
        self.assertTrue(all(p[2] - p[0] > 40 for p in background), background[:3])
        # The drop shadow: dark just outside each edge, the white screen further out.
        middle_x, middle_y = (left + right) // 2, (top + bottom) // 2
        for near, far in [((right + 1, middle_y), (right + 40, middle_y)),
                          ((left - 2, middle_y), (left - 40, middle_y)),
                          ((middle_x, bottom + 1), (middle_x, bottom + 40)),
                          ((middle_x, top - 2), (middle_x, top - 40))]:
            with self.subTest(near=near):
                self.assertLess(max(shot.pixel(*near)), 100)
                self.assertEqual(shot.pixel(*far), (255, 255, 255))

    def test_without_picture_grey_and_without_group_title_no_group_label(self):
        sections = settings(25)
        sections["网吧Q群"] = [("title", ""), ("url", "https://qun.example.cn/")]
        board = self.start(Board(sections, with_background=False))
        group = board.child(e2e.GROUP_LABEL)
        self.assertFalse(group["visible"])
        self.assertEqual(group["text"], "")
        shot = self.shot("grey")
        self.assertEqual(set(self.window_area(shot, board, EMPTY_AREA)), {GREY})
        # Everything else is there as designed.
        for unit, _, x, y, w, h in LAYOUT:
            if unit != e2e.GROUP_LABEL:
                with self.subTest(unit=hex(unit)):
                    self.assertTrue(board.child(unit)["visible"])

    def test_about_box_shows_over_the_mask_and_no_closes_both(self):
        board = self.start(Board(settings(25)))
        # Above the box, which the screen centres over the window.
        whole = (0, 0, 414, 110)
        before = e2e.brightness(self.window_area(self.shot("before"), board, whole))

        board.click(e2e.HELP_LABEL)
        box = board.dialog(30)
        self.assertIsNotNone(box)
        self.assertEqual(box["title"], "欢迎使用")
        text = box["texts"][0]
        lines = text.split("\r\n")
        self.assertEqual(lines[0], "本程序绿色温纯无广告，用于统计收集用户问题。")
        self.assertEqual(lines[1], "")
        self.assertTrue(lines[2].startswith("作者：Korvel , "), lines[2])
        self.assertTrue(lines[3].startswith("邮箱: "), lines[3])
        self.assertEqual(lines[4], "欢迎OEM，定制软件。")
        self.assertEqual(lines[5], "")
        self.assertTrue(lines[6].startswith("点击 [是] 访问Korvel软件 官网 https://"), lines[6])
        self.assertEqual(len(box["buttons"]), 2)
        # The mask covers the window, a darkened picture of it; the window
        # itself is disabled by the box it owns.
        self.assertEqual(len(board.masks()), 1)
        self.assertFalse(board.window()["enabled"])
        during = e2e.brightness(self.window_area(self.shot("during"), board, whole))
        self.assertLess(during, before * 0.95)
        self.assertGreater(during, before * 0.5)

        self.assertTrue(board.answer(box, e2e.IDNO))
        self.assertTrue(board.wait_until(lambda: board.masks() == [], 10))
        self.assertTrue(board.window()["enabled"])
        after = e2e.brightness(self.window_area(self.shot("after"), board, whole))
        self.assertAlmostEqual(after, before, delta=1.0)
        self.assertEqual(e2e.wg.probe("top", "--class", "#32770"), [])

    def test_group_link_opens_web_addresses_only_and_one_without_scheme_as_http(self):
        browser = e2e.BrowserRecorder(self.shots)
        for url, opened in (("qm.qq.com/q/AbCd123", "http://qm.qq.com/q/AbCd123"),
                            ("https://qun.example.cn/join?id=7", "https://qun.example.cn/join?id=7"),
                            ("file:///C:/windows/notepad.exe", None),
                            ("C:\\windows\\notepad.exe", None)):
            with self.subTest(url=url):
                sections = settings(25)
                sections["网吧Q群"] = [("title", "加入本店Q群"), ("url", url)]
                board = Board(sections)
                try:
                    board.start(env=browser.env())
                    before = len(browser.opened())
                    board.click(e2e.GROUP_LABEL)
                    if opened:
                        self.assertEqual(browser.wait_opened(before + 1)[before:], [opened])
                    else:
                        time.sleep(5)
                        self.assertEqual(browser.opened()[before:], [])
                        # Nor is it started as a program.
                        self.assertEqual(e2e.wg.probe("top", "--class", "Notepad"), [])
                finally:
                    board.close()  # ended before the next one starts

    def test_about_box_yes_opens_the_makers_web_site(self):
        browser = e2e.BrowserRecorder(self.shots)
        board = self.start_with(Board(settings(25)), env=browser.env())
        board.click(e2e.HELP_LABEL)
        box = board.dialog(30)
        self.assertIsNotNone(box)
        site = box["texts"][0].split("\r\n")[6].rsplit(" ", 1)[1]
        self.assertTrue(board.answer(box, e2e.IDYES))
        # (the shell adds the root path "/" to an address without one)
        self.assertEqual([a.rstrip("/") for a in browser.wait_opened(1)], [site.rstrip("/")])
        self.assertTrue(board.wait_until(lambda: board.masks() == [], 10))


if __name__ == "__main__":
    unittest.main()
