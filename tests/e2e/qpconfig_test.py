#!/usr/bin/python3
"""qpconfig.exe under Wine: the operator's settings window, from the mailbox to
the server found for it, saving Guest.ini and the password, and 测试发送
against the real SMTP servers of tests/servers on loopback."""
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
import qpconfig_e2e as q  # noqa: E402
from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)

wg = e2e.wg
LOGIN_HINT = "登录被拒绝：多数邮箱要求在网页设置里开启 SMTP 并使用授权码代替登录密码"

# An operator's Guest.ini: comments, blank lines, a key no program reads,
# lastTime, blanks after "=", both sections.
OPERATOR_INI = """; Quillpost 留言板设置（请用记事本编辑）
; 每一项的说明写在它上面一行。

[config]
; 窗口标题
程序标题=星光网吧 客人留言
网吧名字=星光网吧
发件邮箱=guest@test.example
SMTP邮件服务器=127.0.0.1
发件邮箱端口={port}
收件邮箱=owner@test.example|desk@test.example
ssl=1
caFile=inc\\ca.pem
isSendimg=0
留言类型=网络问题|电脑故障|其他
留言间隔=0
自定义键=不认识也要保留
lastTime=2020-02-02 02:02:02
公告=    欢迎光临，遇到问题请留言。
留言成功提示=留言成功，我们会尽快处理！
留言失败提示=留言失败，请联系网管。

[网吧Q群]
title=加入本店Q群
url=https://qun.example.cn/
"""

ENCODINGS = [
    ("GBK", lambda t: t.encode("gbk")),
    ("UTF-8", lambda t: t.encode("utf-8")),
    ("UTF-8 with BOM", lambda t: b"\xef\xbb\xbf" + t.encode("utf-8")),
    ("UTF-16 LE", lambda t: b"\xff\xfe" + t.encode("utf-16-le")),
]


def crlf(text):
    return text.replace("\n", "\r\n")


def operator_ini(port=465, **replace):
    text = OPERATOR_INI.format(port=port)
    for key, value in replace.items():
        text = re.sub(r"(?m)^(%s=[ ]*)(.*)$" % re.escape(key), lambda m: m.group(1) + value, text, count=1)
    return crlf(text)


class QpConfig(q.SettingsCase):
    work_prefix = "qp-qpconfig-test-"

    def settings(self, ini_text=None, encode=lambda t: t.encode("gbk"), password=e2e.PASSWORD):
        s = q.Settings(None if ini_text is None else encode(ini_text), password=password)
        self.cleanups.append(s.close)
        return s

    # ---- finding the server ----

    def test_typing_a_mailbox_of_the_table_fills_server_port_and_encryption(self):
        s = self.settings().start()
        self.assertEqual(s.text(q.SERVER_EDIT), "smtp.example.com")  # the sample's, until a mailbox is typed
        for mailbox, server, provider in (("cafe@qq.com", "smtp.qq.com", "QQ 邮箱"),
                                          ("boss@163.com", "smtp.163.com", "网易 163 邮箱")):
            with self.subTest(mailbox):
                s.type_into(q.SENDER_EDIT, mailbox)
                self.assertTrue(s.wait_text(q.SERVER_EDIT, server, 10), s.text(q.SERVER_EDIT))
                self.assertEqual(s.text(q.PORT_EDIT), "465")
                self.assertEqual(s.text(q.ENCRYPTION_COMBO), q.SSL_ENTRY)
                note = s.text(q.PROVIDER_NOTE)
                self.assertTrue(note.startswith(provider + "："), note)
                self.assertIn("授权码", note)
                self.assertIn("内置列表：%s → %s 端口 465，SSL/TLS" % (provider, server), s.text(q.STATUS_LABEL))
        # The operator can always type them by hand.
        s.type_into(q.SERVER_EDIT, "mail.example.net")
        s.type_into(q.PORT_EDIT, "587")
        self.assertEqual((s.text(q.SERVER_EDIT), s.text(q.PORT_EDIT)), ("mail.example.net", "587"))

    def test_a_company_domain_whose_mx_names_a_known_provider_gets_its_settings(self):
        names = self.names(mx=[("corp-mail.test", [(10, "mxbiz1.qq.com"), (20, "mxbiz2.qq.com")])])
        s = self.settings().start(names=names)
        s.type_into(q.SENDER_EDIT, "boss@corp-mail.test")
        self.assertEqual(s.text(q.SERVER_EDIT), "")  # not in the table: nothing yet
        s.key("Tab")  # leaving the mailbox asks the name server
        self.assertTrue(s.wait_text(q.SERVER_EDIT, "smtp.exmail.qq.com", 30), s.text(q.STATUS_LABEL))
        self.assertEqual(s.text(q.PORT_EDIT), "465")
        self.assertEqual(s.text(q.ENCRYPTION_COMBO), q.SSL_ENTRY)
        self.assertIn("corp-mail.test 的邮件服务器是 mxbiz1.qq.com：腾讯企业邮", s.text(q.STATUS_LABEL))
        self.assertTrue(s.text(q.PROVIDER_NOTE).startswith("腾讯企业邮："))
        self.assertIn("MX corp-mail.test", names.questions())

    def test_a_name_server_that_does_not_answer_holds_the_look_up_at_most_its_bound(self):
        # The resolver itself would wait 30 s; the look-up gives up at 10.
        names = self.names(silent=["mute.test"], hosts=["smtp.mute.test"], resolver_timeout=30)
        cert, key = q.server_certificate(os.path.join(self.work, "cert"), ["smtp.mute.test"])
        tls = q.ServerOn(self.work, names.address, 465, "implicit", cert, key)
        self.cleanups.append(tls.close)
        s = self.settings(operator_ini(**{"SMTP邮件服务器": "", "发件邮箱端口": ""})).start(names=names)
        start = time.time()
        s.type_into(q.SENDER_EDIT, "boss@mute.test")
        s.key("Tab")
        self.assertTrue(s.wait_until(lambda: "正在查询 mute.test 的邮件服务器" in s.text(q.STATUS_LABEL), 10))
        self.assertTrue(s.wait_text(q.SERVER_EDIT, "smtp.mute.test", 60), s.text(q.STATUS_LABEL))
        self.assertLess(time.time() - start, 25)
        self.assertIn("没有查到 mute.test 的 MX 记录（DNS 服务器没有及时回答）", s.text(q.STATUS_LABEL))
        self.assertIn("MX mute.test", names.questions())

        # The button asks again; what the operator types meanwhile stays.
        s.click(q.DETECT_BUTTON)
        self.assertTrue(s.wait_until(lambda: "正在查询 mute.test 的邮件服务器" in s.text(q.STATUS_LABEL), 10))
        s.type_into(q.SERVER_EDIT, "mail.by-hand.test")
        self.assertTrue(s.wait_until(lambda: "没有改动" in s.text(q.STATUS_LABEL), 60), s.text(q.STATUS_LABEL))
        self.assertEqual(s.text(q.SERVER_EDIT), "mail.by-hand.test")
        self.assertIn("自动检测：smtp.mute.test 端口 465，SSL/TLS", s.text(q.STATUS_LABEL))

    def test_autodetect_finds_the_tls_port_and_then_the_starttls_port(self):
        names = self.names(hosts=["smtp.probe-a.test", "smtp.probe-b.test"])
        cert, key = q.server_certificate(os.path.join(self.work, "cert"), ["smtp.probe-a.test", "smtp.probe-b.test"])
        ini = operator_ini(**{"发件邮箱": "x@example.com", "SMTP邮件服务器": "", "发件邮箱端口": ""})
        s = self.settings(ini).start(names=names)

        tls = q.ServerOn(self.work, names.address, 465, "implicit", cert, key)
        self.cleanups.append(tls.close)
        start = time.time()
        s.type_into(q.SENDER_EDIT, "boss@probe-a.test")
        s.key("Tab")
        self.assertTrue(s.wait_text(q.SERVER_EDIT, "smtp.probe-a.test", 60), s.text(q.STATUS_LABEL))
        self.assertLess(time.time() - start, 60)
        self.assertEqual(s.text(q.PORT_EDIT), "465")
        self.assertEqual(s.text(q.ENCRYPTION_COMBO), q.SSL_ENTRY)
        status = s.text(q.STATUS_LABEL)
        self.assertIn("没有查到 probe-a.test 的 MX 记录（没有这个域名）", status)
        self.assertIn("自动检测：smtp.probe-a.test 端口 465，SSL/TLS（220 mail.test.example", status)
        tls.close()
        self.cleanups.remove(tls.close)

        starttls = q.ServerOn(self.work, names.address, 587, "starttls", cert, key)
        self.cleanups.append(starttls.close)
        start = time.time()
        s.type_into(q.SENDER_EDIT, "boss@probe-b.test")
        s.key("Tab")
        self.assertTrue(s.wait_text(q.SERVER_EDIT, "smtp.probe-b.test", 60), s.text(q.STATUS_LABEL))
        self.assertLess(time.time() - start, 60)
        self.assertEqual(s.text(q.PORT_EDIT), "587")
        self.assertEqual(s.text(q.ENCRYPTION_COMBO), q.STARTTLS_ENTRY)
        status = s.text(q.STATUS_LABEL)
        self.assertIn("自动检测：smtp.probe-b.test 端口 587，STARTTLS", status)

        # The button tries again on demand, here with nothing listening any more.
        starttls.close()
        self.cleanups.remove(starttls.close)
        s.click(q.DETECT_BUTTON)
        self.assertTrue(s.wait_until(lambda: "没有邮件服务问候" in s.text(q.STATUS_LABEL), 60), s.text(q.STATUS_LABEL))
        self.assertEqual(s.text(q.SERVER_EDIT), "smtp.probe-b.test")  # what was found stays

    # ---- saving ----

    def test_saving_changes_only_the_edited_values_in_each_encoding_and_keeps_a_new_last_time(self):
        for name, encode in ENCODINGS:
            with self.subTest(name):
                s = self.settings(operator_ini(), encode)
                s.start()
                s.set_text(q.CAFE_EDIT, "月光网吧")
                s.type_into(q.INTERVAL_EDIT, "120")
                s.set_text(q.RECIPIENTS_EDIT, "boss@test.example")
                s.set_text(q.ANNOUNCEMENT_EDIT, "今晚有活动")
                # msgboard records a send while the operator edits.
                with open(s.ini, "wb") as f:
                    f.write(encode(operator_ini(lastTime="2024-03-10 12:00:30")))
                s.save()
                expected = encode(operator_ini(lastTime="2024-03-10 12:00:30", **{
                    "网吧名字": "月光网吧", "留言间隔": "120", "收件邮箱": "boss@test.example", "公告": "今晚有活动"}))
                self.assertTrue(s.wait_until(lambda: s.file_bytes() == expected, 15), s.file_bytes()[:300])
                # Nothing left beside them (no temporary file).
                self.assertEqual(sorted(os.listdir(s.folder)), sorted(
                    ["Guest.ini", "inc", "qpconfig.exe", "msgboard.exe", "pwdseal.exe"] + list(wg.shipped_libraries())))
                self.assertTrue(s.wait_until(lambda: not s.window()["text"].endswith("*"), 10))
                s.close()
                self.cleanups.remove(s.close)

    def test_a_missing_guest_ini_is_made_from_the_sample(self):
        s = self.settings(None).start()
        self.assertIn("还没有 Guest.ini", s.text(q.STATUS_LABEL))
        s.type_into(q.SENDER_EDIT, "cafe@qq.com")
        self.assertTrue(s.wait_text(q.SERVER_EDIT, "smtp.qq.com", 10))
        s.save()
        box = s.dialog(10)  # the sample's recipient and the rest are there; the checks still say what is wrong
        if box:
            self.assertIn("仍然保存吗？", " ".join(box["texts"]))
            s.answer(box, q.IDYES)
        self.assertTrue(s.wait_until(lambda: os.path.exists(s.ini), 10))
        # The sample's encoding: UTF-8 with a byte order mark, for Notepad on
        # any language setting.
        self.assertTrue(s.file_bytes().startswith(b"\xef\xbb\xbf"))
        text = s.file_bytes().decode("utf-8-sig")
        self.assertTrue(text.startswith("; Quillpost 留言板设置文件"), text[:80])
        self.assertIn("\r\n发件邮箱=cafe@qq.com\r\n", text)
        self.assertIn("\r\nSMTP邮件服务器=smtp.qq.com\r\n", text)
        self.assertIn("; 上次留言的时间，由程序自动写入，不需要修改\r\nlastTime=\r\n", text)

    def test_the_password_is_sealed_as_pwdseal_seals_it_and_never_shown(self):
        s = self.settings(operator_ini()).start()
        before = s.file_bytes(s.db)
        self.assertEqual(s.text(q.PASSWORD_EDIT), "")
        self.assertEqual(s.text(q.PASSWORD_STATE), "已保存")
        # Another change saved: an untouched password box leaves config.db alone.
        s.set_text(q.CAFE_EDIT, "月光网吧")
        s.save()
        self.assertTrue(s.wait_until(lambda: "月光网吧".encode("gbk") in s.file_bytes(), 10))
        self.assertEqual(s.file_bytes(s.db), before)

        s.type_into(q.PASSWORD_EDIT, "Auth-Code-2024")
        self.assertEqual(s.text(q.PASSWORD_STATE), "将在保存时写入")
        s.save()
        self.assertTrue(s.wait_until(lambda: s.file_bytes(s.db) != before, 10))
        sealed = s.file_bytes(s.db)
        self.assertEqual(q.outside_vector_open(sealed), "Auth-Code-2024")
        self.assertEqual(sealed, q.outside_vector_seal("Auth-Code-2024"))  # as pwdseal.exe writes it
        self.assertFalse(os.path.exists(os.path.join(s.inc, "config.db.tmp")))
        self.assertTrue(s.wait_text(q.PASSWORD_STATE, "已保存", 5))
        texts = [c["text"] for c in s.children().values()]
        self.assertEqual(s.text(q.PASSWORD_EDIT), "")
        self.assertFalse(any("Auth-Code-2024" in t for t in texts))

    def test_a_value_a_gbk_guest_ini_cannot_hold_is_saved_as_utf8_only_when_the_operator_agrees(self):
        s = self.settings(operator_ini())  # ANSI (GBK), as Notepad saves it on a Chinese Windows
        before = s.file_bytes()
        s.start()
        s.set_text(q.CAFE_EDIT, "星光网吧😊")
        s.set_text(q.TITLE_EDIT, "王䶮𠮷的网吧")
        s.save()
        box = s.dialog(10)
        self.assertIsNotNone(box, "no question")
        question = " ".join(box["texts"])
        for words in ("ANSI（GBK）", "“程序标题”", "“网吧名字”", "UTF-8", "原样保留"):
            self.assertIn(words, question)
        # 否: nothing is written, not even as "?".
        s.answer(box, q.IDNO)
        time.sleep(1)
        self.assertEqual(s.file_bytes(), before)
        self.assertTrue(s.window()["text"].endswith("*"))
        self.assertIn("没有保存", s.text(q.STATUS_LABEL))
        # 是: the file in UTF-8 with a byte order mark, every other line as it was.
        s.save()
        box = s.dialog(10)
        self.assertIsNotNone(box, "no question the second time")
        s.answer(box, q.IDYES)
        expected = b"\xef\xbb\xbf" + operator_ini(**{"程序标题": "王䶮𠮷的网吧", "网吧名字": "星光网吧😊"}).encode("utf-8")
        self.assertTrue(s.wait_until(lambda: s.file_bytes() == expected, 15), s.file_bytes()[:300])
        self.assertTrue(s.wait_until(lambda: not s.window()["text"].endswith("*"), 10))
        self.assertEqual(s.text(q.CAFE_EDIT), "星光网吧😊")

    def test_a_password_with_a_character_gbk_lacks_is_refused_and_nothing_is_written(self):
        s = self.settings(operator_ini())
        ini_before, db_before = s.file_bytes(), s.file_bytes(s.db)
        s.start()
        s.set_text(q.CAFE_EDIT, "月光网吧")
        s.set_text(q.PASSWORD_EDIT, "Auth-😊-Code")
        for button in (q.SAVE_BUTTON, q.TEST_BUTTON):
            with self.subTest(button=hex(button)):
                s.click(button)
                box = s.dialog(10)
                self.assertIsNotNone(box)
                self.assertIn("密码里有不能保存的字符", " ".join(box["texts"]))
                s.answer(box, 1)
                self.assertEqual(s.file_bytes(), ini_before)
                self.assertEqual(s.file_bytes(s.db), db_before)
                self.assertIsNone(s.report_window(finished=False, timeout=2))

    def test_a_password_file_this_build_cannot_open_asks_for_the_code_again(self):
        s = self.settings(operator_ini(), password=None)
        with open(s.db, "wb") as f:
            f.write(bytes(range(7, 7 + 16)))
        s.start()
        self.assertEqual(s.text(q.PASSWORD_STATE), "读不出，请重新输入")
        s.click(q.PASSWORD_EDIT)
        self.assertIn("不能用本程序的密钥读出", s.text(q.VERDICT_LABEL))

    def test_a_read_only_folder_gets_one_clear_message_and_nothing_changes(self):
        s = self.settings(operator_ini())
        ini_before, db_before = s.file_bytes(), s.file_bytes(s.db)
        s.start()
        s.set_text(q.CAFE_EDIT, "月光网吧")
        s.type_into(q.PASSWORD_EDIT, "New-Code-1")
        locked = e2e.ReadOnlyFolder(s.folder)
        if locked.reason:
            self.skipTest(locked.reason)
        self.cleanups.append(locked.close)
        self.cleanups.append(s.stop)
        s.save()
        box = s.dialog(15)
        self.assertIsNotNone(box)
        message = " ".join(box["texts"])
        self.assertIn("无法保存：文件夹 %s 不能写入" % wg.windows_path(s.folder), message)
        self.assertIn("设置和密码都没有保存", message)
        self.assertIn("以管理员身份运行", message)
        s.answer(box, 1)
        self.assertEqual(s.file_bytes(), ini_before)
        self.assertEqual(s.file_bytes(s.db), db_before)
        self.assertEqual(sorted(os.listdir(s.inc)), ["ca.pem", "cacert.pem", "config.db"])
        self.assertTrue(s.window()["text"].endswith("*"))  # still unsaved

    def test_a_save_waits_for_a_program_that_holds_guest_ini_and_then_names_it(self):
        s = self.settings(operator_ini()).start()
        # msgboard, another qpconfig or a copy tool holds Guest.ini for a moment: the save waits for it.
        held = e2e.HeldFile(s.ini, self.work)
        self.cleanups.append(held.release)
        s.type_into(q.CAFE_EDIT, "Moonlight")
        threading.Timer(2.0, held.release).start()
        s.save()
        self.assertIsNone(s.dialog(8))
        self.assertTrue(s.wait_until(lambda: "\r\n网吧名字=Moonlight\r\n".encode("gbk") in s.file_bytes(), 10))
        self.assertTrue(s.wait_until(lambda: not s.window()["text"].endswith("*"), 5))

        # Held for longer than that: the message says which file and why, and nothing changes.
        before = s.file_bytes()
        held = e2e.HeldFile(s.ini, self.work)
        self.cleanups.append(held.release)
        s.type_into(q.CAFE_EDIT, "Moonlight 2")
        start = time.time()
        s.save()
        box = s.dialog(30)
        waited = time.time() - start
        self.assertIsNotNone(box)
        message = " ".join(box["texts"])
        self.assertIn("另一个程序正打开着 Guest.ini", message)
        self.assertIn("msgboard.exe", message)
        for wrong in ("以管理员身份运行", "只读", "复制到可以写入的地方"):
            self.assertNotIn(wrong, message)
        self.assertNotIn("。。", message)
        self.assertGreater(waited, 4, message)  # it waited for the file before it said so
        s.answer(box, 1)
        held.release()
        self.assertEqual(s.file_bytes(), before)
        self.assertTrue(s.window()["text"].endswith("*"))  # still to be saved

    # ---- 测试发送 ----

    def test_test_send_delivers_and_shows_the_report_as_the_check_does(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        # A slow link: the progress line shows while it connects.
        slow = e2e.SlowLink(server.port, 1.0)
        self.cleanups.append(slow.close)
        s = self.settings(operator_ini(port=slow.port)).start()
        s.click(q.TEST_BUTTON)
        self.assertTrue(s.wait_until(lambda: "测试发送：正在连接 127.0.0.1 端口 %d" % slow.port in s.text(q.STATUS_LABEL), 30),
                        s.text(q.STATUS_LABEL))
        window = s.report_window()
        self.assertIsNotNone(window)
        self.assertEqual(window["text"], q.REPORT_TITLE + " - 全部通过")
        report = [c for c in wg.probe("children", window["hwnd"]) if c["class"].upper() == "EDIT"][0]["text"]
        self.assertIn("设置检查（qpconfig.exe 测试发送）", report)
        for step in ("[通过] 名字解析（DNS）", "[通过] TLS 加密", "[通过] 登录", "[通过] 测试邮件：服务器的最终答复"):
            self.assertIn(step, report)
        self.assertNotIn(e2e.PASSWORD, report)
        mails = server.wait_messages(1)
        self.assertEqual(len(mails), 1)
        subject = e2e.decoded_header(e2e.parse_mail(mails[0])["Subject"])
        self.assertTrue(subject.startswith("Quillpost 设置检查 "), subject)
        # Logged like /check.
        with open(os.path.join(s.inc, "msgboard.log"), "rb") as f:
            records = e2e.log_records(f.read())
        self.assertEqual(len(records), 1)
        self.assertIn("设置检查", records[0].split("\r\n", 1)[0])
        self.assertIn("qpconfig.exe 测试发送", records[0])
        self.assertTrue(s.wait_until(lambda: "测试发送：全部通过" in s.text(q.STATUS_LABEL), 10))

    def test_test_send_runs_on_the_values_in_the_window_and_says_they_are_not_saved(self):
        # The files hold a port no server listens on and a wrong authorisation
        # code; the window holds the right ones, typed and not saved.
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        s = self.settings(operator_ini(port=1), password="Wr0ng-Auth-Code").start()
        ini_before, db_before = s.file_bytes(), s.file_bytes(s.db)
        s.set_text(q.PORT_EDIT, str(server.port))
        s.set_text(q.PASSWORD_EDIT, e2e.PASSWORD)
        self.assertTrue(s.wait_until(lambda: s.window()["text"].endswith("*"), 5))
        s.click(q.TEST_BUTTON)
        self.assertIsNone(s.dialog(3))  # no question first: it runs on what the window holds
        window = s.report_window()
        self.assertIsNotNone(window)
        report = [c for c in wg.probe("children", window["hwnd"]) if c["class"].upper() == "EDIT"][0]["text"]
        self.assertEqual(window["text"], q.REPORT_TITLE + " - 全部通过", report)
        self.assertIn("用的是设置窗口里的值：还没有保存", report)
        self.assertIn("发件邮箱端口=%d" % server.port, report)
        self.assertIn("用的是设置窗口里输入的授权码（还没有保存）", report)
        self.assertNotIn(e2e.PASSWORD, report)
        self.assertEqual(len(server.wait_messages(1)), 1)
        self.assertTrue(s.wait_until(lambda: "用的是窗口里还没有保存的设置" in s.text(q.STATUS_LABEL), 10),
                        s.text(q.STATUS_LABEL))
        # Nothing was saved by it, and the log has the report without the code.
        self.assertEqual(s.file_bytes(), ini_before)
        self.assertEqual(s.file_bytes(s.db), db_before)
        self.assertTrue(s.window()["text"].endswith("*"))
        log = s.file_bytes(os.path.join(s.inc, "msgboard.log"))
        self.assertIn("还没有保存".encode("utf-8"), log)
        self.assertNotIn(e2e.PASSWORD.encode("utf-8"), log)
        self.assertNotIn(e2e.PASSWORD.encode("gbk"), log)

    def test_a_wrong_authorisation_code_fails_the_test_send_with_the_login_hint(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        s = self.settings(operator_ini(port=server.port), password="Wr0ng-Auth-Code").start()
        s.click(q.TEST_BUTTON)
        window = s.report_window()
        self.assertIsNotNone(window)
        self.assertEqual(window["text"], q.REPORT_TITLE + " - 有问题")
        report = [c for c in wg.probe("children", window["hwnd"]) if c["class"].upper() == "EDIT"][0]["text"]
        self.assertIn("[未通过] 登录", report)
        self.assertIn("535", report)
        self.assertIn("提示：" + LOGIN_HINT, report)
        self.assertNotIn("Wr0ng-Auth-Code", report)
        self.assertEqual(server.messages(), [])
        # The failed step and its hint in view for the picture: the report's end.
        edit = [c for c in wg.probe("children", window["hwnd"]) if c["class"].upper() == "EDIT"][0]["screen"]
        wg.click_screen((edit[0] + edit[2]) // 2, (edit[1] + edit[3]) // 2)
        wg.xdotool("key", "ctrl+End")
        time.sleep(1.5)
        s.screenshot("qpconfig-test-send-failed.png")

    # ---- the window itself ----

    def test_the_window_filled_in(self):
        ini = operator_ini(**{"发件邮箱": "service@qq.com", "SMTP邮件服务器": "smtp.qq.com", "发件邮箱端口": "465",
                              "收件邮箱": "boss@qq.com|desk@163.com", "caFile": "", "留言间隔": "60",
                              "isSendimg": "1"})
        s = self.settings(ini)
        # Two group robots saved (sealed by the outside vector): shown by their hosts only.
        with open(os.path.join(s.inc, "notify.db"), "wb") as f:
            f.write(q.outside_vector_seal(b"https://oapi.dingtalk.com/robot/send?access_token=d1ngt0ken|SECd1ng\r\n"
                                          b"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=w3c0m|\r\n"))
        s.start()
        self.assertEqual([(s.text(a), s.text(b)) for a, b in zip(q.ROBOT_ADDRESS_EDITS, q.ROBOT_SECRET_EDITS)],
                         [("已保存：oapi.dingtalk.com", "已保存"), ("已保存：qyapi.weixin.qq.com", ""), ("", "")])
        self.assertFalse(any(k in c["text"] for c in s.children().values() for k in ("d1ngt0ken", "w3c0m", "SECd1ng")))
        self.assertEqual(s.text(q.SENDER_EDIT), "service@qq.com")
        self.assertEqual(s.text(q.CAFE_EDIT), "星光网吧")
        self.assertEqual(s.text(q.ANNOUNCEMENT_EDIT), "欢迎光临，遇到问题请留言。")
        self.assertEqual(s.text(q.ENCRYPTION_COMBO), q.SSL_ENTRY)
        self.assertTrue(s.text(q.PROVIDER_NOTE).startswith("QQ 邮箱："))
        self.assertEqual(s.text(q.STATUS_LABEL), "各项都可以用。")
        # lastTime is not shown.
        self.assertFalse(any("2020-02-02" in c["text"] for c in s.children().values()))
        # A value that will not work is named as typed, with the check's words.
        s.click(q.PORT_EDIT)
        s.type_into(q.PORT_EDIT, "465x")
        self.assertTrue(s.wait_until(lambda: "“465x”不是一个可用的端口号" in s.text(q.VERDICT_LABEL), 5),
                        s.text(q.VERDICT_LABEL))
        self.assertIn("只能写一个数字", s.text(q.VERDICT_LABEL))
        self.assertIn("还有 1 项要改：端口", s.text(q.STATUS_LABEL))
        s.type_into(q.PORT_EDIT, "465")
        s.click(q.SENDER_EDIT)
        self.assertIn("发信用的邮箱地址", s.text(q.PURPOSE_LABEL))
        time.sleep(0.5)
        s.screenshot("qpconfig-window.png")

    def test_keyboard_tab_goes_down_each_column_enter_keeps_the_window_and_esc_asks(self):
        s = self.settings(operator_ini()).start()
        self.assertEqual(s.focused(), q.SENDER_EDIT)
        order = [q.SENDER_EDIT]
        robots = [unit for row in zip(q.ROBOT_ADDRESS_EDITS, q.ROBOT_SECRET_EDITS, q.ROBOT_TEST_BUTTONS) for unit in row]
        for _ in range(21 + len(robots)):
            s.key("Tab")
            order.append(s.focused())
        self.assertEqual(order, [
            q.SENDER_EDIT, q.PASSWORD_EDIT, q.SERVER_EDIT, q.DETECT_BUTTON, q.PORT_EDIT, q.ENCRYPTION_COMBO,
            q.TRUST_FILE_EDIT, q.RECIPIENTS_EDIT, q.INTERVAL_EDIT, q.SCREENSHOT_CHECK,
            q.TITLE_EDIT, q.CAFE_EDIT, q.ANNOUNCEMENT_EDIT, q.TYPES_EDIT, q.SUCCESS_EDIT, q.FAILURE_EDIT,
            q.GROUP_TITLE_EDIT, q.GROUP_URL_EDIT] + robots + [q.TEST_BUTTON, q.SAVE_BUTTON, q.CLOSE_BUTTON, q.SENDER_EDIT])
        # Enter in an input changes nothing and closes nothing.
        s.key("Return")
        self.assertIsNone(s.process.poll())
        self.assertFalse(s.window()["text"].endswith("*"))
        # Esc with unsaved changes asks; 取消 keeps the window, 否 closes without saving.
        before = s.file_bytes()
        s.set_text(q.CAFE_EDIT, "月光网吧")
        s.key("Escape")
        box = s.dialog(10)
        self.assertIsNotNone(box)
        self.assertIn("设置有修改还没有保存", " ".join(box["texts"]))
        s.answer(box, q.IDCANCEL)
        self.assertIsNone(s.process.poll())
        wg.probe("key", s.hwnd, 0x1B)
        box = s.dialog(10)
        s.answer(box, q.IDNO)
        self.assertEqual(wg.stop(s.process, 20), 0)
        self.assertEqual(s.file_bytes(), before)

    def test_readable_at_100_and_150_percent(self):
        sizes = {}
        for dpi in (96, 144):
            with self.subTest(dpi):
                subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                "REG_DWORD", "/d", str(dpi), "/f"], env=wg.wine_env(), capture_output=True, check=True)
                self.cleanups.append(lambda: subprocess.run(
                    ["wine", "reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"],
                    env=wg.wine_env(), capture_output=True))
                s = self.settings(operator_ini()).start()
                w = s.window()["rect"]
                client = wg.probe("client", s.hwnd)[0]["rect"]
                children = s.children()
                sizes[dpi] = (client[2] - client[0], client[3] - client[1], children[q.SENDER_EDIT])
                # Every control inside the client area; inputs do not overlap.
                inputs = []
                for unit, c in children.items():
                    r = c["rect"]
                    if not c["visible"]:
                        continue
                    self.assertTrue(0 <= r[0] < r[2] <= client[2] - client[0] and 0 <= r[1] < r[3] <= client[3] - client[1],
                                    "%x %s" % (unit, r))
                    if c["class"].upper() in ("EDIT", "COMBOBOX") or (c["class"] == "Button" and c["style"] & 0xF != 7):
                        inputs.append((unit, r))
                for i, (a, ra) in enumerate(inputs):
                    for b, rb in inputs[i + 1:]:
                        overlap = ra[0] < rb[2] and rb[0] < ra[2] and ra[1] < rb[3] and rb[1] < ra[3]
                        self.assertFalse(overlap, "%x %s overlaps %x %s" % (a, ra, b, rb))
                # The whole window fits a screen of that setting (1024 x 768 at 100 %, 1920 x 1080 at 150 %).
                limit = (1024, 740) if dpi == 96 else (1920, 1040)
                self.assertLessEqual(w[2] - w[0], limit[0])
                self.assertLessEqual(w[3] - w[1], limit[1])
                if dpi == 144:
                    s.screenshot("qpconfig-window-150.png")
                s.close()
                self.cleanups.remove(s.close)
        # At 150 % everything is half as big again (fonts included: the edit box is taller).
        w96, h96, sender96 = sizes[96]
        w144, h144, sender144 = sizes[144]
        self.assertAlmostEqual(w144 / w96, 1.5, delta=0.02)
        self.assertAlmostEqual(h144 / h96, 1.5, delta=0.02)
        height = lambda c: c["rect"][3] - c["rect"][1]  # noqa: E731
        self.assertAlmostEqual(height(sender144) / height(sender96), 1.5, delta=0.1)


if __name__ == "__main__":
    unittest.main()
