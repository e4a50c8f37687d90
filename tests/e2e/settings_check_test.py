#!/usr/bin/python3
"""msgboard.exe /check and /check send under Wine: the operator's settings check,
against the real SMTP servers of tests/servers on 127.0.0.1."""
import os
import re
import shutil
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
from msgboard_e2e import Board, CheckRun, settings  # noqa: E402

VERSION = os.environ.get("QP_PRODUCT_VERSION", "")
CHECK_TITLE = e2e.CHECK_TITLE
TLS_LIBRARIES = "加密库 libssl-3.dll、libcrypto-3.dll"
LOGIN_HINT = "登录被拒绝：多数邮箱要求在网页设置里开启 SMTP 并使用授权码代替登录密码"

from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)


class SettingsCheck(e2e.WorkCase):
    work_prefix = "qp-check-"

    def board(self, sections, password=e2e.PASSWORD, bundle=True):
        """A program folder as the package lays it out (inc\\cacert.pem included)."""
        b = Board(sections, with_background=False, password=password)
        self.cleanups.append(b.close)
        if bundle:
            shutil.copy(os.path.join(e2e.wg.BIN_DIR, "inc", "cacert.pem"), b.inc)
        return b

    def check(self, board, *arguments):
        run = CheckRun(board.folder, *arguments)
        self.cleanups.append(lambda: run.process.poll() is None and run.close())
        return run

    def ini_bytes(self, board):
        with open(board.ini, "rb") as f:
            return f.read()

    def test_good_settings_pass_and_check_send_delivers_a_test_message(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        board = self.board(settings(server.port, lastTime="2020-02-02 02:02:02"))
        ini_before = self.ini_bytes(board)

        # /check: every step up to the login, no message.
        run = self.check(board, "/check")
        self.assertEqual(run.title, CHECK_TITLE + " - 全部通过")
        self.assertTrue(run.report.startswith("Quillpost %s 设置检查（msgboard.exe /check）\r\n" % VERSION),
                        run.report[:200])
        self.assertEqual(run.failed(), [])
        steps = run.steps()
        for title in ("Guest.ini", "发件邮箱", "SMTP邮件服务器", "发件邮箱端口", "收件邮箱", "密码文件 inc\\config.db",
                      "caFile", "根证书 inc\\cacert.pem", TLS_LIBRARIES, "名字解析（DNS）", "TCP 连接", "TLS 加密",
                      "服务器问候", "EHLO", "登录", "发件人（MAIL FROM）", "收件人 owner@test.example（RCPT TO）",
                      "收件人 desk@test.example（RCPT TO）"):
            self.assertEqual(steps[title][0], "通过", title)
        self.assertIn("编码：ANSI（GBK）", steps["Guest.ini"][1])
        values = steps["Guest.ini 的设置"][1]
        self.assertIn("发件邮箱端口=%d" % server.port, values)
        self.assertIn("收件邮箱=owner@test.example|desk@test.example", values)
        self.assertIn("密码（inc\\config.db）：已保存，6 位", values)
        self.assertNotIn(e2e.PASSWORD, run.report)
        tls = steps["TLS 加密"][1]
        for words in ("方式：一连上就用 TLS", "版本：TLSv1.", "证书主题：/CN=server", "证书颁发者：/CN=Quillpost Test CA",
                      "信任来源：caFile 指定的证书"):
            self.assertIn(words, tls)
        self.assertIn("235 ", steps["登录"][1])
        self.assertEqual(steps["测试邮件"][0], "说明")
        # The group link's address is judged too (as the settings window judges it as typed).
        self.assertEqual(steps["网吧Q群 url"][0], "通过")
        self.assertIn("客人点链接时用默认浏览器打开 ", steps["网吧Q群 url"][1])
        self.assertTrue(run.report.endswith("结果：全部 19 项通过。退出代码 0。\r\n"), run.report[-200:])
        # One window, the report, and no guest window.
        self.assertEqual([w["text"] for w in run.windows_of_process()], [run.title])
        self.assertIn("复制全部", run.buttons)

        # The copy button puts the whole report on the clipboard.
        e2e.wg.probe("click", run.window["hwnd"], run.buttons["复制全部"]["id"] & 0xFFFFFFFF)
        copied = None
        for _ in range(20):
            got = e2e.wg.probe("clipboard", check=False)
            copied = got[0]["text"] if got else None
            if copied == run.report:
                break
            time.sleep(0.3)
        self.assertEqual(copied, run.report)
        self.assertEqual(run.close(), 0)
        self.assertEqual(server.messages(), [])

        # /check send: the test message and the server's final reply.
        run = self.check(board, "/check", "send")
        self.assertEqual(run.failed(), [])
        steps = run.steps()
        self.assertIn("250 2.0.0 Message accepted for delivery", steps["测试邮件：服务器的最终答复"][1])
        for address in ("owner@test.example", "desk@test.example"):
            self.assertEqual(steps["测试邮件：收件人 " + address][0], "通过")
        self.assertEqual(run.close(), 0)
        mails = server.wait_messages(1)
        self.assertEqual(len(mails), 1)
        mail = e2e.parse_mail(mails[0])
        subject = e2e.decoded_header(mail["Subject"])
        self.assertRegex(subject, r"^Quillpost 设置检查 %s \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$"
                         % re.escape(e2e.computer_name()))
        with open(mails[0][:-4] + ".env") as f:
            self.assertEqual(f.read().split("\n")[1:3], ["owner@test.example", "desk@test.example"])

        # Neither run touched Guest.ini; both reports are in the log as shown, less the password's length.
        self.assertEqual(self.ini_bytes(board), ini_before)
        records = board.log_records()
        self.assertEqual(len(records), 2)
        for record, command in zip(records, ("msgboard.exe /check", "msgboard.exe /check send")):
            self.assertRegex(record.split("\r\n", 1)[0], r"^---- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  设置检查  电脑：%s  "
                             r"Quillpost %s ----$" % (re.escape(e2e.computer_name()), re.escape(VERSION)))
            self.assertIn("Quillpost %s 设置检查（%s）" % (VERSION, command), record)
            # The password's length was shown, and is not logged.
            self.assertIn("密码（inc\\config.db）：已保存\r\n", record)
            self.assertIn("用本程序的密钥读出了密码：已保存\r\n", record)
            self.assertNotIn("6 位", record)
        self.assertIn(subject.split(" ", 2)[2].split(" ", 1)[1], records[1])  # the time of the test message
        self.assertNotIn(e2e.PASSWORD.encode(), board.log_bytes())

    def test_check_send_with_isSendimg_carries_a_screenshot_as_a_guests_send_does(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        board = self.board(settings(server.port, isSendimg="1"))
        run = self.check(board, "/check", "send")
        self.assertEqual(run.failed(), [], run.report)
        self.assertEqual(run.close(), 0)
        mails = server.wait_messages(1)
        self.assertEqual(len(mails), 1)
        parts = [p for p in e2e.parse_mail(mails[0]).walk() if not p.is_multipart()]
        self.assertEqual(len(parts), 2)
        self.assertEqual(parts[1].get_filename(), "故障环境截图.jpg")
        picture = parts[1].get_payload(decode=True)
        self.assertEqual(e2e.jpeg_frame(picture), e2e.screen_size() + (3,))
        mark, text = run.steps()["测试邮件：截图附件"]
        self.assertEqual(mark, "说明")
        self.assertIn("isSendimg=1：和客人的留言一样，附上了这台电脑屏幕的截图 故障环境截图.jpg，%d 字节" % len(picture), text)
        # Nothing of the screen is left on disk.
        self.assertEqual(sorted(os.listdir(board.inc)), ["ca.pem", "cacert.pem", "config.db", "msgboard.log"])

    def test_bad_settings_fail_with_the_hint_for_each(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        port = server.port
        # name, settings (None: no Guest.ini), how inc\config.db is made, arguments, the steps
        # that fail or are not run, then (step, words of the step, the hint) to be found.
        cases = [
            ("no Guest.ini", None, "good", [],
             ["Guest.ini", "SMTP邮件服务器", "发件邮箱", "发件邮箱端口", "收件邮箱", "连接邮件服务器"],
             ("Guest.ini", "找不到 ", "把程序文件夹里的 Guest.ini.sample 复制一份，改名为 Guest.ini")),
            ("empty sender", settings(port, **{"发件邮箱": ""}), "good", [], ["发件邮箱", "登录"],
             ("发件邮箱", "没有填写", "填写 发件邮箱")),
            ("sender that is no address", settings(port, **{"发件邮箱": "guest.test.example"}), "good", [],
             ["发件邮箱", "登录"], ("发件邮箱", "“guest.test.example”不是一个邮箱地址", "完整的邮箱地址")),
            ("empty recipients", settings(port, **{"收件邮箱": ""}), "good", [], ["收件邮箱"],
             ("收件邮箱", "没有填写", "填写 收件邮箱")),
            # The server too refuses the address the two run together into.
            ("recipients joined by a semicolon", settings(port, **{"收件邮箱": "owner@test.example；desk@test.example"}),
             "good", [], ["收件邮箱", "收件人 owner@test.exampledesk@test.example（RCPT TO）"],
             ("收件邮箱", "“owner@test.exampledesk@test.example”不是一个邮箱地址", "只能用竖线 | 分隔")),
            ("port that is no number", settings(port, **{"发件邮箱端口": "465端口"}), "good", [],
             ["发件邮箱端口", "连接邮件服务器"], ("发件邮箱端口", "“465端口”不是一个可用的端口号（程序会当作 465）",
                                         "只能写一个数字")),
            ("caFile not found", settings(port, caFile="inc\\missing-ca.pem"), "good", [], ["caFile", "TLS 加密",
                                                                                        "服务器问候", "EHLO", "登录"],
             ("caFile", "missing-ca.pem", "caFile 指定的证书文件不存在")),
            ("no config.db", settings(port), None, [], ["密码文件 inc\\config.db", "登录"],
             ("密码文件 inc\\config.db", "找不到 ", "运行 pwdseal.exe")),
            ("config.db of another key", settings(port), "foreign", [], ["密码文件 inc\\config.db", "登录"],
             ("密码文件 inc\\config.db", "读不出密码", "不能用本程序的密钥读出")),
            ("wrong password", settings(port), "wrong", [], ["登录"], ("登录", "535", LOGIN_HINT)),
            ("untrusted certificate", settings(port, caFile=None), "good", [],
             ["TLS 加密", "服务器问候", "EHLO", "登录"],
             ("TLS 加密", "证书不被接受：", "在 Guest.ini 的 caFile 中写上它的路径")),
            ("unknown server name", settings(port, **{"SMTP邮件服务器": "no-such-host.invalid"}), "good", [],
             ["名字解析（DNS）", "TCP 连接", "TLS 加密", "服务器问候", "EHLO", "登录"],
             ("名字解析（DNS）", "无法解析 no-such-host.invalid", "找不到服务器“no-such-host.invalid”")),
            ("interval of 68 years", settings(port, **{"留言间隔": "2147483644"}), "good", [], ["留言间隔"],
             ("留言间隔", "留言间隔=2147483644 秒，约 24855.1 天", "超过一天（86400 秒）")),
            ("port that refuses", settings(e2e.free_port()), "good", [],
             ["TCP 连接", "TLS 加密", "服务器问候", "EHLO", "登录"], ("TCP 连接", "无法连接 127.0.0.1", "服务器拒绝了连接")),
        ]
        for name, sections, password, arguments, failing, (step, words, hint) in cases:
            with self.subTest(name):
                b = Board(sections, with_background=False, password=e2e.PASSWORD if password in ("good", "foreign")
                          else "Wr0ng-Passw0rd" if password == "wrong" else None)
                try:
                    shutil.copy(os.path.join(e2e.wg.BIN_DIR, "inc", "cacert.pem"), b.inc)
                    if password == "foreign":
                        with open(os.path.join(b.inc, "config.db"), "wb") as f:
                            f.write(bytes(range(7, 7 + 16)))
                    run = CheckRun(b.folder, "/check", *arguments)
                    code = run.close()
                    self.assertEqual(code, 1)
                    self.assertEqual(run.title, CHECK_TITLE + " - 有问题")
                    self.assertEqual(run.failed(), sorted(failing), run.report)
                    mark, text = run.steps()[step]
                    self.assertEqual(mark, "未通过")
                    self.assertIn(words, text)
                    self.assertIn("提示：" + hint if hint == LOGIN_HINT else hint, text)
                    self.assertRegex(run.report, r"结果：有 \d+ 项未通过.*。退出代码 1。\r\n$")
                    self.assertIn("设置检查", b.log_records()[0].split("\r\n", 1)[0])
                finally:
                    b.close()

    def test_missing_or_unusable_tls_libraries_fail_their_step_with_a_hint(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        # What happened to the folder's DLLs (antivirus quarantine, an incomplete
        # copy, a damaged file), and the words of the step.
        cases = [
            ("libssl-3.dll removed", {"libssl-3.dll": None}, ["找不到 libssl-3.dll（程序文件夹里没有这个文件）"]),
            ("libcrypto-3.dll removed", {"libcrypto-3.dll": None}, ["找不到 libcrypto-3.dll（程序文件夹里没有这个文件）"]),
            ("both removed", {"libssl-3.dll": None, "libcrypto-3.dll": None},
             ["找不到 libcrypto-3.dll（程序文件夹里没有这个文件）", "找不到 libssl-3.dll（程序文件夹里没有这个文件）"]),
            ("libssl-3.dll damaged", {"libssl-3.dll": b"MZ not a library any more"},
             ["libssl-3.dll 无法载入（文件已损坏，或者不是本程序包里的那一份）"]),
            ("libcrypto-3.dll emptied", {"libcrypto-3.dll": b""},
             ["libcrypto-3.dll 无法载入（文件已损坏，或者不是本程序包里的那一份）",
              "libssl-3.dll 无法载入（文件已损坏，或者不是本程序包里的那一份）"]),
        ]
        for name, files, words in cases:
            with self.subTest(name):
                b = Board(settings(server.port), with_background=False)
                try:
                    shutil.copy(os.path.join(e2e.wg.BIN_DIR, "inc", "cacert.pem"), b.inc)
                    for file, content in files.items():
                        path = os.path.join(b.folder, file)
                        os.remove(path)
                        if content is not None:
                            with open(path, "wb") as f:
                                f.write(content)
                    run = CheckRun(b.folder, "/check")
                    self.assertEqual(run.close(), 1)
                    self.assertEqual(run.title, CHECK_TITLE + " - 有问题")
                    self.assertEqual(run.failed(), sorted([TLS_LIBRARIES, "连接邮件服务器"]), run.report)
                    mark, text = run.steps()[TLS_LIBRARIES]
                    self.assertEqual(mark, "未通过")
                    self.assertEqual(text.split("\r\n")[1:1 + len(words)], ["      " + w for w in words], text)
                    self.assertIn("提示：从程序包里把 libssl-3.dll 和 libcrypto-3.dll 复制回程序文件夹", text)
                    self.assertIn("没有进行：先把上面的" + TLS_LIBRARIES + "放回程序文件夹", run.steps()["连接邮件服务器"][1])
                    self.assertIn("[未通过] " + TLS_LIBRARIES, b.log_records()[0])
                finally:
                    b.close()
        self.assertEqual(server.messages(), [])

    def test_server_faults_fail_with_the_servers_words_and_a_hint(self):
        # ssl=1 on a STARTTLS port; ssl=0 on the same port works by STARTTLS.
        for name in ("s", "f", "r"):
            os.makedirs(os.path.join(self.work, name))
        starttls = e2e.MailServer(os.path.join(self.work, "s"), mode="starttls")
        self.cleanups.append(starttls.close)
        board = self.board(settings(starttls.port))
        run = self.check(board, "/check")
        self.assertEqual(run.close(), 1)
        self.assertEqual(run.failed(), sorted(["TLS 加密", "服务器问候", "EHLO", "登录"]))
        mark, text = run.steps()["TLS 加密"]
        self.assertIn("服务器的明文应答：220 mail.test.example", text)
        self.assertIn("把 ssl 改为 0", text)
        e2e.write_ini(board.ini, settings(starttls.port, ssl="0"))
        run = self.check(board, "/check")
        self.assertEqual(run.close(), 0, run.report)
        self.assertIn("方式：STARTTLS", run.steps()["TLS 加密"][1])

        # A server that never greets: the time-out, after the TLS handshake.
        silent = e2e.FaultServer(os.path.join(self.work, "f"), "greeting:stall")
        self.cleanups.append(silent.close)
        e2e.write_ini(board.ini, settings(silent.port))
        run = self.check(board, "/check")
        self.assertEqual(run.close(), 1)
        self.assertEqual(run.failed(), sorted(["服务器问候", "EHLO", "登录"]))
        mark, text = run.steps()["服务器问候"]
        self.assertIn("问候：没有按时回复", text)
        self.assertIn("服务器没有发来问候", text)

        # A refused recipient: the plain check already tries the envelope
        # (then RSET, no message) and fails with the server's words.
        refusing = e2e.FaultServer(os.path.join(self.work, "r"), options=["--refuse", "desk@test.example"])
        self.cleanups.append(refusing.close)
        e2e.write_ini(board.ini, settings(refusing.port))
        run = self.check(board, "/check")
        self.assertEqual(run.close(), 1)
        self.assertEqual(run.failed(), ["收件人 desk@test.example（RCPT TO）"])
        mark, text = run.steps()["收件人 desk@test.example（RCPT TO）"]
        self.assertIn("550 5.1.1 no such user", text)
        self.assertIn("收件人被拒绝：检查 收件邮箱 里这个地址的拼写", text)
        self.assertEqual(run.steps()["收件人 owner@test.example（RCPT TO）"][0], "通过")
        events = refusing.events()
        self.assertIn("RSET", events)
        self.assertNotIn("DATA", events)

        # The other one gets the test message.
        run = self.check(board, "/check", "send")
        self.assertEqual(run.close(), 1)
        self.assertEqual(run.failed(), ["测试邮件：收件人 desk@test.example"])
        mark, text = run.steps()["测试邮件：收件人 desk@test.example"]
        self.assertIn("550 5.1.1 no such user", text)
        self.assertIn("收件人被拒绝：检查 收件邮箱 里这个地址的拼写", text)
        self.assertIn("250 2.0.0 queued as 1", run.steps()["测试邮件：服务器的最终答复"][1])
        self.assertIn("message ", " ".join(refusing.events()))

    def test_a_guest_ini_held_by_another_program_is_waited_for_and_named_when_it_stays_held(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        board = self.board(settings(server.port))

        # Held for a moment as the check starts: waited for, and all passes.
        held = e2e.HeldFile(board.ini, self.work)
        self.cleanups.append(lambda: held.process.poll() is None and held.release())

        def release_once_the_check_runs():
            if e2e.wg.wait_window(cls="QuillpostWindow", title=CHECK_TITLE, timeout_ms=60000):
                time.sleep(1.5)
            held.release()

        releaser = threading.Thread(target=release_once_the_check_runs)
        releaser.start()
        try:
            run = self.check(board, "/check")
        finally:
            releaser.join()
        self.assertEqual(run.failed(), [], run.report)
        self.assertEqual(run.close(), 0)

        # Held throughout: the step fails with the system's words and the hint.
        held = e2e.HeldFile(board.ini, self.work)
        self.cleanups.append(lambda: held.process.poll() is None and held.release())
        run = self.check(board, "/check")
        self.assertEqual(run.close(), 1)
        mark, text = run.steps()["Guest.ini"]
        self.assertEqual(mark, "未通过")
        self.assertRegex(text, r"无法读取 .*Guest\.ini：\S.*（每一项都按默认值）")
        self.assertIn("提示：Guest.ini 被别的程序占用时（复制工具、网盘同步、正在编辑它的程序），程序等了 5 秒仍然读不出", text)
        self.assertIn("发件邮箱", run.failed())
        self.assertEqual(held.release(), 0)

    def test_the_check_and_a_guest_copy_never_hold_each_other_up(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        board = self.board(settings(server.port))
        # A check's window is open; the guest window still starts.
        first = self.check(board, "/check")
        board.start(title="星光网吧 留言板")
        self.assertTrue(board.window()["visible"])
        # And with the guest window open, another check runs to its end.
        second = self.check(board, "/check")
        self.assertEqual(second.failed(), [])
        self.assertEqual(second.close(), 0)
        self.assertEqual(first.close(), 0)
        self.assertIsNone(board.process.poll())
        self.assertIsNone(board.last_time())

if __name__ == "__main__":
    unittest.main()
