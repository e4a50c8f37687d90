#!/usr/bin/python3
"""A guest sends messages from msgboard.exe under Wine to a real SMTP server on 127.0.0.1."""
import datetime
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
from msgboard_e2e import (CONTACT_EDIT, MESSAGE_EDIT, NAME_EDIT, SEND_CAPTION, SENDING_CAPTION,  # noqa: E402
                          Board, settings)

NAME, CONTACT = "Li Lei 7", "13800000000"
MESSAGE = "二楼12号机上不了网\r\n重启也不行"
FAILURE_PROMPT = "留言失败，请联系网管。"
RATE_TEXT = re.compile(r"^请不要频繁留言，请在： (\d+) 秒后再次留言。$")

display = None


def setUpModule():
    global display
    display = e2e.WhiteDisplay()


def tearDownModule():
    display.close()


class SendFlow(unittest.TestCase):
    def setUp(self):
        self.work = e2e.wg.temp_folder("qp-send-")
        self.cleanups = [lambda: shutil.rmtree(self.work, ignore_errors=True)]

    def tearDown(self):
        for c in reversed(self.cleanups):
            c()

    def board(self, port, **overrides):
        b = Board(settings(port, **overrides))
        self.cleanups.append(b.close)
        return b.start()

    def mail_server(self):
        s = e2e.MailServer(self.work)
        self.cleanups.append(s.close)
        return s

    def expect_prompt(self, board, title, text, timeout=60):
        box = board.dialog(timeout)
        self.assertIsNotNone(box, "no prompt")
        self.assertEqual(box["title"], title)
        self.assertEqual([t.rstrip("\r\n") for t in box["texts"]], [text])
        return box

    def expect_restored(self, board):
        self.assertTrue(board.wait_button_restored(), "button left as %r" % (board.button(),))

    def test_missing_inputs_are_asked_for_then_the_message_goes_out_with_a_screenshot(self):
        server = self.mail_server()
        board = self.board(server.port, isSendimg="1")
        inc_before = board.inc_files()

        # Each empty input in turn: its prompt over the mask, nothing sent, the
        # button usable again once the prompt is answered.
        steps = [
            ("请填写 您的大名 后再发送留言", lambda: board.type_into(NAME_EDIT, NAME)),
            ("请填写 联系方式 后再发送留言", lambda: board.type_into(CONTACT_EDIT, CONTACT)),
            ("请填写 留言内容 后再发送留言", lambda: board.set_text(MESSAGE_EDIT, MESSAGE)),
        ]
        for prompt, fill_in in steps:
            with self.subTest(prompt=prompt):
                board.send()
                box = self.expect_prompt(board, "提示", prompt)
                self.assertEqual(len(board.masks()), 1)
                self.assertEqual(board.button()[0], SEND_CAPTION)
                self.assertTrue(board.answer(box))
                self.expect_restored(board)
                self.assertEqual(board.masks(), [])  # went with the worker
                self.assertEqual(server.messages(), [])
                self.assertIsNone(board.last_time())
                self.assertEqual(board.inc_files(), inc_before)
            fill_in()
        board.select_type(1)

        # A quick double press starts one send only.
        board.send(presses=2)
        box = self.expect_prompt(board, "发送成功", "留言成功，我们会尽快处理！")
        # While the prompt is up: the mask, the busy caption, the button disabled.
        self.assertEqual(len(board.masks()), 1)
        self.assertEqual(board.button(), (SENDING_CAPTION, False))
        # It closes itself.
        self.assertTrue(board.wait_gone(box, 40), "the success prompt stayed up")
        self.expect_restored(board)
        ended = datetime.datetime.now()

        mails = server.wait_messages(1)
        self.assertEqual(len(mails), 1)
        self.assertEqual(e2e.wg.probe("top", "--class", "#32770"), [])
        mail = e2e.parse_mail(mails[0])
        machine = e2e.computer_name()
        self.assertEqual(e2e.decoded_header(mail["Subject"]), "星光网吧 %s号机 %s 留言" % (machine, NAME))
        self.assertEqual(mail["From"], e2e.ACCOUNT)
        self.assertEqual(mail["Reply-To"], e2e.ACCOUNT)
        with open(mails[0][:-4] + ".env") as f:
            self.assertEqual(f.read().split("\n")[1:3], ["owner@test.example", "desk@test.example"])
        parts = [p for p in mail.walk() if not p.is_multipart()]
        self.assertEqual(len(parts), 2)
        body = parts[0].get_payload(decode=True)
        expected_body = ("星光网吧 %s 号机留言，留言者姓名：%s ,联系方式：%s\r\n问题类型： 电脑故障\r\n问题内容：%s"
                         % (machine, NAME, CONTACT, MESSAGE))
        self.assertEqual(body, expected_body.encode("gbk"))
        # The RFC 2231 form, in GBK.
        self.assertEqual(parts[1].get_filename(), "故障环境截图.jpg")
        # A colour JPEG of the whole screen.
        self.assertEqual(e2e.jpeg_frame(parts[1].get_payload(decode=True)), e2e.screen_size() + (3,))

        # Temporary files gone, lastTime written at the end of the attempt.
        self.assertEqual(board.inc_files(), inc_before)
        written = e2e.parse_last_time(board.last_time())
        self.assertLess(abs((ended - written).total_seconds()), 30)
        # What the guest typed is still there.
        self.assertEqual(board.texts(), (NAME, CONTACT, MESSAGE))

    def test_second_send_within_the_interval_gets_the_rate_message(self):
        server = self.mail_server()
        board = self.board(server.port, **{"留言间隔": "600"})
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        started = time.time()
        box = self.expect_prompt(board, "发送成功", "留言成功，我们会尽快处理！")
        board.answer(box)
        self.expect_restored(board)
        first_time = board.last_time()
        self.assertIsNotNone(first_time)

        board.send()
        box = board.dialog(60)
        self.assertEqual(box["title"], "提示")
        wait = RATE_TEXT.match(box["texts"][0])
        self.assertIsNotNone(wait, box["texts"])
        elapsed = time.time() - started
        self.assertLessEqual(int(wait.group(1)), 600)
        self.assertGreaterEqual(int(wait.group(1)), 600 - int(elapsed) - 2)
        # Task-modal on the worker: no mask, and the main window stays usable.
        self.assertEqual(board.masks(), [])
        self.assertTrue(board.window()["enabled"])
        self.assertEqual(board.button(), (SENDING_CAPTION, False))
        board.answer(box)
        self.expect_restored(board)
        self.assertEqual(len(server.messages()), 1)
        self.assertEqual(board.last_time(), first_time)
        self.assertEqual(board.texts(), (NAME, CONTACT, MESSAGE))

    def test_unreachable_server_gives_the_failure_prompt_and_starts_the_interval(self):
        board = self.board(e2e.free_port(), isSendimg="1", **{"留言间隔": "600"})
        inc_before = board.inc_files()
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = self.expect_prompt(board, "发送失败", FAILURE_PROMPT + "\r\n原因：发信服务器连接失败！")
        self.assertEqual(len(board.masks()), 1)
        board.answer(box)
        self.expect_restored(board)
        self.assertIsNotNone(board.last_time())
        self.assertEqual(board.inc_files(), inc_before)  # no screenshot without a connection
        self.assertEqual(board.texts(), (NAME, CONTACT, MESSAGE))

        # The failed attempt counts: the next press is held back.
        board.send()
        box = board.dialog(60)
        self.assertEqual(box["title"], "提示")
        self.assertRegex(box["texts"][0], RATE_TEXT)
        board.answer(box)
        self.expect_restored(board)

    def test_refused_message_shows_the_servers_reply(self):
        reply = "554 5.7.1 Message refused by room policy"
        server = e2e.FaultServer(self.work, "data:reply:" + reply)
        self.cleanups.append(server.close)
        board = self.board(server.port, isSendimg="1")
        inc_before = board.inc_files()
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = self.expect_prompt(board, "发送失败", FAILURE_PROMPT + "\r\n原因：" + reply)
        board.answer(box)
        self.expect_restored(board)
        self.assertIn("DATA", [e.upper() for e in server.events()])
        self.assertIsNotNone(board.last_time())
        self.assertEqual(board.inc_files(), inc_before)
        self.assertEqual(board.texts(), (NAME, CONTACT, MESSAGE))


if __name__ == "__main__":
    unittest.main()
