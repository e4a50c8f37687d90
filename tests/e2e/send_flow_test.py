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
ES_READONLY = 0x0800
RATE_TEXT = re.compile(r"^请不要频繁留言，请在： (\d+) 秒后再次留言。$")

from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)


class SendFlow(e2e.WorkCase):
    work_prefix = "qp-send-"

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
        b = Board(settings(server.port, isSendimg="1"))
        self.cleanups.append(b.close)
        # Screenshots that older versions left in inc (a guest's screen) go at start.
        inc_before = b.inc_files()
        for leftover in ("src.tmp", "dsc.jpg"):
            with open(os.path.join(b.inc, leftover), "wb") as f:
                f.write(b"BM an earlier guest's screen")
        board = b.start()
        self.assertEqual(board.inc_files(), inc_before)

        # Each empty or blank input in turn: its prompt over the mask, nothing
        # sent, the button usable again once the prompt is answered.
        steps = [
            ("请填写 您的大名 后再发送留言", lambda: board.type_into(NAME_EDIT, "   ")),
            ("请填写 您的大名 后再发送留言", lambda: board.set_text(NAME_EDIT, NAME)),
            ("请填写 联系方式 后再发送留言", lambda: board.set_text(CONTACT_EDIT, "　　")),  # full-width blanks
            ("请填写 联系方式 后再发送留言", lambda: board.set_text(CONTACT_EDIT, CONTACT)),
            ("请填写 留言内容 后再发送留言", lambda: board.set_text(MESSAGE_EDIT, "  \r\n  ")),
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
        # While the prompt is up: the mask, the busy caption, the button disabled,
        # no picture of the screen on disk, and the boxes already empty for the
        # next guest, the message type back at the first entry.
        self.assertEqual(len(board.masks()), 1)
        self.assertEqual(board.button(), (SENDING_CAPTION, False))
        self.assertEqual(board.inc_files(), inc_before)
        self.assertEqual(board.texts(), ("", "", ""))
        self.assertEqual(board.child(e2e.TYPE_COMBO)["text"], "网络问题")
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
        # Nothing of this guest is left on screen.
        self.assertEqual(board.texts(), ("", "", ""))
        self.assertEqual(board.child(e2e.TYPE_COMBO)["text"], "网络问题")

    def test_the_keyboard_sends_with_enter_on_the_button_space_and_alt_s(self):
        # Enter in the message box is a line break; on the focused send button
        # it sends, as Space there and Alt+S anywhere do.
        server = self.mail_server()
        board = self.board(server.port)
        for number, press in enumerate(("Return", "space", "alt+s")):
            with self.subTest(key=press):
                board.type_into(NAME_EDIT, NAME)
                board.type_into(CONTACT_EDIT, CONTACT)
                board.type_into(MESSAGE_EDIT, "line one")
                e2e.wg.xdotool("key", "Return")
                e2e.wg.xdotool("type", "--delay", "30", "line two")
                # Keys are handled in order: once "line two" is in, so is the Enter before it.
                board.wait_until(lambda: board.texts() == (NAME, CONTACT, "line one\r\nline two"), 10)
                self.assertEqual(board.texts(), (NAME, CONTACT, "line one\r\nline two"))
                self.assertEqual(board.button(), (SEND_CAPTION, True))
                self.assertEqual(e2e.wg.probe("top", "--class", "#32770", "--pid", board.pid), [])
                if press == "alt+s":
                    board.click(NAME_EDIT)
                    focus = NAME_EDIT
                else:
                    e2e.wg.xdotool("key", "Tab")  # from the message box to the send button
                    focus = e2e.SEND_BUTTON
                board.wait_until(lambda: board.focused() == focus, 5)
                e2e.wg.xdotool("key", press)
                box = self.expect_prompt(board, "发送成功", "留言成功，我们会尽快处理！")
                board.answer(box)
                self.expect_restored(board)
                mails = server.wait_messages(number + 1)
                self.assertEqual(len(mails), number + 1)
                body = [p for p in e2e.parse_mail(mails[-1]).walk() if not p.is_multipart()][0].get_payload(decode=True)
                self.assertTrue(body.endswith("问题内容：line one\r\nline two".encode("gbk")), body)

    def test_what_was_there_at_the_press_is_sent_and_the_boxes_stay_read_only_meanwhile(self):
        # A slow server keeps the attempt going for several seconds.
        server = self.mail_server()
        slow = e2e.SlowLink(server.port, 1.0)
        self.cleanups.append(slow.close)
        board = self.board(slow.port)
        board.fill(NAME, CONTACT, MESSAGE, type_index=2)
        board.send()
        self.assertTrue(board.wait_until(lambda: board.button() == (SENDING_CAPTION, False), 10))
        boxes = (NAME_EDIT, CONTACT_EDIT, MESSAGE_EDIT)
        for unit in boxes:
            self.assertTrue(board.child(unit)["style"] & ES_READONLY, hex(unit))
        # The guest's keys change nothing: deleting, and typing new text.
        for unit in boxes:
            board.click(unit)
            e2e.wg.xdotool("key", "ctrl+End", "BackSpace", "BackSpace", "BackSpace")
            e2e.wg.xdotool("type", "--delay", "30", "typed later")
        self.assertEqual(board.texts(), (NAME, CONTACT, MESSAGE))
        # Even boxes emptied behind its back do not change what goes out.
        for unit in boxes:
            board.set_text(unit, "")
        board.select_type(0)
        self.assertEqual(board.button(), (SENDING_CAPTION, False))  # still under way
        box = self.expect_prompt(board, "发送成功", "留言成功，我们会尽快处理！")
        board.answer(box)
        self.expect_restored(board)
        mails = server.wait_messages(1)
        self.assertEqual(len(mails), 1)
        mail = e2e.parse_mail(mails[0])
        self.assertEqual(e2e.decoded_header(mail["Subject"]), "星光网吧 %s号机 %s 留言" % (e2e.computer_name(), NAME))
        body = [p for p in mail.walk() if not p.is_multipart()][0].get_payload(decode=True)
        self.assertEqual(body, ("星光网吧 %s 号机留言，留言者姓名：%s ,联系方式：%s\r\n问题类型： 其他\r\n问题内容：%s"
                                % (e2e.computer_name(), NAME, CONTACT, MESSAGE)).encode("gbk"))
        # The attempt over, the boxes take typing again.
        for unit in boxes:
            self.assertFalse(board.child(unit)["style"] & ES_READONLY, hex(unit))
        board.type_into(NAME_EDIT, "next guest")
        self.assertEqual(board.texts()[0], "next guest")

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

        # The next message from this machine.
        board.fill(NAME, CONTACT, MESSAGE)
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

    def test_without_the_tls_libraries_a_send_fails_with_the_prompt_and_the_log_names_them(self):
        # An antivirus took libssl-3.dll away, or a copy left libcrypto-3.dll
        # damaged: the guest sees a failed connection, the program goes on.
        server = self.mail_server()
        for file, content, words in (("libssl-3.dll", None, "找不到 libssl-3.dll（程序文件夹里没有这个文件）"),
                                     ("libcrypto-3.dll", b"MZ damaged",
                                      "libcrypto-3.dll 无法载入（文件已损坏，或者不是本程序包里的那一份）")):
            with self.subTest(file=file):
                b = Board(settings(server.port, isSendimg="1", **{"留言间隔": "600"}))
                try:
                    os.remove(os.path.join(b.folder, file))
                    if content is not None:
                        with open(os.path.join(b.folder, file), "wb") as f:
                            f.write(content)
                    board = b.start()
                    board.fill(NAME, CONTACT, MESSAGE)
                    board.send()
                    box = self.expect_prompt(board, "发送失败", FAILURE_PROMPT + "\r\n原因：发信服务器连接失败！")
                    self.assertEqual(len(board.masks()), 1)
                    board.answer(box)
                    self.expect_restored(board)
                    self.assertIsNone(board.process.poll())
                    self.assertEqual(board.texts(), (NAME, CONTACT, MESSAGE))
                    self.assertIsNotNone(board.last_time())
                    records = board.log_records()
                    self.assertEqual(len(records), 1, records)
                    self.assertIn("  加密库不能用，没有连接服务器：%s\r\n" % words, records[0])
                    self.assertIn("  截图附件：0 字节\r\n  结果（客人看到的）：发送失败，原因：发信服务器连接失败！\r\n", records[0])
                    self.assertNotRegex(records[0], r"(?m)^  服务器：")  # no session was made
                finally:
                    b.close()
        self.assertEqual(server.messages(), [])

    def test_a_password_file_sealed_by_the_first_release_logs_in_with_its_gbk_bytes(self):
        # inc\config.db as 1.0.0 (GBK inside) sealed 密码测试Ab1! under code
        # page 936; the server takes the login only as those GBK bytes.
        server = e2e.MailServer(self.work, password="密码测试Ab1!", password_encoding="gbk")
        self.cleanups.append(server.close)
        b = Board(settings(server.port), password=None)
        self.cleanups.append(b.close)
        with open(os.path.join(b.inc, "config.db"), "wb") as f:
            f.write(bytes.fromhex("34c9a4d805d00f2934b519c54dcb3258"))
        board = b.start()
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = self.expect_prompt(board, "发送成功", "留言成功，我们会尽快处理！")
        board.answer(box)
        self.assertEqual(len(server.wait_messages(1)), 1)

    def test_a_gbk_chinese_servers_refusal_reads_as_chinese_in_the_prompt(self):
        # The fault server sends its argument's characters as bytes: GBK here.
        reply = "554 5.7.1 邮件内容不合法"
        server = e2e.FaultServer(self.work, "data:reply:" + reply.encode("gbk").decode("latin-1"))
        self.cleanups.append(server.close)
        board = self.board(server.port)
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = self.expect_prompt(board, "发送失败", FAILURE_PROMPT + "\r\n原因：" + reply)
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

    def test_a_pipelining_server_gets_the_envelope_in_one_write(self):
        # MAIL FROM, both RCPT TO and DATA in one write; one recipient refused,
        # the other gets the message and the guest sees the success.
        server = e2e.FaultServer(self.work, options=["--pipelining", "--refuse", "desk@test.example"])
        self.cleanups.append(server.close)
        board = self.board(server.port)
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = self.expect_prompt(board, "发送成功", "留言成功，我们会尽快处理！")
        events = server.events()
        start = events.index("MAIL FROM:<%s>" % e2e.ACCOUNT)
        self.assertEqual(events[start - 1:start + 4],
                         ["pipelined 4", "MAIL FROM:<%s>" % e2e.ACCOUNT, "RCPT TO:<owner@test.example>",
                          "RCPT TO:<desk@test.example>", "DATA"])
        self.assertTrue(any(e.startswith("message ") and e != "message 0 bytes" for e in events), events)
        board.answer(box)
        self.expect_restored(board)

    def test_a_slow_server_gets_the_guest_a_prompt_within_a_minute(self):
        # Every reply 6.2 s late: the login fits in the connection's bound, the
        # rest does not fit in the session's. From the press to the prompt,
        # screenshot, QUIT and the TLS close included, at most a minute.
        server = e2e.FaultServer(self.work, options=["--delay", "6.2"])
        self.cleanups.append(server.close)
        board = self.board(server.port, isSendimg="1")
        board.fill(NAME, CONTACT, MESSAGE)
        pressed = time.monotonic()
        board.send()
        box = board.dialog(90)
        waited = time.monotonic() - pressed
        self.assertIsNotNone(box, "no prompt")
        print("press to prompt: %.1f s" % waited)
        self.assertEqual(box["title"], "发送失败")
        self.assertEqual([t.rstrip("\r\n") for t in box["texts"]], [FAILURE_PROMPT + "\r\n原因：未知错误"])
        self.assertLessEqual(waited, 60)
        board.answer(box)
        self.expect_restored(board)

    def test_a_last_time_in_the_future_never_holds_a_guest_back(self):
        # The clock was set back or a disk image restored: the stored time lies
        # ahead. With an interval the guest may send at once (and the true time
        # is written); with no interval nothing ever waits.
        server = self.mail_server()
        ahead = (datetime.datetime.now() + datetime.timedelta(hours=1)).strftime("%Y-%m-%d %H:%M:%S")
        for interval, last_time in (("600", "2099-12-31 23:59:59"), ("0", ahead)):
            with self.subTest(interval=interval, last_time=last_time):
                board = self.board(server.port, **{"留言间隔": interval, "lastTime": last_time})
                try:
                    before = len(server.messages())
                    board.fill(NAME, CONTACT, MESSAGE)
                    board.send()
                    box = self.expect_prompt(board, "发送成功", "留言成功，我们会尽快处理！")
                    board.answer(box)
                    self.expect_restored(board)
                    self.assertEqual(len(server.wait_messages(before + 1)), before + 1)
                    written = e2e.parse_last_time(board.last_time())
                    self.assertLess(abs((datetime.datetime.now() - written).total_seconds()), 60)
                finally:
                    board.close()  # ended before the next one starts

    def test_a_read_only_folder_keeps_the_limit_for_the_run(self):
        server = self.mail_server()
        board = Board(settings(server.port, **{"留言间隔": "600"}))
        self.cleanups.append(board.close)
        with open(board.ini, "rb") as f:
            ini_before = f.read()
        inc_before = board.inc_files()
        self.lock_folder(board)
        board.start()
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = self.expect_prompt(board, "发送成功", "留言成功，我们会尽快处理！")
        board.answer(box)
        self.expect_restored(board)
        self.assertEqual(len(server.wait_messages(1)), 1)

        # lastTime could not be written; the program still knows.
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = board.dialog(60)
        self.assertIsNotNone(box, "no rate message")
        self.assertEqual(box["title"], "提示")
        wait = RATE_TEXT.match(box["texts"][0])
        self.assertIsNotNone(wait, box["texts"])
        self.assertGreater(int(wait.group(1)), 500)
        self.assertLessEqual(int(wait.group(1)), 600)
        board.answer(box)
        self.expect_restored(board)
        self.assertEqual(len(server.messages()), 1)
        with open(board.ini, "rb") as f:
            self.assertEqual(f.read(), ini_before)
        self.assertEqual(board.inc_files(), inc_before)

    def test_a_guest_starting_msgboard_while_a_closed_window_finishes_its_send_gets_it_then(self):
        # A slow server keeps the send busy for several seconds.
        server = self.mail_server()
        slow = e2e.SlowLink(server.port, 1.0)
        self.cleanups.append(slow.close)
        board = self.board(slow.port)
        first = board.process
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        self.assertTrue(board.wait_until(lambda: board.button() == (SENDING_CAPTION, False), 10))

        # While the window is open, a second copy gets today's box and ends.
        second = e2e.wg.start(os.path.join(board.folder, "msgboard.exe"), cwd=board.folder)
        box = e2e.wg.wait_window(cls="#32770", title="提示", timeout_ms=30000)
        self.assertIsNotNone(box, "no box from the second copy")
        self.assertNotEqual(box["pid"], board.pid)
        self.assertEqual(e2e.wg.probe("dialog", box["hwnd"])[0]["texts"], ["Quillpost"])
        e2e.wg.probe("command", box["hwnd"], e2e.IDOK)
        self.assertEqual(e2e.wg.stop(second, 30), 0)
        second.stdout.close()
        second.stderr.close()

        # The guest closes the window; the send goes on out of sight.
        board.click(e2e.CLOSE_LABEL)
        self.assertTrue(board.wait_until(lambda: not board.window()["visible"], 5), "window still shown")
        self.assertIsNone(first.poll())
        # The next guest starts msgboard: a note, no box, no window, until the first copy has ended.
        third = self.start_next_copy(board)
        note = e2e.wg.wait_window(cls="Static", title="正在完成上一条留言的发送…", timeout_ms=30000)
        self.assertIsNotNone(note, "no note")
        self.assertNotEqual(note["pid"], board.pid)
        self.assertTrue(note["visible"])
        seen_while_waiting = []
        end = time.time() + 90
        while time.time() < end:
            seen = [w for w in e2e.wg.probe("top", "--pid", note["pid"], check=False)
                    if w["visible"] and w["class"] in ("#32770", "QuillpostWindow")]
            if not board.exists(board.hwnd):  # seen after the first copy's window had gone: not while waiting
                break
            seen_while_waiting += seen
            time.sleep(0.3)
        self.assertEqual(e2e.wg.stop(first, 30), 0)
        self.assertEqual(seen_while_waiting, [])
        self.assertEqual(len(server.wait_messages(1)), 1)
        # Then it starts as usual, the only copy, and the note is gone.
        window = e2e.wg.wait_window(cls="QuillpostWindow", title="星光网吧 留言板", pid=note["pid"], timeout_ms=30000)
        self.assertIsNotNone(window, "the waiting copy did not start")
        self.assertIsNone(third.poll())
        board.hwnd, board.pid = window["hwnd"], window["pid"]
        self.assertTrue(board.wait_until(lambda: board.window()["visible"], 10))
        self.assertFalse(board.exists(note["hwnd"]))
        self.assertEqual(e2e.wg.probe("top", "--class", "#32770"), [])
        self.assertEqual(board.texts(), ("", "", ""))

    def test_closing_during_a_send_lets_it_finish_then_ends(self):
        # A slow server keeps the send busy for several seconds; the guest
        # closes the window in each of the three ways meanwhile.
        server = self.mail_server()
        slow = e2e.SlowLink(server.port, 0.5)
        self.cleanups.append(slow.close)

        def press_x(board):
            board.click(e2e.CLOSE_LABEL)

        def press_esc(board):
            board.click(NAME_EDIT)
            e2e.wg.xdotool("key", "Escape")

        def press_alt_f4(board):
            board.click(NAME_EDIT)
            e2e.wg.xdotool("key", "alt+F4")

        for way, close in (("x", press_x), ("Esc", press_esc), ("Alt+F4", press_alt_f4)):
            with self.subTest(way=way):
                b = Board(settings(slow.port, isSendimg="1", **{"留言间隔": "600"}))
                try:
                    board = b.start()
                    inc_before = board.inc_files()
                    before = len(server.messages())
                    board.fill(NAME, CONTACT, MESSAGE)
                    board.send()
                    self.assertTrue(board.wait_until(lambda: board.button() == (SENDING_CAPTION, False), 10))
                    time.sleep(1)
                    close(board)
                    # Out of sight at once, still running.
                    self.assertTrue(board.wait_until(lambda: not board.window()["visible"], 3), "window still shown")
                    self.assertIsNone(board.process.poll())
                    self.assertEqual(len(server.messages()), before)
                    # The send finishes, no prompt is shown, then the program ends with 0.
                    end = time.time() + 90
                    prompts = []
                    while board.process.poll() is None and time.time() < end:
                        prompts += [w for w in e2e.wg.probe("top", "--class", "#32770", "--pid", board.pid, check=False)
                                    if w["visible"]]
                        time.sleep(0.3)
                    self.assertEqual(e2e.wg.stop(board.process, 5), 0)
                    self.assertEqual(prompts, [])
                    self.assertEqual(len(server.wait_messages(before + 1)), before + 1)
                    self.assertEqual(len(server.messages()), before + 1)
                    self.assertIsNotNone(board.last_time())
                    self.assertEqual(board.inc_files(), inc_before)

                    # Opened again, it holds the next guest back instead of sending again.
                    board.stop()
                    board.start()
                    board.fill(NAME, CONTACT, MESSAGE)
                    board.send()
                    box = board.dialog(60)
                    self.assertIsNotNone(box, "no rate message")
                    self.assertRegex(box["texts"][0], RATE_TEXT)
                    board.answer(box)
                    self.expect_restored(board)
                    self.assertEqual(len(server.messages()), before + 1)
                finally:
                    b.close()  # ended before the next one starts


if __name__ == "__main__":
    unittest.main()
