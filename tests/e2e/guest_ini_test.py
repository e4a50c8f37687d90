#!/usr/bin/python3
"""The operator's sample Guest.ini saved by Notepad in each encoding: msgboard.exe
reads the same settings from each, and a send changes only its lastTime line.
And a Guest.ini that another program holds as msgboard starts."""
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
from msgboard_e2e import Board  # noqa: E402

SAMPLE = os.path.join(e2e.wg.SOURCE_DIR, "assets", "Guest.sample.ini")
NAME, CONTACT, MESSAGE = "Han Meimei", "QQ 10001", "三楼的打印机没有反应"

# (name, encode): how Notepad writes the text (CR LF line ends) in each of its encodings.
ENCODINGS = [
    ("ANSI (GBK)", lambda text: text.encode("gbk")),
    ("UTF-8", lambda text: text.encode("utf-8")),
    ("UTF-8 with BOM", lambda text: b"\xef\xbb\xbf" + text.encode("utf-8")),
    ("UTF-16 LE", lambda text: b"\xff\xfe" + text.encode("utf-16-le")),
]

from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)


def sample_for(port):
    """The sample as the operator fills it in for the test's mail server."""
    with open(SAMPLE, encoding="utf-8") as f:
        text = f.read()
    values = {"发件邮箱": e2e.ACCOUNT, "SMTP邮件服务器": "127.0.0.1", "发件邮箱端口": str(port), "caFile": "inc\\ca.pem"}
    for key, value in values.items():
        text, n = re.subn(r"(?m)^%s=.*$" % re.escape(key), lambda m: "%s=%s" % (key, value), text)
        assert n == 1, key
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


class GuestIniEncodings(unittest.TestCase):
    def test_every_encoding_gives_the_same_settings_and_keeps_its_bytes(self):
        work = e2e.wg.temp_folder("qp-ini-")
        self.addCleanup(shutil.rmtree, work, True)
        server = e2e.MailServer(work)
        self.addCleanup(server.close)
        text = sample_for(server.port)
        for name, encode in ENCODINGS:
            with self.subTest(encoding=name):
                board = Board(sections=None)
                try:
                    self.check_encoding(board, server, name, encode, text)
                finally:
                    # Ended before the next one starts (it would be a second copy).
                    board.close()

    def check_encoding(self, board, server, name, encode, text):
        original = encode(text)
        with open(board.ini, "wb") as f:
            f.write(original)
        board.start()

        # The window shows the settings.
        self.assertEqual(board.window()["text"], "星光网吧 客人留言")
        children = board.children()
        self.assertEqual(children[e2e.TITLE_LABEL]["text"], "星光网吧 客人留言")
        self.assertEqual(children[e2e.ANNOUNCEMENT]["text"],
                         "在本场所遇到任何问题，请留言告诉我们，我们将尽快为您解决，祝您上网愉快。")
        self.assertEqual(children[e2e.GROUP_LABEL]["text"], "加入本店Q群")
        self.assertTrue(children[e2e.GROUP_LABEL]["visible"])
        self.assertEqual(children[e2e.TYPE_COMBO]["text"], "网络故障")

        # A send uses the server, account, recipients, room name, types,
        # screenshot flag and prompts of the file.
        before = len(server.messages())
        board.fill(NAME, CONTACT, MESSAGE, type_index=3)
        board.send()
        box = board.dialog(60)
        self.assertIsNotNone(box, "no prompt")
        self.assertEqual((box["title"], box["texts"]), ("发送成功", ["留言已送达网管，我们会尽快为您处理，谢谢！"]))
        board.answer(box)
        self.assertTrue(board.wait_button_restored())
        mails = server.wait_messages(before + 1)
        self.assertEqual(len(mails), before + 1)
        mail = e2e.parse_mail(mails[-1])
        self.assertEqual(e2e.decoded_header(mail["Subject"]),
                         "星光网吧 %s号机 %s 留言" % (e2e.computer_name(), NAME))
        with open(mails[-1][:-4] + ".env") as f:
            self.assertEqual(f.read().split("\n")[1:2], ["boss@example.com"])
        parts = [p for p in mail.walk() if not p.is_multipart()]
        self.assertEqual(len(parts), 2)  # isSendimg=1: the screenshot
        self.assertIn("问题类型： 服务建议".encode("gbk"), parts[0].get_payload(decode=True))

        # Every byte but the lastTime line's is as Notepad saved it.
        with open(board.ini, "rb") as f:
            after = f.read()
        written = re.search(r"(?m)^lastTime=(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\r$",
                            after.decode("utf-16" if name == "UTF-16 LE" else
                                         "utf-8-sig" if name.startswith("UTF-8") else "gbk"))
        self.assertIsNotNone(written, after[:200])
        expected = encode(text.replace("\r\nlastTime=\r\n", "\r\nlastTime=%s\r\n" % written.group(1)))
        self.assertEqual(after, expected)


class HeldGuestIni(e2e.WorkCase):
    """Guest.ini held open by another program (a copy tool, a sync client) as msgboard starts."""

    work_prefix = "qp-held-"

    def board(self):
        board = Board(e2e.settings(25), with_background=False)
        self.cleanups.append(board.close)
        return board

    def hold(self, board):
        held = e2e.HeldFile(board.ini, self.work)
        self.cleanups.append(lambda: held.process.poll() is None and held.release())
        return held

    def test_held_for_a_moment_it_is_waited_for(self):
        board = self.board()
        # msgboard removes this leftover just before it reads its settings.
        marker = os.path.join(board.inc, "dsc.jpg")
        with open(marker, "wb") as f:
            f.write(b"an earlier guest's screen")
        held = self.hold(board)
        board.process = e2e.wg.start(os.path.join(board.folder, "msgboard.exe"), cwd=board.folder)
        self.assertTrue(board.wait_until(lambda: not os.path.exists(marker), 60), "msgboard did not start")
        time.sleep(1.5)
        self.assertEqual(held.release(), 0)
        window = e2e.wg.wait_window(cls="QuillpostWindow", timeout_ms=30000)
        self.assertIsNotNone(window, "no window")
        board.hwnd, board.pid = window["hwnd"], window["pid"]
        self.assertTrue(board.wait_until(lambda: board.window()["visible"], 10))
        self.assertEqual(board.window()["text"], "星光网吧 留言板")
        self.assertEqual(board.child(e2e.TITLE_LABEL)["text"], "星光网吧 留言板")
        self.assertEqual(board.log_records(), [])

    def test_held_throughout_the_session_runs_on_defaults_and_the_log_says_why(self):
        board = self.board()
        held = self.hold(board)
        started = time.time()
        board.start()
        self.assertGreaterEqual(time.time() - started, 4)  # it waited for the file first
        self.assertEqual(board.window()["text"], "")
        records = board.log_records()
        self.assertEqual(len(records), 1, records)
        record = records[0]
        self.assertRegex(record.split("\r\n", 1)[0], r"^---- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Guest\.ini 读不出  电脑：%s  "
                         % re.escape(e2e.computer_name()))
        self.assertIn("  %s：" % e2e.wg.windows_path(board.ini), record)
        self.assertRegex(record, r"Guest\.ini：\S")  # the system's words
        self.assertIn("这次运行的每一项设置都按默认值：没有标题，留言发不出去。", record)
        self.assertIn("已经等了 5 秒", record)
        self.assertEqual(held.release(), 0)


if __name__ == "__main__":
    unittest.main()
