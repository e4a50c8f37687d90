#!/usr/bin/python3
"""The operator's send log: what msgboard.exe under Wine writes to inc\\msgboard.log
(or %LOCALAPPDATA%\\Quillpost\\msgboard.log) for each send, against the real SMTP
servers of tests/servers on 127.0.0.1."""
import base64
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
from msgboard_e2e import Board, settings  # noqa: E402

NAME, CONTACT = "Zhang Wei 9", "13911112222"
MESSAGE = "三楼05号机显示器黑屏\r\n换了插座也不亮"
FAILURE_PROMPT = "留言失败，请联系网管。"
WRONG_PASSWORD = "Wr0ng-Passw0rd"
CAP = 1024 * 1024
VERSION = os.environ.get("QP_PRODUCT_VERSION", "")

from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)


def secrets(password):
    """Every form of the password that must never reach the log."""
    plain = b"\0" + e2e.ACCOUNT.encode() + b"\0" + password.encode()
    return [password.encode(), base64.b64encode(password.encode()), base64.b64encode(plain)]


def guest_words():
    """The guest's texts (and the subject built from them), as UTF-8 and GBK bytes."""
    words = [NAME, CONTACT, "%s 留言" % NAME] + [line for line in MESSAGE.split("\r\n")]
    return [w.encode("utf-8") for w in words] + [w.encode("gbk") for w in words]


class SendLog(e2e.WorkCase):
    work_prefix = "qp-log-"

    def server(self, kind):
        if kind == "aiosmtpd":
            s = e2e.MailServer(self.work)
        elif kind == "refuse":
            s = e2e.FaultServer(self.work, options=["--refuse", "desk@test.example"])
        elif kind == "silent":
            s = e2e.FaultServer(self.work, "greeting:stall")
        else:
            raise ValueError(kind)
        self.cleanups.append(s.close)
        return s

    def send(self, board, title, text):
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = board.dialog(90)
        self.assertIsNotNone(box, "no prompt")
        self.assertEqual(box["title"], title)
        self.assertEqual([t.rstrip("\r\n") for t in box["texts"]], [text])
        board.answer(box)
        self.assertTrue(board.wait_button_restored(), "button left as %r" % (board.button(),))

    def assert_clean(self, data, password):
        """UTF-8 with one byte order mark at its start, CR LF line ends; nothing
        secret and nothing of the guest."""
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "a line end other than CR LF")
        self.assertTrue(data.startswith(e2e.UTF8_BOM), data[:16])
        self.assertEqual(data.count(e2e.UTF8_BOM), 1)
        data.decode("utf-8")
        for secret in secrets(password):
            self.assertNotIn(secret, data)
        for word in guest_words():
            self.assertNotIn(word, data)

    def assert_heading(self, record, what):
        first = record.split("\r\n", 1)[0]
        self.assertRegex(first, r"^---- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  %s  电脑：%s  Quillpost %s ----$"
                         % (re.escape(what), re.escape(e2e.computer_name()), re.escape(VERSION)))

    def test_each_kind_of_attempt_leaves_one_record_with_the_servers_words(self):
        # kind of server, settings, password the board seals, the prompt's text,
        # and what the record must show (regular expressions, in order).
        success = [r"ssl=1", r"服务器：127\.0\.0\.1 端口 \d+", r"名字解析：127\.0\.0\.1（\d+ ms）",
                   r"TCP 连接：已连上 127\.0\.0\.1", r"方式：一连上就用 TLS", r"TLS 版本：TLSv1\.[23]",
                   r"证书主题：/CN=server", r"证书颁发者：/CN=Quillpost Test CA", r"证书信任来源：caFile",
                   r"（问候） -> 220 ", r"EHLO \S+ -> 250", r"（密码） -> 235 ",
                   r"MAIL FROM guest@test\.example -> 250", r"RCPT TO owner@test\.example -> 250",
                   r"RCPT TO desk@test\.example -> 250", r"DATA -> 354", r"\. -> 250 ", r"QUIT",
                   r"截图附件：[1-9]\d* 字节", r"结果（客人看到的）：发送成功\r\n", r"lastTime：已写入 Guest\.ini",
                   r"总用时：\d+ ms"]
        cases = [
            ("success", "aiosmtpd", {"isSendimg": "1"}, e2e.PASSWORD, "发送成功", "留言成功，我们会尽快处理！",
             success),
            ("wrong password", "aiosmtpd", {}, WRONG_PASSWORD, "发送失败",
             FAILURE_PROMPT + "\r\n原因：发信服务器连接失败！",
             [r"证书信任来源：caFile", r"AUTH -> 334 ", r"（账号） -> 334 ", r"（密码） -> 535 ",
              r"失败：登录（AUTH）：密码：535 ", r"服务器原话：535 ", r"截图附件：不附带",
              r"结果（客人看到的）：发送失败，原因：发信服务器连接失败！", r"lastTime：已写入"]),
            ("refused recipient", "refuse", {}, e2e.PASSWORD, "发送成功", "留言成功，我们会尽快处理！",
             [r"RCPT TO owner@test\.example -> 250", r"RCPT TO desk@test\.example -> 550 5\.1\.1 no such user",
              r"\. -> 250 ", r"被拒绝的收件人：desk@test\.example -> 550 5\.1\.1 no such user",
              r"结果（客人看到的）：发送成功"]),
            ("untrusted certificate", "aiosmtpd", {"caFile": None}, e2e.PASSWORD, "发送失败",
             FAILURE_PROMPT + "\r\n原因：发信服务器连接失败！",
             [r"TCP 连接：已连上 127\.0\.0\.1", r"证书主题：/CN=server", r"证书颁发者：/CN=Quillpost Test CA",
              r"证书被拒绝（颁发者不受信任）：\S", r"失败：证书不被接受：(?!证书不被接受)\S",
              r"结果（客人看到的）：发送失败，原因：发信服务器连接失败！"]),
            ("silent server", "silent", {}, e2e.PASSWORD, "发送失败",
             FAILURE_PROMPT + "\r\n原因：发信服务器连接失败！",
             [r"TLS 版本：TLSv1\.[23]", r"（问候） -> （没有回复）", r"失败：超时：问候：没有按时回复",
              r"结果（客人看到的）：发送失败"]),
        ]
        for name, kind, overrides, password, title, text, expected in cases:
            with self.subTest(name):
                server = self.server(kind)
                b = Board(settings(server.port, **overrides), password=password)
                try:
                    board = b.start()
                    started = time.time()
                    self.send(board, title, text)
                    took = time.time() - started
                    data = b.log_bytes()
                    self.assert_clean(data, password)
                    records = b.log_records()
                    self.assertEqual(len(records), 1, records)
                    record = records[0]
                    self.assert_heading(record, "留言发送")
                    at = 0
                    for pattern in expected:
                        found = re.compile(pattern).search(record, at)
                        self.assertIsNotNone(found, "%r not after position %d in:\n%s" % (pattern, at, record))
                        at = found.end()
                    elapsed = int(re.search(r"总用时：(\d+) ms", record).group(1))
                    self.assertLessEqual(elapsed, took * 1000 + 1000)
                    if kind == "silent":
                        self.assertGreaterEqual(elapsed, 15000)
                    self.assertFalse(os.path.exists(os.path.join(b.inc, "msgboard.log.1")))
                finally:
                    b.close()
                    server.close()

    def test_the_first_send_finds_the_certificates_loaded_and_files_changed_after_the_start_count(self):
        # The window loads what the trust decision needs once it is up, in the
        # background while the guest reads and types: the first send of the
        # process finds it loaded. caFile or the bundle (inc\\cacert.pem) changed
        # after the start is read again by the send.
        server = self.server("aiosmtpd")
        certs = e2e.test_certificates()
        # name, settings, the file that gets the server's CA once the window is
        # up (it holds another certificate before), the source the log names.
        cases = [
            ("as started", {}, None, "caFile"),
            ("caFile changed", {}, "ca.pem", "caFile"),
            ("bundle changed", {"caFile": None}, "cacert.pem", "程序自带的根证书"),
        ]
        for name, overrides, changed, source in cases:
            with self.subTest(name):
                b = Board(settings(server.port, **overrides))
                try:
                    if changed:
                        shutil.copy(os.path.join(certs, "selfsigned.pem"), os.path.join(b.inc, changed))
                    board = b.start()
                    time.sleep(3)  # the guest reads the window before typing
                    if changed:
                        shutil.copy(os.path.join(certs, "ca.pem"), os.path.join(b.inc, changed))
                    self.send(board, "发送成功", "留言成功，我们会尽快处理！")
                    records = b.log_records()
                    self.assertEqual(len(records), 1, records)
                    self.assertIn("  证书信任来源：" + source, records[0])
                    if not changed:
                        self.assertRegex(records[0], r"  证书信任判定用时：\d+ ms（受信任的证书沿用本进程已载入的）\r\n")
                finally:
                    b.close()

    def test_a_server_quoting_the_refused_message_puts_nothing_of_the_guest_in_the_log(self):
        # The refusal after the message quotes its subject (decoded, and as the
        # encoded word it travelled in), the sender's name and contact, and a
        # line of the body: the guest reads it in the prompt, the log does not.
        subject = "星光网吧 %s号机 %s 留言" % (e2e.computer_name(), NAME)
        encoded = "=?GBK?B?%s?=" % base64.b64encode(subject.encode("gbk")).decode()
        reply = ("554-5.7.1 Subject \"%s\" refused\r\n554-5.7.1 Subject: %s\r\n554-5.7.1 from %s (%s)\r\n"
                 "554 5.7.1 body: %s" % (subject, encoded, NAME, CONTACT, MESSAGE.split("\r\n")[0]))
        # The fault server sends the bytes of its argument taken as Latin-1: GBK
        # here, as a Chinese server quotes a GBK message; the program reads
        # them as Chinese, in the prompt, and blanks them out in the log.
        server = e2e.FaultServer(self.work, "end:reply:" + reply.replace("\r\n", "\\r\\n").encode("gbk").decode("latin-1"))
        self.cleanups.append(server.close)
        b = Board(settings(server.port))
        self.cleanups.append(b.close)
        board = b.start()
        self.send(board, "发送失败", FAILURE_PROMPT + "\r\n原因：" + reply)
        data = b.log_bytes()
        self.assert_clean(data, e2e.PASSWORD)
        self.assertNotIn(encoded.encode(), data)
        records = b.log_records()
        self.assertEqual(len(records), 1, records)
        record = records[0]
        # Each place the server's words go: the "." step, the failure, the server's words, the result.
        for pattern in (r"\. -> 554-5\.7\.1 Subject \"\*\*\*\" refused（\d+ ms）", r"失败：[^\r]*554-5\.7\.1 Subject \"\*\*\*\" refused",
                        r"服务器原话：554-5\.7\.1 Subject \"\*\*\*\" refused\r\n    554-5\.7\.1 Subject: \*\*\*\r\n"
                        r"    554-5\.7\.1 from \*\*\* \(\*\*\*\)\r\n    554 5\.7\.1 body: \*\*\*\r\n",
                        r"结果（客人看到的）：发送失败，原因：554-5\.7\.1 Subject \"\*\*\*\" refused\r\n"):
            self.assertRegex(record, pattern)

    def test_a_refusal_by_the_interval_is_logged_and_nothing_else_happens(self):
        server = self.server("aiosmtpd")
        b = Board(settings(server.port, **{"留言间隔": "600"}))
        self.cleanups.append(b.close)
        board = b.start()
        self.send(board, "发送成功", "留言成功，我们会尽快处理！")
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = board.dialog(60)
        self.assertIsNotNone(box, "no rate message")
        wait = re.match(r"^请不要频繁留言，请在： (\d+) 秒后再次留言。$", box["texts"][0])
        self.assertIsNotNone(wait, box["texts"])
        board.answer(box)
        self.assertTrue(board.wait_button_restored())
        records = b.log_records()
        self.assertEqual(len(records), 2, records)
        self.assert_heading(records[1], "留言被间隔限制挡下")
        self.assertRegex(records[1], r"还要等 %s 秒（留言间隔 600 秒，lastTime=%s）；没有发送\r\n$"
                         % (wait.group(1), re.escape(b.last_time())))
        self.assert_clean(b.log_bytes(), e2e.PASSWORD)
        self.assertEqual(len(server.messages()), 1)

    def test_the_log_rolls_to_msgboard_log_1_at_its_cap(self):
        server = self.server("aiosmtpd")
        b = Board(settings(server.port))
        self.cleanups.append(b.close)
        # A log a few hundred bytes short of the cap, and an older roll that goes.
        line = ("---- 2020-01-01 00:00:00  留言发送  电脑：OLD  Quillpost 0.9.0 ----\r\n"
                "  结果（客人看到的）：发送成功\r\n").encode("utf-8")
        filled = e2e.UTF8_BOM + line * ((CAP - 300) // len(line))
        self.assertGreater(len(filled), CAP - 300 - len(line))
        with open(os.path.join(b.inc, "msgboard.log"), "wb") as f:
            f.write(filled)
        with open(os.path.join(b.inc, "msgboard.log.1"), "wb") as f:
            f.write(b"an older roll\r\n")
        board = b.start()
        self.send(board, "发送成功", "留言成功，我们会尽快处理！")
        self.assertEqual(b.log_bytes("msgboard.log.1"), filled)
        records = b.log_records()
        self.assertEqual(len(records), 1, records[:2])
        self.assert_heading(records[0], "留言发送")
        self.assertLessEqual(len(b.log_bytes()), CAP)

        # Below the cap the next record is appended.
        self.send(board, "发送成功", "留言成功，我们会尽快处理！")
        self.assertEqual(len(b.log_records()), 2)
        self.assertEqual(b.log_bytes("msgboard.log.1"), filled)

    def test_a_gbk_log_of_an_earlier_build_is_rolled_and_never_mixed(self):
        # One encoding a file: a log an earlier build wrote in GBK goes to .1
        # whole, and the records of this build begin a new UTF-8 file.
        server = self.server("aiosmtpd")
        b = Board(settings(server.port))
        self.cleanups.append(b.close)
        earlier = ("---- 2020-01-01 00:00:00  留言发送  电脑：OLD  Quillpost 1.0.0 ----\r\n"
                   "  结果（客人看到的）：发送成功\r\n").encode("gbk")
        with open(os.path.join(b.inc, "msgboard.log"), "wb") as f:
            f.write(earlier)
        board = b.start()
        self.send(board, "发送成功", "留言成功，我们会尽快处理！")
        self.assertEqual(b.log_bytes("msgboard.log.1"), earlier)
        self.assert_clean(b.log_bytes(), e2e.PASSWORD)
        records = b.log_records()
        self.assertEqual(len(records), 1, records)
        self.assert_heading(records[0], "留言发送")

    def test_a_read_only_folder_logs_to_local_app_data_with_the_failed_last_time(self):
        fallback = e2e.fallback_log_folder()
        shutil.rmtree(fallback, ignore_errors=True)
        self.cleanups.append(lambda: shutil.rmtree(fallback, ignore_errors=True))
        server = self.server("aiosmtpd")
        board = Board(settings(server.port))
        self.cleanups.append(board.close)
        self.lock_folder(board)
        board.start()
        started = time.time()
        self.send(board, "发送成功", "留言成功，我们会尽快处理！")
        # The log cost the send no noticeable time.
        self.assertLess(time.time() - started, 30)
        self.assertEqual(len(server.wait_messages(1)), 1)
        self.assertFalse(os.path.exists(os.path.join(board.inc, "msgboard.log")))
        path = os.path.join(fallback, "msgboard.log")
        self.assertTrue(os.path.exists(path), "no log in %s" % fallback)
        with open(path, "rb") as f:
            data = f.read()
        self.assert_clean(data, e2e.PASSWORD)
        records = e2e.log_records(data)
        self.assertEqual(len(records), 1, records)
        self.assert_heading(records[0], "留言发送")
        self.assertIn("结果（客人看到的）：发送成功", records[0])
        self.assertRegex(records[0], r"lastTime：没能写入 Guest\.ini：\S")


if __name__ == "__main__":
    unittest.main()
