#!/usr/bin/python3
"""The operator's group robots beside the mail, under Wine: a guest's send and the
settings check of msgboard.exe with robots in inc\\notify.db, against the local
HTTPS robots of tests/servers/robot_test_server.py (run_with_robot_server.sh: the
robots' real host names lead to them) and the SMTP servers of tests/servers."""
import json
import os
import shutil
import sys
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
import secrets_test as memory  # noqa: E402  (the search of a process's memory)
from msgboard_e2e import Board, CheckRun, settings  # noqa: E402

from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)

RECORD = os.environ.get("QP_ROBOT_RECORD", "")
ROBOT_CA = os.environ.get("QP_ROBOT_CA_FILE", "")
NAME, CONTACT = "Li Lei 7", "13800000000"
# Quotes, a backslash, a line break, characters that GBK holds but GB2312
# lacks, and words GBK cannot hold (CJK Extension A and B, an emoji, Korean,
# a joiner sequence and a skin tone).
MESSAGE = '二楼12号机上不了网\r\n"引号" \\反斜杠 喆堃 王䶮𠮷 耳机没有声音😊 안녕하세요 👨‍👩‍👧👍🏽'
SUCCESS_PROMPT = "留言成功，我们会尽快处理！"
FAILURE_PROMPT = "留言失败，请联系网管。"


def wecom(token):
    return "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=" + token


def dingtalk(token):
    return "https://oapi.dingtalk.com/robot/send?access_token=" + token


def feishu(token):
    return "https://open.feishu.cn/open-apis/bot/v2/hook/" + token


def token(kind):
    """A robot key of this run: the server's behaviour chosen by its start (robot_test_server.py)."""
    return "%s-%s" % (kind, uuid.uuid4().hex[:16])


def records(key):
    """What the robot server received for a key, one entry a request."""
    path = os.path.join(RECORD, key + ".jsonl")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def notice_text(record):
    body = json.loads(record["body"])
    return body["text"]["content"] if "text" in body else body["content"]["text"]


class RobotNotices(e2e.WorkCase):
    work_prefix = "qp-robots-"

    def setUp(self):
        if not RECORD:
            self.skipTest("runs under run_with_robot_server.sh (ctest entry e2e_robot_notices_test)")
        super().setUp()

    def board(self, port, robots, start=True, **overrides):
        """A program folder whose caFile trusts the mail server's CA and the robots'
        (the one trust decision for both), with these robots sealed in inc\\notify.db."""
        b = Board(settings(port, **overrides), with_background=start)
        self.cleanups.append(b.close)
        with open(ROBOT_CA, "rb") as src, open(os.path.join(b.inc, "ca.pem"), "ab") as dst:
            dst.write(src.read())
        self.seal(b, robots)
        return b.start() if start else b

    def seal(self, board, robots):
        code, _, err = e2e.wg.run(os.path.join(e2e.wg.BIN_DIR, "sealrobots.exe"), e2e.wg.windows_path(board.folder),
                                  *robots)
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.exists(os.path.join(board.inc, "notify.db")))

    def fill_and_send(self, board):
        board.fill(NAME, CONTACT, MESSAGE)
        self.assertEqual(board.texts(), (NAME, CONTACT, MESSAGE))
        board.send()

    def expect_prompt(self, board, title, text, timeout=90):
        box = board.dialog(timeout)
        self.assertIsNotNone(box, "no prompt")
        self.assertEqual(box["title"], title)
        self.assertEqual([t.rstrip("\r\n") for t in box["texts"]], [text])
        board.answer(box)
        self.assertTrue(board.wait_button_restored(), "button left as %r" % (board.button(),))

    def expect_no_keys(self, board, *keys):
        data = board.log_bytes()
        for key in keys:
            self.assertNotIn(key.encode(), data)

    def expect_guest_notice(self, text, screenshot):
        lines = text.split("\n")
        self.assertEqual(lines[0], "【星光网吧】%s 号机留言" % e2e.computer_name())
        self.assertIn("类型：网络问题", lines)
        self.assertIn("姓名：" + NAME, lines)
        self.assertIn("联系方式：" + CONTACT, lines)
        self.assertIn("留言：" + MESSAGE + "\n时间：", text)
        self.assertEqual(lines[-1] == "截图见邮件", screenshot, lines[-1])

    @staticmethod
    def other_window(first_pid):
        """The guest window of a copy other than the first, when one shows."""
        for w in e2e.wg.probe("top", "--class", "QuillpostWindow", check=False):
            if w["pid"] != first_pid and w["visible"]:
                return w
        return None

    @staticmethod
    def finishing_notes():
        return [w for w in e2e.wg.probe("top", "--class", "Static", check=False)
                if w["text"] == "正在完成上一条留言的发送…" and w["visible"]]

    def wait_ended_without_prompts(self, process, pid, until):
        """Waits for the copy to end by itself (by `until`); the prompts it showed meanwhile."""
        prompts = []
        while process.poll() is None and time.time() < until:
            prompts += [w for w in e2e.wg.probe("top", "--class", "#32770", "--pid", pid, check=False)
                        if w["visible"]]
            time.sleep(0.5)
        self.assertEqual(e2e.wg.stop(process, 5), 0)
        return prompts

    def expect_whole_records(self, records_):
        """Each record is one block: its heading line, then only its own indented lines."""
        for record in records_:
            lines = record.split("\r\n")
            self.assertTrue(lines[0].startswith("---- ") and lines[0].endswith(" ----"), record)
            self.assertEqual(lines[-1], "", record)
            for line in lines[1:-1]:
                self.assertTrue(line.startswith("  "), record)

    def test_mail_failing_and_one_robot_delivering_gives_the_success_prompt(self):
        # No mail server at all; one robot takes the notice, another has a wrong key.
        good, wrong = token("ok"), token("nosuchrobot")
        board = self.board(e2e.free_port(), [wecom(good), dingtalk(wrong)], **{"留言间隔": "600"})
        self.fill_and_send(board)
        self.expect_prompt(board, "发送成功", SUCCESS_PROMPT)
        # The guest saw success: the boxes are empty for the next guest, and the interval holds.
        self.assertEqual(board.texts(), ("", "", ""))
        self.assertIsNotNone(board.last_time())

        got = records(good)
        self.assertEqual(len(got), 1)
        self.assertEqual(got[0]["host"], "qyapi.weixin.qq.com")
        # Every character as typed, in UTF-8; no screenshot is asked for.
        self.expect_guest_notice(notice_text(got[0]), screenshot=False)
        self.assertEqual(len(records(wrong)), 1)

        records_ = board.log_records()
        self.assertEqual(len(records_), 1, records_)
        record = records_[0]
        self.assertIn("  失败：", record)  # the mail's failure stays in the record
        self.assertIn("  群机器人（inc\\notify.db）：2 个\r\n"
                      "    机器人 1（企业微信 qyapi.weixin.qq.com）：已送达（HTTP 200，errcode 0：ok），", record)
        self.assertIn("    机器人 2（钉钉 oapi.dingtalk.com）：未送达：地址无效（HTTP 200，errcode 300001：token is not exist）",
                      record)
        self.assertIn("      提示：机器人地址无效", record)
        self.assertIn("  邮件没有发出，但有机器人已送达：客人看到的是发送成功\r\n"
                      "  结果（客人看到的）：发送成功\r\n  lastTime：已写入 Guest.ini\r\n", record)
        self.expect_no_keys(board, good, wrong, "webhook/send?key", "access_token=")
        for word in ("Li Lei", CONTACT, "上不了网"):
            self.assertNotIn(word, record)

        # The next press is held back by the interval as after any attempt.
        board.fill(NAME, CONTACT, MESSAGE)
        board.send()
        box = board.dialog(60)
        self.assertIsNotNone(box, "no rate message")
        self.assertEqual(box["title"], "提示")
        board.answer(box)
        self.assertEqual(len(records(good)), 1)

    def test_every_channel_failing_gives_the_failure_prompt_with_the_mails_reason(self):
        reply = "554 5.7.1 Message refused by room policy"
        server = e2e.FaultServer(self.work, "data:reply:" + reply)
        self.cleanups.append(server.close)
        wrong, blocked = token("nosuchrobot"), token("ipblock")
        secret = "SEC" + blocked
        board = self.board(server.port, [wecom(wrong), dingtalk(blocked) + "|" + secret])
        self.fill_and_send(board)
        self.expect_prompt(board, "发送失败", FAILURE_PROMPT + "\r\n原因：" + reply)
        self.assertEqual(board.texts(), (NAME, CONTACT, MESSAGE))
        self.assertIsNotNone(board.last_time())
        self.assertEqual(len(records(wrong)), 1)
        self.assertEqual(len(records(blocked)), 1)

        record = board.log_records()[0]
        self.assertIn("    机器人 1（企业微信 qyapi.weixin.qq.com）：未送达：地址无效（HTTP 200，errcode 93000：", record)
        self.assertIn("    机器人 2（钉钉 oapi.dingtalk.com）：未送达：IP 不在白名单（HTTP 200，errcode 310000：", record)
        self.assertIn("，加签，", record)
        self.assertIn("      提示：本店的公网 IP 不在机器人的 IP 白名单里", record)
        self.assertNotIn("但有机器人已送达", record)
        self.assertIn("  结果（客人看到的）：发送失败，原因：%s\r\n" % reply, record)
        self.expect_no_keys(board, wrong, blocked, secret)

    def test_mail_and_robots_deliver_together_and_the_notice_points_to_the_screenshot(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        plain_robot, signed_robot = token("ok"), token("signed")
        secret = "SEC" + signed_robot
        board = self.board(server.port, [feishu(plain_robot), dingtalk(signed_robot) + "|" + secret], isSendimg="1")
        self.fill_and_send(board)
        self.expect_prompt(board, "发送成功", SUCCESS_PROMPT)
        mails = server.wait_messages(1)
        self.assertEqual(len(mails), 1)
        parts = [p for p in e2e.parse_mail(mails[0]).walk() if not p.is_multipart()]
        self.assertEqual(parts[1].get_filename(), "故障环境截图.jpg")
        for key in (plain_robot, signed_robot):
            got = records(key)
            self.assertEqual(len(got), 1, key)
            self.expect_guest_notice(notice_text(got[0]), screenshot=True)
        self.assertIn("sign", records(signed_robot)[0]["query"])
        record = board.log_records()[0]
        self.assertIn("    机器人 1（飞书 open.feishu.cn）：已送达（HTTP 200，code 0：success），", record)
        self.assertIn("    机器人 2（钉钉 oapi.dingtalk.com）：已送达（HTTP 200，errcode 0：ok），加签，", record)
        self.assertNotIn("但有机器人已送达", record)
        self.assertIn("  结果（客人看到的）：发送成功\r\n", record)
        self.expect_no_keys(board, plain_robot, signed_robot, secret)

    def test_a_guests_paste_in_any_script_reaches_the_robots_whole_on_every_code_page(self):
        # Pasted as a guest pastes, under each system code page a café PC may
        # run: the notice's JSON (UTF-8) carries every character, WeCom's as
        # well as Feishu's.
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        name, contact = "王䶮𠮷", "張三 13800000000"
        message = "耳机没有声音😊 안녕하세요\n二樓耳機沒有聲音\n👨‍👩‍👧 👍🏽 ありがとう\nབཀྲ་ཤིས་བདེ་ལེགས། ياخشىمۇسىز ᠮᠣᠩᠭᠣᠯ"
        for code_page in e2e.wg.CODE_PAGES:
            with self.subTest(code_page=code_page):
                keys = (token("ok"), token("ok"))
                b = self.board(server.port, [wecom(keys[0]), feishu(keys[1])], start=False)
                try:
                    board = b.start(env=e2e.wg.code_page_env(code_page))
                    board.paste_into(e2e.NAME_EDIT, name)
                    board.paste_into(e2e.CONTACT_EDIT, contact)
                    board.paste_into(e2e.MESSAGE_EDIT, message)
                    board.send()
                    self.expect_prompt(board, "发送成功", SUCCESS_PROMPT)
                    for key in keys:
                        got = records(key)
                        self.assertEqual(len(got), 1, key)
                        text = notice_text(got[0]).replace("\r\n", "\n")  # a paste's lines end in CR LF
                        self.assertIn("姓名：%s\n联系方式：%s\n留言：%s\n时间：" % (name, contact, message), text)
                finally:
                    b.close()

    def test_closing_during_the_send_lets_the_robots_finish_within_the_bound(self):
        # The mail goes at once; a robot that never answers holds the attempt to its bound.
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        silent, good = token("silent"), token("ok")
        board = self.board(server.port, [wecom(silent), wecom(good)])
        # The close box is clicked right after the press, before the prompt can show.
        close_x, close_y = board.screen_point(e2e.CLOSE_LABEL)
        self.fill_and_send(board)
        e2e.wg.click_screen(close_x, close_y)
        pressed = time.time()
        self.assertTrue(board.wait_until(lambda: not board.window()["visible"], 5), "window still shown")
        self.assertIsNone(board.process.poll())
        # It finishes out of sight, shows no prompt and ends by itself within the minute.
        prompts = []
        while board.process.poll() is None and time.time() < pressed + 75:
            prompts += [w for w in e2e.wg.probe("top", "--class", "#32770", "--pid", board.pid, check=False)
                        if w["visible"]]
            time.sleep(0.5)
        self.assertEqual(e2e.wg.stop(board.process, 5), 0)
        self.assertEqual(prompts, [])
        self.assertEqual(len(server.wait_messages(1)), 1)
        self.assertEqual(len(records(good)), 1)
        self.assertEqual(len(records(silent)), 1)
        self.assertIsNotNone(board.last_time())
        # The mail ended and lastTime was written while the silent robot still
        # posted: the record went in then, and the robots' lines in one of their own.
        records_ = board.log_records()
        self.assertEqual(len(records_), 2, records_)
        self.expect_whole_records(records_)
        record, robots = records_
        self.assertIn("  群机器人（inc\\notify.db）：2 个，这条记录写下时还在发送", record)
        self.assertNotIn("机器人 1（", record)
        self.assertIn("  结果（客人看到的）：发送成功\r\n", record)
        attempt_time = record.split("  ")[0][len("---- "):]
        self.assertIn("  群机器人结果  ", robots.split("\r\n")[0])
        self.assertIn("  接 %s 的留言发送" % attempt_time, robots)
        self.assertIn("    机器人 1（企业微信 qyapi.weixin.qq.com）：未送达：超时", robots)
        self.assertIn("    机器人 2（企业微信 qyapi.weixin.qq.com）：已送达", robots)
        elapsed = int(robots.split("  总用时：")[1].split(" ms")[0])
        self.assertLess(elapsed, 60000)
        self.expect_no_keys(board, silent, good)

    def test_a_silent_robot_holds_up_neither_the_prompt_nor_the_next_guest(self):
        # The mail goes at once; one robot never answers (a firewall that swallows
        # its host), the other takes the notice.
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        silent, good = token("silent"), token("ok")
        board = self.board(server.port, [wecom(silent), wecom(good)])
        self.fill_and_send(board)
        pressed = time.time()
        # The prompt comes within a short grace after the mail, not at the silent robot's bound.
        box = board.dialog(70)
        self.assertIsNotNone(box, "no prompt")
        self.assertLess(time.time() - pressed, 15, "the prompt waited for the silent robot")
        self.assertEqual(box["title"], "发送成功")
        self.assertEqual([t.rstrip("\r\n") for t in box["texts"]], [SUCCESS_PROMPT])
        board.answer(box)
        self.assertTrue(board.wait_button_restored(), "button left as %r" % (board.button(),))
        self.assertEqual(board.texts(), ("", "", ""))
        self.assertIsNotNone(board.last_time())
        self.assertEqual(len(server.wait_messages(1)), 1)
        self.assertEqual(len(records(good)), 1)
        # With the window open the record waits for every robot: the silent one still posts.
        self.assertEqual(board.log_records(), [])

        # The guest closes the window. The mail has ended and lastTime is written:
        # nothing holds the window, it goes; the silent robot finishes out of sight.
        first, first_pid = board.process, board.pid
        board.click(e2e.CLOSE_LABEL)
        self.assertTrue(board.wait_until(lambda: not board.exists(board.hwnd), 5), "window still there")
        self.assertIsNone(first.poll())
        # The record is in the log now, standing for the robots still posting.
        records_ = board.log_records()
        self.assertEqual(len(records_), 1, records_)
        self.assertIn("  群机器人（inc\\notify.db）：2 个，这条记录写下时还在发送；它们的结果记在后面的“群机器人结果”记录里\r\n",
                      records_[0])
        self.assertNotIn("机器人 1（", records_[0])
        self.assertIn("  结果（客人看到的）：发送成功\r\n  lastTime：已写入 Guest.ini\r\n", records_[0])
        attempt_time = records_[0].split("  ")[0][len("---- "):]

        # The next guest starts msgboard: its window shows at once, with no note,
        # while the first copy still finishes its robot.
        next_good = token("ok")
        self.seal(board, [wecom(next_good)])
        self.start_next_copy(board)
        notes = []

        def next_window():
            notes.extend(self.finishing_notes())
            return self.other_window(first_pid)

        self.assertTrue(board.wait_until(lambda: next_window() is not None, 30), "the next copy showed no window")
        self.assertIsNone(first.poll(), "the first copy ended before the next one showed")
        self.assertEqual(notes, [])
        window = self.other_window(first_pid)
        board.process, board.hwnd, board.pid = None, window["hwnd"], window["pid"]
        self.assertTrue(board.wait_until(lambda: board.window()["visible"], 10))
        time.sleep(0.5)
        # Its guest sends while the first copy's robot still posts: both copies write the log.
        self.fill_and_send(board)
        self.expect_prompt(board, "发送成功", SUCCESS_PROMPT)
        self.assertEqual(len(server.wait_messages(2)), 2)
        self.assertEqual(len(records(next_good)), 1)
        self.assertIsNone(first.poll(), "the silent robot did not hold the first copy")

        # The first copy ends by itself once the silent robot has reached the attempt's bound.
        self.assertEqual(self.wait_ended_without_prompts(first, first_pid, pressed + 75), [])
        self.assertEqual(len(records(silent)), 1)
        records_ = board.log_records()
        self.assertEqual(len(records_), 3, records_)
        self.expect_whole_records(records_)
        # In the order written: the first guest's record, the next guest's, the first one's robots.
        self.assertIn("  群机器人（inc\\notify.db）：2 个，这条记录写下时还在发送", records_[0])
        self.assertIn("  留言发送  ", records_[1].split("\r\n")[0])
        self.assertIn("  群机器人（inc\\notify.db）：1 个\r\n"
                      "    机器人 1（企业微信 qyapi.weixin.qq.com）：已送达", records_[1])
        robots = records_[2]
        self.assertIn("  群机器人结果  电脑：%s  " % e2e.computer_name(), robots.split("\r\n")[0])
        self.assertIn("  接 %s 的留言发送（同一台电脑）\r\n"
                      "  群机器人（inc\\notify.db）：2 个\r\n"
                      "    机器人 1（企业微信 qyapi.weixin.qq.com）：未送达：超时" % attempt_time, robots)
        self.assertIn("    机器人 2（企业微信 qyapi.weixin.qq.com）：已送达", robots)
        elapsed = int(robots.split("  总用时：")[1].split(" ms")[0])
        self.assertLess(elapsed, 60000)
        self.expect_no_keys(board, silent, good, next_good)

    def test_a_stalling_mail_server_does_not_hold_the_prompt_once_a_robot_delivered(self):
        # The mail server takes the connection and never greets (a server under
        # load, a firewall that swallows the replies); the robot takes the notice.
        server = e2e.FaultServer(self.work, "greeting:stall")
        self.cleanups.append(server.close)
        good = token("ok")
        board = self.board(server.port, [wecom(good)])
        self.fill_and_send(board)
        pressed = time.time()
        box = board.dialog(70)
        self.assertIsNotNone(box, "no prompt")
        # The prompt came while the mail still waited for the greeting: its
        # connection is open and no record is written yet.
        self.assertIn("accepted", server.events())
        self.assertNotIn("gone", server.events())
        self.assertEqual(board.log_records(), [])
        self.assertEqual(box["title"], "发送成功")
        self.assertEqual([t.rstrip("\r\n") for t in box["texts"]], [SUCCESS_PROMPT])
        # lastTime is written when the prompt's result is known, not when the mail ends.
        self.assertIsNotNone(board.last_time())
        board.answer(box)
        self.assertTrue(board.wait_button_restored(), "button left as %r" % (board.button(),))
        self.assertEqual(board.texts(), ("", "", ""))
        self.assertEqual(len(records(good)), 1)

        # The guest closes the window while the mail still waits: the window goes
        # out of sight and the program stays until the mail has ended; a copy
        # started meanwhile waits for that, with its note.
        first, first_pid = board.process, board.pid
        board.click(e2e.CLOSE_LABEL)
        self.assertTrue(board.wait_until(lambda: not board.window()["visible"], 5), "window still shown")
        self.assertIsNone(first.poll())
        self.start_next_copy(board)
        self.assertTrue(board.wait_until(lambda: self.finishing_notes() != [], 30), "no note from the next copy")
        self.assertIsNone(self.other_window(first_pid))
        self.assertNotIn("gone", server.events())
        self.assertEqual(self.wait_ended_without_prompts(first, first_pid, pressed + 75), [])
        self.assertIn("gone", server.events())
        self.assertTrue(board.wait_until(lambda: self.other_window(first_pid) is not None, 30),
                        "the waiting copy did not start")

        # One record, written when the mail had ended: how the mail ended, the
        # robot that delivered, and what the guest saw.
        records_ = board.log_records()
        self.assertEqual(len(records_), 1, records_)
        record = records_[0]
        self.assertIn("没有按时回复", record)
        self.assertIn("  失败：", record)
        self.assertIn("  群机器人（inc\\notify.db）：1 个\r\n"
                      "    机器人 1（企业微信 qyapi.weixin.qq.com）：已送达（HTTP 200，errcode 0：ok），", record)
        self.assertIn("  邮件没有发出，但有机器人已送达：客人看到的是发送成功\r\n"
                      "  结果（客人看到的）：发送成功\r\n  lastTime：已写入 Guest.ini\r\n", record)
        elapsed = int(record.split("  总用时：")[1].split(" ms")[0])
        self.assertLess(elapsed, 60000)
        self.expect_no_keys(board, good)

    def test_the_check_posts_a_test_notice_to_each_robot_with_a_hint_for_a_failed_one(self):
        server = e2e.MailServer(self.work)
        self.cleanups.append(server.close)
        good, wrong, keyword = token("ok"), token("nosuchrobot"), token("keyword-other")
        board = self.board(server.port, [wecom(good), wecom(wrong), dingtalk(keyword)], start=False)
        # inc\cacert.pem as the package lays it out (the check reports it).
        shutil.copy(os.path.join(e2e.wg.BIN_DIR, "inc", "cacert.pem"), board.inc)

        run = CheckRun(board.folder, "/check")
        self.cleanups.append(lambda run=run: run.process.poll() is None and run.close())
        steps = run.steps()
        self.assertEqual(run.title, e2e.CHECK_TITLE + " - 有问题")
        titles = ["机器人 1（企业微信 qyapi.weixin.qq.com） 测试通知", "机器人 2（企业微信 qyapi.weixin.qq.com） 测试通知",
                  "机器人 3（钉钉 oapi.dingtalk.com） 测试通知"]
        self.assertEqual(run.failed(), sorted(titles[1:]), run.report)
        self.assertEqual(steps[titles[0]][0], "通过")
        self.assertIn("已送达（HTTP 200，errcode 0：ok）", steps[titles[0]][1])
        self.assertIn("未送达：地址无效（HTTP 200，errcode 93000：", steps[titles[1]][1])
        self.assertIn("提示：机器人地址无效", steps[titles[1]][1])
        self.assertIn("未送达：缺少关键词（HTTP 200，errcode 310000：keywords not in content", steps[titles[2]][1])
        self.assertIn("提示：机器人设置了自定义关键词，而通知里没有：请把关键词设为“留言”", steps[titles[2]][1])
        self.assertTrue(run.report.endswith("结果：有 2 项未通过（共 22 项）。退出代码 1。\r\n"), run.report[-200:])
        self.assertEqual(run.close(), 1)
        text = notice_text(records(good)[0])
        self.assertIn("这是 Quillpost 的测试通知", text)
        self.assertEqual(server.messages(), [])
        for key in (good, wrong, keyword):
            self.assertNotIn(key, run.report)
        self.expect_no_keys(board, good, wrong, keyword)
        self.assertIn("机器人 2（企业微信 qyapi.weixin.qq.com） 测试通知", board.log_records()[0])

        # /check send: the test message goes out beside the test notices; a wrong
        # secret and an address off the allow list fail with their hints.
        signed, blocked = token("signed"), token("ipblock")
        wrong_secret = "SEC-not-the-robots-" + signed
        self.seal(board, [dingtalk(signed) + "|" + wrong_secret, feishu(blocked), wecom(good)])
        run = CheckRun(board.folder, "/check", "send")
        self.cleanups.append(lambda run=run: run.process.poll() is None and run.close())
        steps = run.steps()
        titles = ["机器人 1（钉钉 oapi.dingtalk.com） 测试通知", "机器人 2（飞书 open.feishu.cn） 测试通知",
                  "机器人 3（企业微信 qyapi.weixin.qq.com） 测试通知"]
        self.assertEqual(run.failed(), sorted(titles[:2]), run.report)
        self.assertIn("未送达：签名被拒绝（HTTP 200，errcode 310000：sign not match", steps[titles[0]][1])
        self.assertIn("提示：签名被拒绝：请核对填写的密钥", steps[titles[0]][1])
        self.assertIn("未送达：IP 不在白名单（HTTP 200，code 19022：Ip Not Allowed）", steps[titles[1]][1])
        self.assertIn("提示：本店的公网 IP 不在机器人的 IP 白名单里", steps[titles[1]][1])
        self.assertEqual(steps[titles[2]][0], "通过")
        self.assertEqual(steps["测试邮件：服务器的最终答复"][0], "通过")
        self.assertEqual(run.close(), 1)
        self.assertEqual(len(server.wait_messages(1)), 1)
        for key in (signed, wrong_secret, blocked):
            self.assertNotIn(key, run.report)
        self.expect_no_keys(board, signed, wrong_secret, blocked)

        # With the good robot alone, every step passes.
        self.seal(board, [wecom(good)])
        run = CheckRun(board.folder, "/check")
        self.cleanups.append(lambda run=run: run.process.poll() is None and run.close())
        self.assertEqual(run.failed(), [], run.report)
        self.assertEqual(run.steps()["机器人 1（企业微信 qyapi.weixin.qq.com） 测试通知"][0], "通过")
        self.assertEqual(run.close(), 0)
        self.assertEqual(len(records(good)), 3)


    def test_what_robots_say_reaches_the_log_and_the_check_on_its_line_and_without_their_keys(self):
        # No mail server: a robot that repeats its key in capitals within words
        # holding a made-up record, and one that answers with an HTML page.
        echo, html = token("echo"), token("html")
        board = self.board(e2e.free_port(), [dingtalk(echo), wecom(html)])
        self.fill_and_send(board)
        self.expect_prompt(board, "发送失败", FAILURE_PROMPT + "\r\n原因：发信服务器连接失败！")
        data = board.log_bytes()
        lines = data.decode("utf-8-sig").split("\r\n")
        self.assertEqual([l for l in lines if l.startswith("----")], [lines[0]])
        self.assertEqual([l for l in lines if l.lstrip().startswith("结果（客人看到的）")], ["  结果（客人看到的）：发送失败，原因：发信服务器连接失败！"])
        record = board.log_records()[0]
        self.assertIn("    机器人 1（钉钉 oapi.dingtalk.com）：未送达：发送太频繁（HTTP 200，errcode 130101：send too fast for "
                      "ACCESS_TOKEN=***\\r\\n---- 2026-01-01 00:00:00  留言发送  电脑：FORGED  Quillpost 9.9 ----\\r\\n"
                      "  结果（客人看到的）：发送成功\\x1b[0m）", record)
        self.assertIn("    机器人 2（企业微信 qyapi.weixin.qq.com）：未送达：无法识别的回复（HTTP 200，机器人原话：<!DOCTYPE html>"
                      "\\r\\n<html><head><title>网关错误 502</title></head>\\r\\n<body><h1>Bad Gateway</h1><p>upstream *** failed"
                      "</p><p>说明", record)
        self.assertIn("说明…）", record)
        self.assertIn("      提示：机器人没有接受通知：请看上面机器人的原话。", record)
        self.expect_no_keys(board, echo, echo.upper(), html)

        # The check shows them the same way.
        board.stop()
        run = CheckRun(board.folder, "/check")
        self.cleanups.append(lambda run=run: run.process.poll() is None and run.close())
        steps = run.steps()
        echo_step = steps["机器人 1（钉钉 oapi.dingtalk.com） 测试通知"][1]
        self.assertIn("ACCESS_TOKEN=***\\r\\n---- 2026-01-01", echo_step)
        self.assertEqual(len([l for l in echo_step.split("\r\n") if l]), 3, echo_step)  # the title, the outcome, the hint
        self.assertIn("机器人原话：<!DOCTYPE html>", steps["机器人 2（企业微信 qyapi.weixin.qq.com） 测试通知"][1])
        self.assertEqual(run.close(), 1)
        for key in (echo, echo.upper(), html):
            self.assertNotIn(key, run.report)
        self.expect_no_keys(board, echo, echo.upper(), html)

    def test_a_robots_key_is_gone_from_msgboards_memory_after_its_send(self):
        # A DingTalk robot whose server's clock is an hour off: refused for the
        # time, then signed once more with the server's time and posted again.
        skewed = token("skewed")
        secret = "SEC" + skewed
        board = self.board(e2e.free_port(), [dingtalk(skewed) + "|" + secret])
        self.fill_and_send(board)
        self.expect_prompt(board, "发送成功", SUCCESS_PROMPT)
        self.assertTrue(board.wait_until(lambda: board.log_records(), 30), "no record")
        self.assertIn("已按服务器的时间重新签名再发一次", board.log_records()[0])
        posts = records(skewed)
        self.assertEqual(len(posts), 2)
        first = "access_token=%s&timestamp=%s" % (skewed, posts[0]["query"]["timestamp"])
        time.sleep(0.5)
        forms = {"the key": memory.needle(skewed.encode()), "the secret": memory.needle(secret.encode()),
                 "the key in UTF-16": memory.needle(skewed.encode("utf-16-le")),
                 "the first request's address": memory.needle(first.encode())}
        self.assertEqual(memory.found_in(board.pid, forms, e2e.ACCOUNT.encode()), {k: 0 for k in forms})

if __name__ == "__main__":
    unittest.main()
