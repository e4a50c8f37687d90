#!/usr/bin/python3
"""Libraries that are not the program's own, under Wine: OpenSSL missing from
the program's folder while another program's copy stands in the system folder
(where libcurl.dll's own search for its imports would find it), and look-alike
system libraries planted beside msgboard.exe. Every path that touches OpenSSL
asks the program's one probe of its libraries first: the check, a guest's send
and qpconfig's 自动检测 end as values (a report, a prompt, a status line),
never in the fault box, and nothing planted ever runs."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msgboard_e2e as e2e  # noqa: E402
import qpconfig_e2e as q  # noqa: E402
from msgboard_e2e import Board, CheckRun, settings  # noqa: E402

from msgboard_e2e import setUpModule, tearDownModule  # noqa: E402,F401  (one display for the module)

wg = e2e.wg
OPENSSL = ("libssl-3.dll", "libcrypto-3.dll")
TLS_LIBRARIES = "加密库 libssl-3.dll、libcrypto-3.dll"
MISSING = "找不到 libcrypto-3.dll（程序文件夹里没有这个文件）"
FAULT_TITLE = "程序出现了故障，请联系技术支持"


class OpenSslInSystemFolder:
    """The build's OpenSSL DLLs in the test prefix's system folder (as another
    program may have installed OpenSSL 3 there) until close()."""

    def __init__(self):
        self.folder = os.path.join(wg.wine_env()["WINEPREFIX"], "drive_c", "windows", "system32")
        self.placed = []
        for name in OPENSSL:
            target = os.path.join(self.folder, name)
            shutil.copy2(os.path.join(wg.BIN_DIR, name), target)
            self.placed.append(target)

    def close(self):
        for path in self.placed:
            if os.path.exists(path):
                os.remove(path)
        self.placed = []


def fault_boxes(pid):
    return [w for w in wg.probe("top", "--pid", pid, check=False) if w["text"] == FAULT_TITLE]


class ForeignLibraries(e2e.WorkCase):
    work_prefix = "qp-foreign-"

    def setUp(self):
        super().setUp()
        # Nothing listens there: the robot's post fails at once when it is made.
        self.robot = "https://127.0.0.1:%d/hook/k7Qp2mZx" % e2e.free_port()

    def board(self, port, without_openssl, start=False):
        b = Board(settings(port), with_background=start)
        self.cleanups.append(b.close)
        code, _, err = wg.run(os.path.join(wg.BIN_DIR, "sealrobots.exe"), wg.windows_path(b.folder), self.robot)
        self.assertEqual(code, 0, err)
        if without_openssl:
            for name in OPENSSL:
                os.remove(os.path.join(b.folder, name))
        return b

    def system_openssl(self):
        placed = OpenSslInSystemFolder()
        self.cleanups.append(placed.close)

    def test_the_check_without_openssl_beside_it_reports_instead_of_ending_in_the_fault_box(self):
        self.system_openssl()
        b = self.board(e2e.free_port(), without_openssl=True)
        run = CheckRun(b.folder, "/check")
        try:
            self.assertEqual(fault_boxes(run.pid), [])
            steps = run.steps()
            self.assertEqual(steps[TLS_LIBRARIES][0], "未通过")
            self.assertIn(MISSING, steps[TLS_LIBRARIES][1])
            robot = [t for t in steps if t.startswith("机器人 1")]
            self.assertEqual(len(robot), 1, run.report)
            mark, text = steps[robot[0]]
            self.assertEqual(mark, "未通过")
            self.assertIn("未送达：缺少组件（" + MISSING, text)
        finally:
            self.assertEqual(run.close(), 1)
        log = b.log_records()[0]
        self.assertIn("设置检查", log.split("\r\n", 1)[0])
        self.assertIn("缺少组件", log)
        self.assertNotIn("k7Qp2mZx", log)

    def test_a_guests_send_without_openssl_beside_it_is_logged_and_prompted(self):
        self.system_openssl()
        b = self.board(e2e.free_port(), without_openssl=True, start=True)
        b.start()
        b.fill(name="Li Lei", contact="13800000000", message="hello")
        b.send()
        box = b.dialog(90)
        self.assertIsNotNone(box, "no prompt")
        self.assertEqual(fault_boxes(b.pid), [])
        self.assertEqual(box["title"], "发送失败")
        self.assertEqual(box["texts"][0].rstrip("\r\n"), "留言失败，请联系网管。\r\n原因：发信服务器连接失败！")
        b.answer(box)
        self.assertTrue(b.wait_button_restored())
        record = b.log_records()[-1]
        self.assertIn("加密库不能用，没有连接服务器：" + MISSING, record)
        self.assertIn("未送达：缺少组件（" + MISSING, record)
        self.assertIn("结果（客人看到的）：发送失败", record)

    def test_autodetect_without_openssl_beside_qpconfig_tries_the_plain_port_and_keeps_the_edits(self):
        self.system_openssl()
        names = q.Names(self.work, hosts=["smtp.probe-c.test"])
        self.cleanups.append(names.close)
        if names.reason:
            self.skipTest(names.reason)
        cert, key = q.server_certificate(os.path.join(self.work, "cert"), ["smtp.probe-c.test"])
        starttls = q.ServerOn(self.work, names.address, 587, "starttls", cert, key)
        self.cleanups.append(starttls.close)
        ini = ("[config]\r\n网吧名字=星光网吧\r\n发件邮箱=x@example.com\r\nSMTP邮件服务器=\r\n发件邮箱端口=\r\n"
               "收件邮箱=owner@test.example\r\nssl=1\r\n").encode("gbk")
        s = q.Settings(ini)
        self.cleanups.append(s.close)
        for name in OPENSSL:
            os.remove(os.path.join(s.folder, name))
        s.start(names=names)
        s.set_text(q.CAFE_EDIT, "改过的名字")
        s.type_into(q.SENDER_EDIT, "boss@probe-c.test")
        s.key("Tab")
        self.assertTrue(s.wait_text(q.SERVER_EDIT, "smtp.probe-c.test", 60), s.text(q.STATUS_LABEL))
        self.assertEqual(fault_boxes(s.pid), [])
        self.assertEqual(s.text(q.PORT_EDIT), "587")
        self.assertEqual(s.text(q.ENCRYPTION_COMBO), q.STARTTLS_ENTRY)
        status = s.text(q.STATUS_LABEL)
        self.assertIn("自动检测：smtp.probe-c.test 端口 587，STARTTLS", status)
        # The button asks again, the TLS port named with the reason it was not tried.
        starttls.close()
        self.cleanups.remove(starttls.close)
        s.click(q.DETECT_BUTTON)
        self.assertTrue(s.wait_until(lambda: "没有邮件服务问候" in s.text(q.STATUS_LABEL), 60), s.text(q.STATUS_LABEL))
        self.assertIn("465：没有试：加密库不能用（" + MISSING, s.text(q.STATUS_LABEL))
        self.assertEqual(fault_boxes(s.pid), [])
        self.assertEqual(s.text(q.CAFE_EDIT), "改过的名字")
        self.assertTrue(s.window()["visible"])

    def test_system_libraries_planted_beside_msgboard_never_run_when_a_robot_is_posted(self):
        b = self.board(e2e.free_port(), without_openssl=False)
        planted = ("bcrypt.dll", "crypt32.dll")
        for name in planted:
            shutil.copy(os.path.join(wg.BIN_DIR, "planted_library.dll"), os.path.join(b.folder, name))
        # As Windows searches: a file beside the program before the system's.
        overrides = "mscoree,mshtml=;" + ",".join(n[:-4] for n in planted) + "=n,b"
        run = CheckRun(b.folder, "/check", env={"WINEDLLOVERRIDES": overrides})
        try:
            steps = run.steps()
            robot = [t for t in steps if t.startswith("机器人 1")]
            self.assertEqual(len(robot), 1, run.report)
            # libcurl was loaded and tried the address.
            self.assertIn("未送达：连接失败", steps[robot[0]][1])
        finally:
            run.close()
        self.assertEqual(sorted(n for n in os.listdir(b.folder) if n.endswith(".loaded")), [])


if __name__ == "__main__":
    unittest.main()
