#!/usr/bin/python3
"""The demo behind scripts/run.sh: msgboard.exe under Wine against a local mail server.

  demo.py [--headless] [--json]

Lays out a demo folder outside the source tree (QUILLPOST_DEMO, default
~/.cache/quillpost-demo) with msgboard.exe, pwdseal.exe, the DLLs the package
ships (OpenSSL's, libcurl.dll), the root certificates inc/cacert.pem, a demo
Guest.ini (GBK), inc/bg.jpg and inc/config.db sealed for the demo mailbox;
starts a local SMTP server (implicit TLS with a demo CA that the Guest.ini
trusts, AUTH LOGIN with the demo account) that keeps each message as a file;
then starts msgboard.exe.

With a display the guest is you: each message that arrives is printed decoded.
Headless, a scripted guest fills the form and sends; screenshots of the window
before sending and of the success prompt are saved, the message is checked and
printed, and the exit code is 0 only when it arrived intact.
"""
import argparse
import email
import email.policy
import glob
import json
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import wine_gui  # noqa: E402

BIN = os.path.join(ROOT, "build", "windows", "bin")
SERVERS = os.path.join(ROOT, "tests", "servers")
ACCOUNT = "frontdesk@quillpost.test"
PASSWORD = "demo-Pass-2026"
OPERATOR = "operator@quillpost.test"
CAFE = "星光网吧"
TYPES = ["网络故障", "电脑故障", "服务建议"]
SEND_BUTTON, NAME_EDIT, CONTACT_EDIT, MESSAGE_EDIT, TYPE_COMBO = 0x16010005, 0x1601000B, 0x1601000A, 0x16010006, 0x16010007

GUEST_INI = """[config]
程序标题=星光网吧 客人留言板
网吧名字={cafe}
发件邮箱={account}
SMTP邮件服务器=localhost
发件邮箱端口={port}
收件邮箱={operator}
ssl=1
caFile=inc\\demo-ca.pem
isSendimg=1
留言类型={types}
留言间隔=10
公告=    欢迎光临星光网吧！遇到任何问题，请在这里留言，网管会尽快处理。
留言成功提示=留言已送达网管，我们会尽快为您处理，谢谢！
留言失败提示=留言发送失败，请直接联系前台网管。

[网吧Q群]
title=加入本店Q群
url=https://qm.qq.com/
"""


def log(text):
    print("[demo] " + text, flush=True)


def build():
    for command in (["cmake", "--preset", "windows"],
                    ["cmake", "--build", "--preset", "windows", "--target", "msgboard", "pwdseal", "sealpass",
                     "winprobe"]):
        if subprocess.run(command, cwd=ROOT, stdout=subprocess.DEVNULL).returncode != 0:
            raise SystemExit("demo: build failed: " + " ".join(command))


def lay_out(folder):
    inc = os.path.join(folder, "inc")
    os.makedirs(inc, exist_ok=True)
    for name in ("msgboard.exe", "pwdseal.exe") + wine_gui.shipped_libraries():
        shutil.copy2(os.path.join(BIN, name), folder)
    shutil.copy2(os.path.join(BIN, "inc", "cacert.pem"), inc)
    certs = os.path.join(folder, "certs")
    subprocess.run(["bash", os.path.join(SERVERS, "make_test_ca.sh"), certs], check=True)
    shutil.copy2(os.path.join(certs, "ca.pem"), os.path.join(inc, "demo-ca.pem"))
    bmp = os.path.join(folder, "bg.bmp")
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "assets", "make_background.py"), bmp], check=True)
    with open(os.path.join(inc, "bg.jpg"), "wb") as f:
        f.write(subprocess.run(["cjpeg", "-quality", "90", bmp], check=True, capture_output=True).stdout)
    os.remove(bmp)
    for stale in ("src.tmp", "dsc.jpg"):
        if os.path.exists(os.path.join(inc, stale)):
            os.remove(os.path.join(inc, stale))
    code, out, err = wine_gui.run(os.path.join(BIN, "sealpass.exe"), PASSWORD,
                                  wine_gui.windows_path(os.path.join(inc, "config.db")))
    if code != 0:
        raise SystemExit("demo: could not seal the demo password: " + err.decode(errors="replace"))


def start_server(folder):
    maildir = os.path.join(folder, "mail")
    shutil.rmtree(maildir, ignore_errors=True)
    port_file = os.path.join(folder, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    certs = os.path.join(folder, "certs")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(SERVERS, "smtp_test_server.py"),
                               "--cert", os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server.key"),
                               "--maildir", maildir, "--port-file", port_file, "--host", "127.0.0.1",
                               "--mode", "implicit", "--user", ACCOUNT, "--password", PASSWORD])
    for _ in range(100):
        if os.path.exists(port_file) and open(port_file).read().strip():
            return server, maildir, int(open(port_file).read().strip())
        time.sleep(0.1)
    server.kill()
    raise SystemExit("demo: the mail server did not start")


def write_ini(folder, port):
    text = GUEST_INI.format(cafe=CAFE, account=ACCOUNT, port=port, operator=OPERATOR, types="|".join(TYPES))
    with open(os.path.join(folder, "Guest.ini"), "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("gbk"))


def decode(path):
    with open(path, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    body, attachments = "", []
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            attachments.append((part.get_filename(), part.get_payload(decode=True)))
        elif part.get_content_type() == "text/plain":
            # GBK when every word fits it, UTF-8 when one does not: as the part names it.
            body = part.get_payload(decode=True).decode(part.get_content_charset() or "gbk")
    return {"subject": str(msg["subject"]), "from": str(msg["from"]), "to": str(msg["to"]), "body": body,
            "attachments": attachments}


def show(message):
    log("message received:")
    print("  Subject: " + message["subject"])
    print("  From:    " + message["from"])
    print("  To:      " + message["to"])
    print("  Body:")
    for line in message["body"].splitlines():
        print("    " + line)
    for name, data in message["attachments"]:
        print("  Attachment: %s, %d bytes" % (name, len(data)))
    sys.stdout.flush()


def jpeg_size(data):
    """Width and height from a JPEG's frame header, or None."""
    i = 2
    if data[:2] != b"\xff\xd8":
        return None
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")
        i += 2 + length
    return None


def main_window(timeout_ms=30000):
    return wine_gui.wait_window(cls="QuillpostWindow", timeout_ms=timeout_ms)


def scripted_guest(folder, maildir, report):
    window = main_window()
    if not window:
        raise SystemExit("demo: msgboard showed no window")
    hwnd, pid = window["hwnd"], window["pid"]
    time.sleep(1)
    report["idle_working_set"] = wine_gui.probe("memory", pid)[0]["working"]
    name, contact = "Li Lei", "13800138000"
    message = "二楼 12 号机的耳机没有声音，麻烦看一下。"

    def centre(control):
        """Screen position of a control's centre."""
        w = wine_gui.probe("text", hwnd)[0]["rect"]
        r = next(c for c in wine_gui.probe("children", hwnd) if c["id"] & 0xFFFFFFFF == control)["rect"]
        return w[0] + (r[0] + r[2]) // 2, w[1] + (r[1] + r[3]) // 2

    # ASCII the way a guest types it; Chinese through the window, as an input method delivers it.
    for control, text in ((NAME_EDIT, name), (CONTACT_EDIT, contact)):
        wine_gui.click_screen(*centre(control))
        time.sleep(0.2)
        wine_gui.xdotool("type", "--delay", "30", text)
    wine_gui.probe("set-text", hwnd, MESSAGE_EDIT, message)
    wine_gui.probe("combo-select", hwnd, TYPE_COMBO, 1)
    time.sleep(0.3)
    before = wine_gui.screenshot(os.path.join(folder, "before-send.png"))
    wine_gui.click_screen(*centre(SEND_BUTTON))
    box = wine_gui.dialog_of(pid, timeout_ms=60000)
    if not box:
        raise SystemExit("demo: no prompt after sending")
    prompt = wine_gui.screenshot(os.path.join(folder, "send-prompt.png"))
    report["peak_working_set"] = wine_gui.probe("memory", pid)[0]["peak"]
    log("prompt %r: %s" % (box["title"], " / ".join(box["texts"])))
    wine_gui.probe("command", box["hwnd"], 1)
    files = []
    for _ in range(100):
        files = sorted(glob.glob(os.path.join(maildir, "*.eml")))
        if files:
            break
        time.sleep(0.1)
    if not files:
        raise SystemExit("demo: no message arrived")
    received = decode(files[0])
    show(received)
    log("screenshots: %s, %s" % (before, prompt))
    machine = received["subject"].split(" ")[1].replace("号机", "") if " " in received["subject"] else ""
    expected_subject = "%s %s号机 %s 留言" % (CAFE, machine, name)
    expected_body = "%s %s 号机留言，留言者姓名：%s ,联系方式：%s\r\n问题类型： %s\r\n问题内容：%s" % (
        CAFE, machine, name, contact, TYPES[1], message)
    problems = []
    if box["title"] != "发送成功":
        problems.append("the prompt was %r, not 发送成功" % box["title"])
    if received["subject"] != expected_subject:
        problems.append("subject %r, expected %r" % (received["subject"], expected_subject))
    if received["body"].replace("\r\n", "\n") != expected_body.replace("\r\n", "\n"):
        problems.append("body %r, expected %r" % (received["body"], expected_body))
    if len(received["attachments"]) != 1 or received["attachments"][0][0] != "故障环境截图.jpg" or \
            not jpeg_size(received["attachments"][0][1]):
        problems.append("the screenshot attachment is missing or not a JPEG")
    else:
        report["screenshot_size"] = jpeg_size(received["attachments"][0][1])
    for p in problems:
        log("PROBLEM: " + p)
    return not problems


def watch(maildir, msgboard):
    seen = set()
    log("msgboard is running: type a message and send it; each message received is shown here. Close the window to stop.")
    while msgboard.poll() is None:
        for path in sorted(glob.glob(os.path.join(maildir, "*.eml"))):
            if path not in seen:
                seen.add(path)
                show(decode(path))
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", action="store_true")
    parser.add_argument("--json", action="store_true", help="print the figures of a headless run as JSON")
    args = parser.parse_args()
    headless = args.headless or not os.environ.get("DISPLAY")
    build()
    folder = os.environ.get("QUILLPOST_DEMO") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "quillpost-demo")
    os.environ["WINEPREFIX"] = os.path.join(folder, "wineprefix")
    display = wine_gui.Display() if headless else None
    server = msgboard = None
    try:
        subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix"), os.environ["WINEPREFIX"]], check=True)
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
                        "/d", "N" if headless else "Y", "/f"], env=wine_gui.wine_env({"LC_ALL": "zh_CN.UTF-8"}),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lay_out(folder)
        server, maildir, port = start_server(folder)
        write_ini(folder, port)
        log("demo folder %s; mail server on 127.0.0.1:%d (messages kept in %s)" % (folder, port, maildir))
        msgboard = wine_gui.start(os.path.join(folder, "msgboard.exe"), cwd=folder, timeout=86400)
        if not headless:
            watch(maildir, msgboard)
            return 0
        report = {}
        ok = scripted_guest(folder, maildir, report)
        if args.json:
            print(json.dumps(report))
        log("the message arrived intact" if ok else "the message did NOT arrive intact")
        return 0 if ok else 1
    finally:
        if msgboard and msgboard.poll() is None:
            wine_gui.stop(msgboard, timeout=1)
        if server:
            server.terminate()
            server.wait(10)
        if display:
            display.close()


if __name__ == "__main__":
    sys.exit(main())
