#!/usr/bin/python3
"""The mailbox password is in msgboard's memory only while a send logs in, and
in pwdseal's only in its edit box; qpconfig keeps a typed password and a typed
webhook address and secret in their boxes only, also after 测试发送. (A robot's
key in msgboard's memory after its send: robot_notices_test.py, which has the
robots.)"""
import base64
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
from msgboard_e2e import Board, settings  # noqa: E402

# Distinctive enough never to be found by chance in a process's memory: a long
# one, and one short enough (6 bytes; its AUTH LOGIN base64 is 8) to sit in a
# string's own small buffer instead of the heap.
LONG_PASSWORD = "Qp7-lilac-9XzT-meadow"
SHORT_PASSWORD = "Zq8%vK"
PASSWORD_EDIT, SAVE_BUTTON = 0x16010003, 0x16010004


def needle(form):
    """What is searched for: only the tail of a form, since a freed block keeps
    its bytes but the heap writes its own links over the first few; a form too
    short for a tail of 6 bytes whole (a copy that short is on the stack or in
    a string's own buffer, where nothing writes over it)."""
    tail = form[len(form) // 3:]
    return tail if len(tail) >= 6 else form


def forms_of(secret, ansi_only=False):
    """The password as the program could hold it: plain, and as sent in AUTH LOGIN and AUTH PLAIN."""
    plain = secret.encode()
    forms = {"plain": plain}
    if not ansi_only:
        forms.update({
            "plain UTF-16": secret.encode("utf-16-le"),
            "AUTH LOGIN": base64.b64encode(plain),
            "AUTH PLAIN": base64.b64encode(b"\0" + e2e.ACCOUNT.encode() + b"\0" + plain),
        })
    return {name: needle(form) for name, form in forms.items()}


def found_in(pid, forms, witness):
    """How often each form is in the process's memory; witness, a text the
    process surely holds, shows that the search sees its memory."""
    needles = [witness] + list(forms.values())
    results = e2e.wg.probe("find", pid, *[n.hex() for n in needles])
    assert len(results) == len(needles), results
    assert results[0]["count"] > 0, "the search found not even %r" % witness
    return {name: r["count"] for name, r in zip(forms, results[1:])}


def focused(window):
    found = e2e.wg.probe("focus", window["hwnd"], check=False)
    return found[0]["id"] & 0xFFFFFFFF if found else None


def box_text(window):
    return [c["text"] for c in e2e.wg.probe("children", window["hwnd"]) if c["id"] & 0xFFFFFFFF == PASSWORD_EDIT][0]


class Secrets(unittest.TestCase):
    def setUp(self):
        self.display = e2e.WhiteDisplay()
        self.work = e2e.wg.temp_folder("qp-secrets-")
        self.cleanups = [lambda: shutil.rmtree(self.work, ignore_errors=True), self.display.close]

    def tearDown(self):
        for c in reversed(self.cleanups):
            c()

    def test_password_is_gone_from_msgboard_before_and_after_a_send(self):
        for password in (LONG_PASSWORD, SHORT_PASSWORD):
            with self.subTest(length=len(password)):
                folder = os.path.join(self.work, str(len(password)))
                os.makedirs(folder)
                server = e2e.MailServer(folder, password=password)
                board = Board(settings(server.port), password=password)
                try:
                    board.start()
                    forms = forms_of(password)
                    # The account, which the program keeps, shows that the search sees its memory.
                    account = e2e.ACCOUNT.encode()
                    # Idle: the password file is read, but nothing has logged in.
                    self.assertEqual(found_in(board.pid, forms, account), {k: 0 for k in forms})

                    board.fill(name="Li Lei", contact="13800000000", message="hello")
                    board.send()
                    box = board.dialog(60)
                    self.assertIsNotNone(box, "no prompt")
                    self.assertEqual(box["title"], "发送成功")  # the login used the password
                    self.assertEqual(len(server.wait_messages(1)), 1)
                    board.answer(box)
                    self.assertTrue(board.wait_button_restored())
                    time.sleep(0.5)
                    self.assertEqual(found_in(board.pid, forms, account), {k: 0 for k in forms})
                finally:
                    board.close()
                    server.close()

    def test_pwdseal_keeps_the_typed_password_in_its_box_only(self):
        for password in (LONG_PASSWORD, SHORT_PASSWORD):
            with self.subTest(length=len(password)):
                folder = os.path.join(self.work, "pwdseal-%d" % len(password))
                e2e.wg.copy_programs(folder, ("pwdseal.exe",))
                os.makedirs(os.path.join(folder, "inc"))
                pwdseal = e2e.wg.start(os.path.join(folder, "pwdseal.exe"), cwd=folder, timeout=300)
                try:
                    window = e2e.wg.wait_window(title="加密邮箱密码", timeout_ms=30000)
                    self.assertIsNotNone(window, "pwdseal showed no window")
                    # Typed as an operator types it, into the focused box.
                    e2e.wg.probe("click", window["hwnd"], PASSWORD_EDIT)
                    x_window = e2e.wg.xdotool("search", "--name", "加密邮箱密码").split()[0]
                    e2e.Board.wait_until(lambda: focused(window) == PASSWORD_EDIT, 5)
                    e2e.wg.type_ascii(x_window, password)
                    # Save is a posted click, which would overtake typed keys still
                    # queued (and the rest would go to the notice): it waits for them.
                    e2e.Board.wait_until(lambda: box_text(window) == password, 10)
                    e2e.wg.probe("click", window["hwnd"], SAVE_BUTTON)
                    box = e2e.wg.dialog_of(window["pid"], timeout_ms=30000)
                    self.assertIsNotNone(box, "no notice after Save")
                    self.assertEqual(box["texts"], ["保存完成"])
                    e2e.wg.probe("command", box["hwnd"], e2e.IDOK)
                    e2e.wg.probe("wait-gone", box["hwnd"], "--timeout", 20000, check=False)
                    self.assertGreater(os.path.getsize(os.path.join(folder, "inc", "config.db")), 0)
                    time.sleep(0.5)
                    # The box still shows the password, in UTF-16 as edit boxes
                    # keep text (which also shows the search sees the memory);
                    # the program's own copies, in the ANSI code page, are gone.
                    self.assertEqual(found_in(window["pid"], forms_of(password, ansi_only=True),
                                              password.encode("utf-16-le")), {"plain": 0})
                    e2e.wg.probe("key", window["hwnd"], 0x1B)
                    self.assertEqual(e2e.wg.stop(pwdseal, 20), 0)
                finally:
                    if pwdseal.poll() is None:
                        e2e.wg.stop(pwdseal, 1)
                    pwdseal.stdout.close()
                    pwdseal.stderr.close()

    def test_qpconfig_keeps_a_typed_webhook_and_a_test_sends_password_in_their_boxes_only(self):
        """The settings window reads its boxes as the operator types: every copy
        it makes of a webhook address, its secret or the password goes when it
        is done with, also after 测试发送 logged in with the typed password."""
        import qpconfig_e2e as q
        import qpconfig_test
        folder = os.path.join(self.work, "qpconfig")
        os.makedirs(folder)
        server = e2e.MailServer(folder, password=LONG_PASSWORD)
        settings_window = q.Settings(qpconfig_test.operator_ini(port=server.port).encode("gbk"), password=None)
        try:
            settings_window.start()
            token = "Qp7hook3kFz9mT2xL8vW4cB6"
            secret = "SECqp4Ls8Wn2Vx6Hk1Jd9Rt5"
            settings_window.type_into(q.ROBOT_ADDRESS_EDITS[0], "https://oapi.dingtalk.com/robot/send?access_token=" + token)
            settings_window.type_into(q.ROBOT_SECRET_EDITS[0], secret)
            time.sleep(0.5)
            # Each keystroke had the row read and judged: the boxes alone hold them.
            keys = {"the key": needle(token.encode()), "the secret": needle(secret.encode())}
            self.assertEqual(found_in(settings_window.pid, keys, token.encode("utf-16-le")), {k: 0 for k in keys})
            settings_window.type_into(q.PASSWORD_EDIT, LONG_PASSWORD)
            settings_window.click(q.TEST_BUTTON)
            window = settings_window.report_window()
            self.assertIsNotNone(window)
            self.assertEqual(window["text"], q.REPORT_TITLE + " - 全部通过")  # the login used the typed password
            self.assertEqual(len(server.wait_messages(1)), 1)
            time.sleep(0.5)
            forms = forms_of(LONG_PASSWORD)
            del forms["plain UTF-16"]  # the box itself holds that
            forms["sealed"] = needle(q.outside_vector_seal(LONG_PASSWORD))
            forms["the key"] = needle(token.encode())
            forms["the secret"] = needle(secret.encode())
            # The box holds the key in UTF-16, as edit boxes keep text: the search sees the memory.
            self.assertEqual(found_in(settings_window.pid, forms, token.encode("utf-16-le")), {k: 0 for k in forms})
        finally:
            settings_window.close()
            server.close()

if __name__ == "__main__":
    unittest.main()
