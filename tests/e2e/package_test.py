#!/usr/bin/python3
"""The operator's package, as an operator sets it up on a clean machine.

Unpacks quillpost-win32.zip into a new folder with nothing else, points its
sample Guest.ini at the local mail server (and the test CA, as an operator with
a private CA would), saves the mailbox password with the package's own
pwdseal.exe, and sends one message with the package's msgboard.exe.
"""
import importlib.util
import os
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import msgboard_e2e as e2e  # noqa: E402
from msgboard_e2e import ACCOUNT, CONTACT_EDIT, NAME_EDIT, MESSAGE_EDIT, PASSWORD, Board  # noqa: E402

wg = e2e.wg
spec = importlib.util.spec_from_file_location("make_package", os.path.join(wg.SOURCE_DIR, "scripts", "make-package.py"))
make_package = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_package)

PACKAGE = os.path.join(wg.BINARY_DIR, "quillpost-win32.zip")
PASSWORD_EDIT, SAVE_BUTTON = 0x16010003, 0x16010004


def set_ini_values(path, values):
    """Replaces the values of the given keys in a GBK profile file, keeping its comments."""
    with open(path, "rb") as f:
        lines = f.read().decode("gbk").split("\r\n")
    for i, line in enumerate(lines):
        key = line.split("=", 1)[0].strip() if "=" in line and not line.lstrip().startswith(";") else None
        if key in values:
            lines[i] = "%s=%s" % (key, values.pop(key))
    assert not values, "keys missing from the sample: %s" % list(values)
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("gbk"))


class PackagedBoard(Board):
    """msgboard.exe as unpacked from the package."""

    def __init__(self, folder):  # noqa: super().__init__ lays out a folder of its own
        self.work = folder
        self.folder = folder
        self.inc = os.path.join(folder, "inc")
        self.ini = os.path.join(folder, "Guest.ini")
        self.process = None
        self.hwnd = None


class Package(unittest.TestCase):
    def setUp(self):
        self.display = e2e.WhiteDisplay()
        self.work = wg.temp_folder("qp-package-")
        self.server = e2e.MailServer(self.work)

    def tearDown(self):
        self.server.close()
        self.display.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_unpacked_package_sends_a_message(self):
        folder = os.path.join(self.work, "网吧留言")
        make_package.extract(PACKAGE, folder)
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(["Guest.ini", "inc", "libcrypto-3.dll", "libssl-3.dll", "msgboard.exe", "pwdseal.exe",
                                 "使用说明.txt"]))
        self.assertEqual(os.listdir(os.path.join(folder, "inc")), ["bg.jpg"])

        # 1. Guest.ini
        shutil.copy(os.path.join(e2e.test_certificates(), "ca.pem"), os.path.join(folder, "inc", "ca.pem"))
        set_ini_values(os.path.join(folder, "Guest.ini"), {
            "发件邮箱": ACCOUNT, "SMTP邮件服务器": "localhost", "发件邮箱端口": str(self.server.port),
            "收件邮箱": "boss@test.example", "caFile": "inc\\ca.pem"})

        # 2. The password, saved with pwdseal.exe.
        pwdseal = wg.start(os.path.join(folder, "pwdseal.exe"), cwd=folder, timeout=300)
        try:
            window = wg.wait_window(title="加密邮箱密码", timeout_ms=30000)
            self.assertIsNotNone(window, "pwdseal showed no window")
            wg.probe("set-text", window["hwnd"], PASSWORD_EDIT, PASSWORD)
            wg.probe("click", window["hwnd"], SAVE_BUTTON)
            box = wg.dialog_of(window["pid"], timeout_ms=30000)
            self.assertIsNotNone(box, "no notice after Save")
            self.assertEqual(box["texts"], ["保存完成"])
            wg.probe("command", box["hwnd"], e2e.IDOK)
            wg.probe("wait-gone", box["hwnd"], "--timeout", 20000, check=False)
            self.assertTrue(os.path.getsize(os.path.join(folder, "inc", "config.db")) > 0)
            wg.probe("key", window["hwnd"], 0x1B)
            self.assertEqual(wg.stop(pwdseal, 20), 0)
        finally:
            if pwdseal.poll() is None:
                wg.stop(pwdseal, 1)
            pwdseal.stdout.close()
            pwdseal.stderr.close()

        # 3. A guest sends a message (the sample asks for a screenshot).
        board = PackagedBoard(folder).start()
        try:
            board.type_into(NAME_EDIT, "Han Meimei")
            board.type_into(CONTACT_EDIT, "13900000000")
            board.set_text(MESSAGE_EDIT, "键盘有几个键按不下去。")
            board.send()
            box = board.dialog(90)
            self.assertIsNotNone(box, "no prompt after sending")
            self.assertEqual(box["title"], "发送成功")
            board.answer(box)
            messages = self.server.wait_messages(1)
            self.assertEqual(len(messages), 1)
            mail = e2e.parse_mail(messages[0])
            self.assertIn("Han Meimei", e2e.decoded_header(mail["subject"]))
            attachments = [p for p in mail.walk() if p.get_content_disposition() == "attachment"]
            self.assertEqual(len(attachments), 1)
            self.assertEqual(e2e.decoded_header(attachments[0].get_filename()), "故障环境截图.jpg")
            self.assertIsNotNone(e2e.jpeg_frame(attachments[0].get_payload(decode=True)))
            time.sleep(0.5)
            self.assertEqual(board.inc_files(), ["bg.jpg", "ca.pem", "config.db"])
        finally:
            board.close()


if __name__ == "__main__":
    unittest.main()
