#!/usr/bin/python3
"""The programs on every language setting a café PC may have: the system code
pages 936 (simplified Chinese), 950 (traditional Chinese: Hong Kong, Taiwan,
overseas cafés), 65001 (Windows 10 1903+ and 11 with "Beta: Use Unicode UTF-8
for worldwide language support") and 1252 (Western European), each taken by
Wine from the locale (scripts/wine-run, QP_CODE_PAGE).

Under each: every window shows the same characters, read back through the
UTF-16 calls (WM_GETTEXT, the combo box's entries, the X window's title that
the taskbar shows) and from the drawn labels' own texts, and drawn as under 936
(the same pixels: the Chinese face renders); a GBK Guest.ini's title reaches the
window and the taskbar; what a guest pastes, in any script, arrives in the mail
exactly; and the program folder's path holds characters that no one of these
code pages holds whole.
"""
import email
import email.policy
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
import qpconfig_e2e as q  # noqa: E402
from msgboard_e2e import Board, settings  # noqa: E402
from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)

wg = e2e.wg

# A folder named in three scripts: 張 (not in GBK's code page 936 as such,
# nor 张 in 950's Big5), é (not in 936 or 950), 䶮 (in none of the four).
FOLDER = "客人電腦-José-張三-王䶮"

# The words a guest pastes: CJK Extension A and B, an emoji, Korean,
# traditional Chinese, a joiner sequence and a skin tone, kana, Tibetan,
# Uyghur (Arabic script, right to left), Mongolian.
NAME = "王䶮𠮷"
CONTACT = "張三 13800000000"
MESSAGE_LINES = ["耳机没有声音😊 안녕하세요", "二樓耳機沒有聲音", "👨‍👩‍👧 👍🏽 ありがとう",
                 "བཀྲ་ཤིས་བདེ་ལེགས། ياخشىمۇسىز ᠮᠣᠩᠭᠣᠯ"]

# The main window's own texts and places of the labels drawn on its picture.
CAPTIONS = {e2e.NAME_CAPTION: "您的大名：", e2e.CONTACT_CAPTION: "联系方式：", e2e.TYPE_CAPTION: "问题类型：",
            e2e.CONTENT_CAPTION: "留言内容："}
DRAWN = {"title": (13, 8, 208, 32), "announcement": (24, 46, 408, 94), "captions": (24, 129, 96, 249),
         "group": (24, 256, 96, 320), "send button": (104, 337, 392, 377)}


def x_window_names(wm_class):
    """The titles of the X windows of a program (what a taskbar shows)."""
    ids = subprocess.run(["xdotool", "search", "--class", wm_class], capture_output=True, text=True).stdout.split()
    names = []
    for x in ids:
        name = subprocess.run(["xdotool", "getwindowname", x], capture_output=True).stdout
        names.append(name.decode("utf-8", errors="replace").rstrip("\n"))
    return names


class CodePages(e2e.WorkCase):
    work_prefix = "qp-code-pages-"

    def env(self, code_page):
        env = wg.code_page_env(code_page)
        self.assertEqual(wg.code_page_of(env), code_page, "Wine did not take the code page from the locale")
        return env

    def board(self, sections, **kwargs):
        b = Board(sections, folder_name=FOLDER, **kwargs)
        self.cleanups.append(b.close)
        return b

    def test_every_window_shows_the_same_characters(self):
        sections = settings(25)  # a Guest.ini saved as ANSI (GBK) on a Chinese Windows
        drawn_at_936 = {}
        for code_page in wg.CODE_PAGES:
            with self.subTest(code_page=code_page):
                env = self.env(code_page)
                b = self.board(sections)
                board = b.start(env=env)
                try:
                    # The window, its title row and the taskbar: 程序标题 of the GBK file.
                    self.assertEqual(board.window()["text"], "星光网吧 留言板")
                    self.assertIn("星光网吧 留言板", x_window_names("msgboard.exe"))
                    children = board.children()
                    self.assertEqual(children[e2e.TITLE_LABEL]["text"], "星光网吧 留言板")
                    self.assertEqual(children[e2e.ANNOUNCEMENT]["text"], "欢迎光临，遇到问题请留言。")
                    self.assertEqual(children[e2e.GROUP_LABEL]["text"], "加入本店Q群")
                    for unit, text in CAPTIONS.items():
                        self.assertEqual(children[unit]["text"], text)
                    self.assertEqual(children[e2e.SEND_BUTTON]["text"], e2e.SEND_CAPTION)
                    self.assertEqual(board.combo_items(), (["网络问题", "电脑故障", "其他"], 0))
                    self.assertEqual(children[e2e.TYPE_COMBO]["text"], "网络问题")

                    # Drawn as under 936, pixel for pixel: the face renders Chinese
                    # on every setting (and white text is there at all).
                    shot = e2e.Screenshot(os.path.join(self.work, "cp%d.ppm" % code_page))
                    left, top = board.window()["rect"][:2]
                    for name, (x0, y0, x1, y1) in DRAWN.items():
                        pixels = shot.area(left + x0, top + y0, left + x1, top + y1)
                        if code_page == 936:
                            drawn_at_936[name] = pixels
                            if name != "send button":
                                self.assertGreater(sum(1 for p in pixels if min(p) > 200), 30, name)
                        else:
                            self.assertTrue(pixels == drawn_at_936[name], "%s drawn otherwise than under 936" % name)

                    # The about box.
                    board.click(e2e.HELP_LABEL)
                    box = board.dialog(30)
                    self.assertIsNotNone(box)
                    self.assertEqual(box["title"], "欢迎使用")
                    lines = box["texts"][0].split("\r\n")
                    self.assertEqual(lines[0], "本程序绿色温纯无广告，用于统计收集用户问题。")
                    self.assertTrue(lines[2].startswith("作者：Korvel , 即时通讯：80516273"), lines[2])
                    self.assertEqual(lines[4], "欢迎OEM，定制软件。")
                    self.assertTrue(lines[6].startswith("点击 [是] 访问Korvel软件 官网 https://"), lines[6])
                    self.assertTrue(board.answer(box, e2e.IDNO))
                finally:
                    b.close()

    def test_a_guests_paste_in_any_script_arrives_exactly_in_the_mail(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        message = "\n".join(MESSAGE_LINES)
        for code_page in wg.CODE_PAGES:
            with self.subTest(code_page=code_page):
                count = len(server.messages()) + 1
                env = self.env(code_page)
                b = self.board(settings(server.port))
                board = b.start(env=env)
                try:
                    board.paste_into(e2e.NAME_EDIT, NAME)
                    board.paste_into(e2e.CONTACT_EDIT, CONTACT)
                    board.paste_into(e2e.MESSAGE_EDIT, message)
                    # The boxes hold every character pasted.
                    name, contact, held = board.texts()
                    self.assertEqual((name, contact), (NAME, CONTACT))
                    self.assertEqual(held.replace("\r\n", "\n"), message)
                    board.send()
                    box = board.dialog(90)
                    self.assertIsNotNone(box, "no prompt")
                    self.assertEqual(box["title"], "发送成功", box)
                    board.answer(box)
                    mails = server.wait_messages(count)
                    self.assertEqual(len(mails), count)
                    with open(mails[-1], "rb") as f:
                        mail = email.message_from_binary_file(f, policy=email.policy.default)
                    defects = list(mail.defects)
                    for part in mail.walk():
                        defects += part.defects
                        for _, value in part.items():
                            defects += getattr(value, "defects", ())
                    self.assertEqual(defects, [])
                    self.assertEqual(str(mail["Subject"]),
                                     "星光网吧 %s号机 %s 留言" % (e2e.computer_name(), NAME))
                    self.assertEqual(mail.get_content_charset(), "utf-8")
                    body = mail.get_content()
                    self.assertEqual(body.replace("\r\n", "\n"),
                                     "星光网吧 %s 号机留言，留言者姓名：%s ,联系方式：%s\n问题类型： 网络问题\n问题内容：%s"
                                     % (e2e.computer_name(), NAME, CONTACT, message))
                finally:
                    b.close()

    def test_the_settings_windows_pwdseal_and_the_check_show_the_same_characters(self):
        cafe = "星光网吧😊 王䶮𠮷"
        text = ("[config]\r\n程序标题=星光网吧 留言板\r\n网吧名字=%s\r\n发件邮箱=guest@test.example\r\n"
                "SMTP邮件服务器=127.0.0.1\r\n发件邮箱端口=1\r\n收件邮箱=owner@test.example\r\n" % cafe)
        for code_page in wg.CODE_PAGES:
            with self.subTest(code_page=code_page):
                env = self.env(code_page)
                s = q.Settings(b"\xef\xbb\xbf" + text.encode("utf-8"))
                self.cleanups.append(s.close)
                s.start(env=env)
                self.assertEqual(s.window()["text"], q.SETTINGS_TITLE)
                self.assertIn(q.SETTINGS_TITLE, x_window_names("qpconfig.exe"))
                self.assertEqual(s.text(q.CAFE_EDIT), cafe)
                self.assertEqual(s.text(q.TITLE_EDIT), "星光网吧 留言板")
                texts = [c["text"] for c in s.children().values()]
                for label in ("保存", "测试发送", "自动检测", "收件邮箱", "加密方式"):
                    self.assertIn(label, texts)
                s.close()

                # pwdseal, in a folder of three scripts.
                folder = os.path.join(self.work, FOLDER, "cp%d" % code_page)
                wg.copy_programs(folder, ("pwdseal.exe",))
                process = wg.start(os.path.join(folder, "pwdseal.exe"), cwd=folder, env=env)
                try:
                    window = wg.wait_window(cls="QuillpostWindow", title="加密邮箱密码", timeout_ms=30000)
                    self.assertIsNotNone(window)
                    texts = [c["text"] for c in wg.probe("children", window["hwnd"])]
                    self.assertIn("请输入密码：", texts)
                    self.assertIn("保存", texts)
                    self.assertIn("加密邮箱密码", x_window_names("pwdseal.exe"))
                    wg.probe("key", window["hwnd"], 0x1B, check=False)
                finally:
                    wg.stop(process, 15)
                    process.stdout.close()
                    process.stderr.close()

                # msgboard's settings check: its report window.
                b = self.board(settings(1, **{"网吧名字": cafe}), ini_encoding="utf-8-sig")
                check = e2e.CheckRun(b.folder, "/check", env=env)
                self.cleanups.append(check.close)
                self.assertTrue(check.title.startswith(e2e.CHECK_TITLE + " - "), check.title)
                self.assertIn("网吧名字=%s" % cafe, check.report)
                self.assertIn("编码：UTF-8（带 BOM）", check.report)
                self.assertIn("找到 %s" % wg.windows_path(b.ini), check.report)
                check.close()


if __name__ == "__main__":
    unittest.main()
