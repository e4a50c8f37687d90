#!/usr/bin/python3
"""qpconfig.exe's group-robot rows under Wine: inc\\notify.db read and written
through the window (a saved address shown only by its host, a saved secret
only as "已保存", an untouched row never rewriting the file, nothing of the
robots in Guest.ini), and each row's 测试 posting the test notice to the
local robots of tests/servers/robot_test_server.py.

Runs under tests/notify/run_with_robot_server.sh, which maps the robots' real
host names to the local server for this test's processes only (root)."""
import json
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
import qpconfig_e2e as q  # noqa: E402
import qpconfig_test as base  # noqa: E402
from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)

wg = e2e.wg
DING = "https://oapi.dingtalk.com/robot/send?access_token=%s"
WECOM = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=%s"
FEISHU = "https://open.feishu.cn/open-apis/bot/v2/hook/%s"
IDOK = 1


def notify_db(lines):
    """inc\\notify.db as the outside vector seals it: UTF-8 "address|secret" lines."""
    return q.outside_vector_seal("".join("%s|%s\r\n" % line for line in lines).encode("utf-8"))


def notify_lines(sealed):
    text = q.outside_vector_open(sealed, encoding=None).decode("utf-8")
    return [tuple(line.split("|", 1)) for line in text.split("\r\n") if line]


class QpConfigRobots(e2e.WorkCase):
    work_prefix = "qp-qpconfig-robots-"

    def settings(self, robots=None, **ini):
        if not os.environ.get("QP_ROBOT_CA_FILE"):
            self.skipTest("runs under tests/notify/run_with_robot_server.sh")
        # The robots' test CA as the operator's caFile (as for a mail server
        # with a certificate of its own).
        s = q.Settings(base.operator_ini(caFile="inc\\robot-ca.pem", **ini).encode("gbk"))
        self.cleanups.append(s.close)
        shutil.copy(os.environ["QP_ROBOT_CA_FILE"], os.path.join(s.inc, "robot-ca.pem"))
        s.notify = os.path.join(s.inc, "notify.db")
        if robots is not None:
            with open(s.notify, "wb") as f:
                f.write(notify_db(robots))
        return s

    def row_texts(self, s):
        return [(s.text(a), s.text(b)) for a, b in zip(q.ROBOT_ADDRESS_EDITS, q.ROBOT_SECRET_EDITS)]

    def assert_no_key_shown(self, s, keys):
        for c in s.children().values():
            for key in keys:
                self.assertNotIn(key, c["text"], "%x" % c["id"])

    def save_and_wait(self, s):
        s.save()
        self.assertTrue(s.wait_until(lambda: "已保存。" in s.text(q.STATUS_LABEL), 10), s.text(q.STATUS_LABEL))

    def test_notify_db_round_trips_through_the_window_and_no_saved_key_is_shown(self):
        saved = [(DING % "okding1", "SECokding1"), (WECOM % "okwecom1", "")]
        s = self.settings(saved).start()
        self.assertEqual(self.row_texts(s), [("已保存：oapi.dingtalk.com", "已保存"), ("已保存：qyapi.weixin.qq.com", ""),
                                             ("", "")])
        self.assert_no_key_shown(s, ("okding1", "okwecom1", "access_token", "key="))
        # The focused row says which robot is saved, still without its key.
        s.click(q.ROBOT_ADDRESS_EDITS[0])
        self.assertIn("机器人 1 已保存：钉钉 oapi.dingtalk.com，签名密钥已保存。", s.text(q.PURPOSE_LABEL))
        self.assert_no_key_shown(s, ("okding1", "access_token"))

        # Saving other settings leaves notify.db alone: not even written again.
        before = os.stat(s.notify)
        s.set_text(q.CAFE_EDIT, "月光网吧")
        self.save_and_wait(s)
        after = os.stat(s.notify)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))

        # A new robot in the third row, the second emptied, the first untouched.
        s.set_text(q.ROBOT_ADDRESS_EDITS[2], FEISHU % "okfeishu1")
        s.set_text(q.ROBOT_SECRET_EDITS[2], "SECokfeishu1")
        s.set_text(q.ROBOT_ADDRESS_EDITS[1], "")
        self.assertTrue(s.window()["text"].endswith("*"))
        self.save_and_wait(s)
        with open(s.notify, "rb") as f:
            self.assertEqual(notify_lines(f.read()), [(DING % "okding1", "SECokding1"),
                                                      (FEISHU % "okfeishu1", "SECokfeishu1")])
        # Shown again as saved, in the file's order; no key on the screen.
        self.assertEqual(self.row_texts(s), [("已保存：oapi.dingtalk.com", "已保存"), ("已保存：open.feishu.cn", "已保存"),
                                             ("", "")])
        self.assert_no_key_shown(s, ("okding1", "okfeishu1", "/hook/"))
        self.assertFalse(s.window()["text"].endswith("*"))
        # A new secret for a saved address keeps the address.
        s.set_text(q.ROBOT_SECRET_EDITS[0], "SECokding2")
        self.save_and_wait(s)
        with open(s.notify, "rb") as f:
            self.assertEqual(notify_lines(f.read())[0], (DING % "okding1", "SECokding2"))
        # Nothing of the robots in Guest.ini.
        ini = s.file_bytes()
        for word in (b"dingtalk", b"feishu", b"weixin", b"okding", b"SEC", b"notify"):
            self.assertNotIn(word, ini)
        self.assertIn("网吧名字=月光网吧".encode("gbk"), ini)

        # Emptying every row and saving removes notify.db.
        for a, b in zip(q.ROBOT_ADDRESS_EDITS, q.ROBOT_SECRET_EDITS):
            s.set_text(a, "")
            s.set_text(b, "")
        self.save_and_wait(s)
        self.assertFalse(os.path.exists(s.notify))

        # A new window reads the file the window wrote; the outside vector opens it.
        s.set_text(q.ROBOT_ADDRESS_EDITS[0], WECOM % "okwecom2")
        self.save_and_wait(s)
        s.stop()
        s.start()
        self.assertEqual(self.row_texts(s)[0], ("已保存：qyapi.weixin.qq.com", ""))
        with open(s.notify, "rb") as f:
            self.assertEqual(notify_lines(f.read()), [(WECOM % "okwecom2", "")])

    def test_a_row_that_will_not_work_is_named_as_typed(self):
        s = self.settings().start()
        s.set_text(q.ROBOT_ADDRESS_EDITS[1], "http://oapi.dingtalk.com/robot/send?access_token=x")
        self.assertTrue(s.wait_until(lambda: "还有 1 项要改：机器人 2" in s.text(q.STATUS_LABEL), 5),
                        s.text(q.STATUS_LABEL))
        s.click(q.ROBOT_ADDRESS_EDITS[1])
        self.assertIn("只接受 https://", s.text(q.VERDICT_LABEL))

    def robot_test(self, s, row, screenshot=None):
        s.click(q.ROBOT_TEST_BUTTONS[row])
        box = s.dialog(60)
        self.assertIsNotNone(box, s.text(q.STATUS_LABEL))
        text = "\n".join(box["texts"])
        if screenshot:
            time.sleep(1)
            s.screenshot(screenshot)
        s.answer(box, IDOK)
        return box, text

    def records(self, token):
        path = os.path.join(os.environ["QP_ROBOT_RECORD"], token + ".jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def test_each_rows_test_posts_the_test_notice_and_shows_the_result_with_its_hint(self):
        token = "signedqp%d" % (time.time() * 1000 % 1000000)
        s = self.settings([(DING % token, "SEC" + token)]).start()
        # A saved, signed DingTalk robot: delivered, signed.
        box, text = self.robot_test(s, 0)
        self.assertEqual(box["title"], "测试 - 机器人 1")
        self.assertIn("机器人 1（钉钉 oapi.dingtalk.com）：已送达（HTTP 200，errcode 0：ok），加签", text)
        self.assertNotIn(token, text)
        posts = self.records(token)
        self.assertEqual(len(posts), 1)
        self.assertEqual(posts[0]["answer"]["errcode"], 0)
        body = json.loads(posts[0]["body"])
        self.assertIn("【星光网吧】", body["text"]["content"])  # the window's café name
        self.assertIn("留言", body["text"]["content"])
        self.assertIn("测试通知已送达", s.text(q.STATUS_LABEL))

        # A typed, unsaved WeCom address with a key the robot does not know:
        # the robot's words and the plain hint; nothing saved by it.
        bad = "nosuchqp%d" % (time.time() * 1000 % 1000000)
        s.set_text(q.ROBOT_ADDRESS_EDITS[1], WECOM % bad)
        box, text = self.robot_test(s, 1, "qpconfig-robot-test-failed.png")
        self.assertIn("机器人 2（企业微信 qyapi.weixin.qq.com）：未送达：地址无效", text)
        self.assertIn("提示：机器人地址无效", text)
        self.assertNotIn(bad, text)
        self.assertEqual(len(self.records(bad)), 1)
        with open(s.notify, "rb") as f:
            self.assertEqual(notify_lines(f.read()), [(DING % token, "SEC" + token)])

        # An empty row has nothing to test.
        s.click(q.ROBOT_TEST_BUTTONS[2])
        self.assertTrue(s.wait_until(lambda: "机器人 3：先填写 Webhook 地址" in s.text(q.STATUS_LABEL), 5),
                        s.text(q.STATUS_LABEL))
        self.assertIsNone(s.dialog(1))


if __name__ == "__main__":
    unittest.main()
