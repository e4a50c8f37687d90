#!/usr/bin/python3
"""The mailbox password is in msgboard's memory only while a send logs in."""
import base64
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
from msgboard_e2e import Board, settings  # noqa: E402

# Distinctive enough never to be found by chance in a process's memory.
PASSWORD = "Qp7-lilac-9XzT-meadow"


def forms_of(secret):
    """The password as the program could hold it: plain, and as sent in AUTH LOGIN and AUTH PLAIN."""
    plain = secret.encode()
    forms = {
        "plain": plain,
        "plain UTF-16": secret.encode("utf-16-le"),
        "AUTH LOGIN": base64.b64encode(plain),
        "AUTH PLAIN": base64.b64encode(b"\0" + e2e.ACCOUNT.encode() + b"\0" + plain),
    }
    # Only the tail of each: a freed block keeps its bytes, but the heap writes
    # its own links over the first few.
    return {name: form[len(form) // 3:] for name, form in forms.items()}


class Secrets(unittest.TestCase):
    def setUp(self):
        self.display = e2e.WhiteDisplay()
        self.work = e2e.wg.temp_folder("qp-secrets-")
        self.server = e2e.MailServer(self.work, password=PASSWORD)
        self.board = Board(settings(self.server.port), password=PASSWORD)

    def tearDown(self):
        self.board.close()
        self.server.close()
        self.display.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def found(self):
        forms = forms_of(PASSWORD)
        # The account, which the program keeps, shows that the search sees its memory.
        needles = [e2e.ACCOUNT.encode()] + [forms[k] for k in forms]
        results = e2e.wg.probe("find", self.board.pid, *[n.hex() for n in needles])
        self.assertEqual(len(results), len(needles))
        self.assertGreater(results[0]["count"], 0, "the search found not even the account")
        return {name: r["count"] for name, r in zip(forms, results[1:])}

    def test_password_is_gone_from_memory_before_and_after_a_send(self):
        board = self.board.start()
        # Idle: the password file is read, but nothing has logged in.
        self.assertEqual(self.found(), {k: 0 for k in forms_of(PASSWORD)})

        board.fill(name="Li Lei", contact="13800000000", message="hello")
        board.send()
        box = board.dialog(60)
        self.assertIsNotNone(box, "no prompt")
        self.assertEqual(box["title"], "发送成功")  # the login used the password
        self.assertEqual(len(self.server.wait_messages(1)), 1)
        board.answer(box)
        self.assertTrue(board.wait_button_restored())
        time.sleep(0.5)
        self.assertEqual(self.found(), {k: 0 for k in forms_of(PASSWORD)})


if __name__ == "__main__":
    unittest.main()
