#!/usr/bin/python3
"""The operator's first ten minutes with qpconfig.exe, under Wine: a folder
unpacked from the build's package, the real window driven through its
controls (clicks and typed keys), and the bytes of Guest.ini before and after
each save. A picture of the screen is saved at each step for the closing
note (QP_SHOTS_DIR)."""
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
import qpconfig_e2e as q  # noqa: E402
from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)

wg = e2e.wg

# The guest window's texts and switches as the window shows them, by unit and key.
SHOWN = [(q.TITLE_EDIT, "程序标题"), (q.CAFE_EDIT, "网吧名字"), (q.SENDER_EDIT, "发件邮箱"),
         (q.SERVER_EDIT, "SMTP邮件服务器"), (q.PORT_EDIT, "发件邮箱端口"), (q.RECIPIENTS_EDIT, "收件邮箱"),
         (q.TRUST_FILE_EDIT, "caFile"), (q.TYPES_EDIT, "留言类型"), (q.INTERVAL_EDIT, "留言间隔"),
         (q.ANNOUNCEMENT_EDIT, "公告"), (q.SUCCESS_EDIT, "留言成功提示"), (q.FAILURE_EDIT, "留言失败提示"),
         (q.GROUP_TITLE_EDIT, "title"), (q.GROUP_URL_EDIT, "url")]


def sample_values():
    """Each key of the sample as the programs read it: blanks around the value dropped."""
    values = {}
    for line in q.sample_text().split("\r\n"):
        if "=" in line and not line.startswith(";"):
            key, value = line.split("=", 1)
            values.setdefault(key.strip(), value.strip())
    return values


class FirstMinutes(q.SettingsCase):
    work_prefix = "qp-first-minutes-"

    def fresh(self):
        s = q.Settings(fresh=True)
        self.cleanups.append(s.close)
        return s

    def shot(self, s, name):
        time.sleep(0.8)
        return s.screenshot("first-minutes-" + name)

    def report_text(self, window):
        return [c for c in wg.probe("children", window["hwnd"]) if c["class"].upper() == "EDIT"][0]["text"]

    def test_the_first_ten_minutes_from_a_fresh_folder_to_a_second_save(self):
        # A name server that does not answer for the made-up domain (as a
        # resolver that drops what it does not know): the look-ups wait.
        names = self.names(silent=["example.test", "smtp.example.test"], resolver_timeout=5)
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        s = self.fresh()
        self.assertEqual(sorted(n for n in os.listdir(s.folder) if n.lower().startswith("guest")), ["Guest.ini.sample"])
        self.assertFalse(os.path.exists(s.db))
        s.start(names=names)

        # ---- the fresh folder: the window shows the sample's settings, says so, and is clean ----
        sample = sample_values()
        self.assertEqual({key: s.text(unit) for unit, key in SHOWN}, {key: sample[key] for _, key in SHOWN})
        self.assertTrue(s.checked(q.SCREENSHOT_CHECK))  # isSendimg=1
        self.assertEqual(s.text(q.ENCRYPTION_COMBO), q.SSL_ENTRY)
        self.assertIn("还没有 Guest.ini：窗口里是样本 Guest.ini.sample 的设置", s.text(q.STATUS_LABEL))
        self.assertFalse(s.window()["text"].endswith("*"))
        self.assertEqual(s.text(q.PASSWORD_STATE), "未填写")
        self.shot(s, "01-fresh-folder.png")
        # Reaching the password box: what to do, in plain words, no path.
        self.assertEqual(s.focused(), q.SENDER_EDIT)
        s.key("Tab")
        self.assertEqual(s.focused(), q.PASSWORD_EDIT)
        verdict = s.text(q.VERDICT_LABEL)
        self.assertIn("还没有保存授权码", verdict)
        self.assertNotIn("找不到", verdict)
        self.assertNotIn("config.db", verdict)

        # ---- a qq.com and then a 163.com mailbox: server, port and encryption at once ----
        for mailbox, server_name, provider, picture in (("frontdesk@qq.com", "smtp.qq.com", "QQ 邮箱", "02-qq.png"),
                                                        ("frontdesk@163.com", "smtp.163.com", "网易 163 邮箱", "03-163.png")):
            s.type_into(q.SENDER_EDIT, mailbox)
            self.assertTrue(s.wait_text(q.SERVER_EDIT, server_name, 10), s.text(q.SERVER_EDIT))
            self.assertEqual((s.text(q.PORT_EDIT), s.text(q.ENCRYPTION_COMBO)), ("465", q.SSL_ENTRY))
            self.assertTrue(s.text(q.PROVIDER_NOTE).startswith(provider + "："), s.text(q.PROVIDER_NOTE))
            self.assertIn("授权码", s.text(q.PROVIDER_NOTE))
            self.shot(s, picture)

        # ---- a domain neither in the table nor found: the last provider's server goes ----
        s.type_into(q.SENDER_EDIT, "guestbox@example.test")
        self.assertEqual((s.text(q.SERVER_EDIT), s.text(q.PORT_EDIT)), ("", ""))  # at once, before any look-up
        self.assertEqual(s.text(q.PROVIDER_NOTE), "")
        left = time.time()
        s.key("Tab")
        self.assertTrue(s.wait_until(lambda: "没有找到 example.test 的发信服务器" in s.text(q.STATUS_LABEL), 30),
                        s.text(q.STATUS_LABEL))
        settled = time.time() - left
        status = s.text(q.STATUS_LABEL)
        self.assertTrue(status.startswith("没有找到 example.test 的发信服务器：请照邮箱服务商的说明填写 SMTP 服务器和端口（待填写）。"),
                        status)
        self.assertEqual((s.text(q.SERVER_EDIT), s.text(q.PORT_EDIT)), ("", ""))
        fits, measured = s.text_fits(q.STATUS_LABEL)
        self.assertTrue(fits, "the status line is cut: %s for %r" % (measured, status))
        # Each name was asked for once, the MX records and smtp.example.test's
        # address at the same time: one wait of the resolver (5 s), not three.
        self.assertEqual(sorted(names.questions()), ["A smtp.example.test", "AAAA smtp.example.test", "MX example.test"])
        self.assertLess(settled, 12, status)
        print("unknown domain settled %.1f s after leaving the mailbox" % settled)
        self.shot(s, "04-example-test.png")

        # ---- the café's own server typed by hand, the code, the recipients ----
        s.type_into(q.SENDER_EDIT, e2e.ACCOUNT)
        s.key("Tab")
        self.assertTrue(s.wait_until(lambda: "没有找到 test.example 的发信服务器" in s.text(q.STATUS_LABEL), 30),
                        s.text(q.STATUS_LABEL))
        s.type_into(q.SERVER_EDIT, "127.0.0.1")
        s.type_into(q.PORT_EDIT, str(server.port))
        # The test server's certificate is of the tests' own CA: its root beside the program.
        shutil.copy(os.path.join(e2e.test_certificates(), "ca.pem"), os.path.join(s.inc, "ca.pem"))
        s.type_into(q.TRUST_FILE_EDIT, "inc\\ca.pem")
        s.type_into(q.RECIPIENTS_EDIT, "boss@test.example")
        s.type_into(q.PASSWORD_EDIT, e2e.PASSWORD)
        self.assertEqual(s.text(q.PASSWORD_STATE), "将在保存时写入")
        self.assertTrue(s.window()["text"].endswith("*"))

        # ---- 测试发送: of what will be saved (the sample's screenshot switch included) ----
        s.click(q.TEST_BUTTON)
        window = s.report_window()
        self.assertIsNotNone(window)
        report = self.report_text(window)
        self.assertEqual(window["text"], q.REPORT_TITLE + " - 全部通过", report)
        lead, details = report.split("———— 详细", 1)
        self.assertTrue(lead.startswith("测试通过：测试邮件已经发出，邮件服务器收下了。"), lead)
        self.assertIn("还没有保存：点“保存”之后，客人的留言才用它们", lead)
        # The technical lines are under 详细, none in the lead; no exit code at all.
        for technical in ("ssl=", "caFile", "EHLO", " -> ", "[通过]"):
            self.assertNotIn(technical, lead)
            self.assertIn(technical, details)
        self.assertNotIn("退出代码", report)
        self.assertIn("[说明] 测试邮件：截图附件", details)
        self.assertIn("isSendimg=1", details)
        mails = server.wait_messages(1)
        self.assertEqual(len(mails), 1)
        attachments = [p for p in e2e.parse_mail(mails[0]).walk() if p.get_filename()]
        self.assertEqual(len(attachments), 1)  # the screenshot, as a guest's message will have it
        self.shot(s, "05-test-send-report.png")
        wg.probe("key", window["hwnd"], 0x1B)
        wg.probe("wait-gone", window["hwnd"], "--timeout", 10000, check=False)

        # ---- 保存: Guest.ini is the sample with what was changed; the window is clean ----
        self.assertFalse(os.path.exists(s.ini))
        s.save()
        self.assertIsNone(s.dialog(3))  # nothing left to correct: no question
        self.assertTrue(s.wait_until(lambda: os.path.exists(s.ini), 10))
        first = s.file_bytes()
        expected = q.with_values(q.sample_text(), **{"发件邮箱": e2e.ACCOUNT, "SMTP邮件服务器": "127.0.0.1",
                                                     "发件邮箱端口": str(server.port), "收件邮箱": "boss@test.example",
                                                     "caFile": "inc\\ca.pem"}).encode("utf-8-sig")
        self.assertEqual(first, expected)
        self.assertEqual(s.file_bytes(s.db), q.outside_vector_seal(e2e.PASSWORD))
        self.assertTrue(s.wait_until(lambda: not s.window()["text"].endswith("*"), 5), s.window()["text"])
        self.assertEqual(s.text(q.STATUS_LABEL), "已保存。")
        self.assertEqual(s.text(q.PASSWORD_STATE), "已保存")
        self.assertEqual(s.text(q.TITLE_EDIT), "星光网吧 客人留言")
        self.shot(s, "06-saved.png")

        # ---- a second 保存 with nothing changed: not one byte moves ----
        written = os.stat(s.ini).st_mtime_ns
        s.save()
        self.assertIsNone(s.dialog(3))
        self.assertEqual(s.file_bytes(), first)
        self.assertEqual(os.stat(s.ini).st_mtime_ns, written)
        self.assertEqual(s.text(q.STATUS_LABEL), "已保存。")
        self.assertFalse(s.window()["text"].endswith("*"))
        self.shot(s, "07-saved-again.png")

        # What the guests now get is what the window showed: msgboard's check reads it so.
        s.stop()
        check = e2e.CheckRun(s.folder, "/check")
        self.cleanups.append(check.close)
        steps = check.steps()
        values = steps["Guest.ini 的设置"][1]
        for key in ("程序标题", "留言类型", "留言间隔", "公告", "留言成功提示", "isSendimg", "title", "url"):
            self.assertIn("%s=%s" % (key, sample[key]), values)
        self.assertEqual(check.failed(), [], check.report)

    def test_a_sender_that_is_no_address_is_named_at_once(self):
        s = self.fresh()
        s.start()
        for typed, words in (("frontdesk.qq.com", "“frontdesk.qq.com”不是一个邮箱地址"),
                             ("front@desk@qq.com", "“front@desk@qq.com”不是一个邮箱地址"),
                             ("f" * 248 + "@qq.com", "发件邮箱有 255 个字符，比最长的邮箱地址还长")):
            with self.subTest(typed[:20]):
                s.type_into(q.SENDER_EDIT, typed, delay=3 if len(typed) > 40 else 40)
                # No other input reached: the 说明 box names it as it is typed.
                self.assertEqual(s.focused(), q.SENDER_EDIT)
                self.assertIn(words, s.text(q.VERDICT_LABEL))
                self.assertIn("还有", s.text(q.STATUS_LABEL))
                self.assertIn("发件邮箱", s.text(q.STATUS_LABEL))
        s.type_into(q.SENDER_EDIT, "f" * 247 + "@qq.com", delay=3)  # 254: the longest there is
        self.assertEqual(s.text(q.VERDICT_LABEL), "")


if __name__ == "__main__":
    unittest.main()
