"""msgboard.exe in a folder of its own, a local mail server, and a guest at the keyboard.

Used by the end-to-end tests of this folder. Everything runs on this machine:
Wine with the build's prefix, Xvfb when there is no display, the SMTP servers of
tests/servers on 127.0.0.1 with the test CA.
"""
import datetime
import email
import email.header
import email.policy
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import wine_gui as wg  # noqa: E402

SERVERS = os.path.join(wg.SOURCE_DIR, "tests", "servers")
PYTHON = "/usr/bin/python3"
ACCOUNT, PASSWORD = "guest@test.example", "secret"

# Control identifiers of the main window (guest/main_window_units.h).
GROUP_LABEL = 0x16010001
CONTENT_CAPTION = 0x16010002
SEPARATOR_LINE = 0x16010003
ANNOUNCEMENT = 0x16010004
SEND_BUTTON = 0x16010005
MESSAGE_EDIT = 0x16010006
TYPE_COMBO = 0x16010007
TYPE_CAPTION = 0x16010008
CONTACT_CAPTION = 0x16010009
CONTACT_EDIT = 0x1601000A
NAME_EDIT = 0x1601000B
NAME_CAPTION = 0x1601000C
TITLE_LABEL = 0x1601000D
HELP_LABEL = 0x1601000E
MINIMIZE_LABEL = 0x1601000F
CLOSE_LABEL = 0x16010010

# The operator's send log in inc, and the older file it rolls to.
LOG_FILES = ("msgboard.log", "msgboard.log.1")
# Every send log begins with it: UTF-8, for Notepad on any language setting.
UTF8_BOM = b"\xef\xbb\xbf"

SEND_CAPTION = "发送留言(&S)"
SENDING_CAPTION = "发送中，请稍侯..."
IDOK, IDYES, IDNO = 1, 6, 7


class WhiteDisplay:
    """Uses $DISPLAY, or starts a private Xvfb with a white root window (so a
    drop shadow shows) until close()."""

    def __init__(self):
        self.process = None
        if os.environ.get("DISPLAY"):
            return
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-wr"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            os.environ["DISPLAY"] = ":" + f.readline().strip()

    def close(self):
        if self.process:
            subprocess.run(["wineserver", "-k"], env=wg.wine_env(), stderr=subprocess.DEVNULL)
            self.process.terminate()
            self.process.wait(10)
            os.environ.pop("DISPLAY", None)
            self.process = None


def test_certificates():
    """The test CA and server certificates, made once per build tree."""
    folder = os.path.join(wg.BINARY_DIR, "e2e", "certs")
    subprocess.run(["bash", os.path.join(SERVERS, "make_test_ca.sh"), folder], check=True)
    return folder


_held_ports = []


def free_port():
    """A loopback port that refuses connections for the rest of the test
    program: bound here and never listening, so that no server of a test
    running meanwhile takes it."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    _held_ports.append(s)
    return s.getsockname()[1]


def _wait_for_file(path, what, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        time.sleep(0.1)
    raise AssertionError("%s did not start" % what)


class MailServer:
    """smtp_test_server.py (aiosmtpd, AUTH LOGIN) on 127.0.0.1: implicit TLS, or
    with mode "starttls" a plain greeting and STARTTLS."""

    def __init__(self, work, mode="implicit", password=PASSWORD, password_encoding="utf-8"):
        certs = test_certificates()
        self.maildir = os.path.join(work, "mail")
        port_file = os.path.join(work, "smtp.port")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.process = subprocess.Popen(
            [PYTHON, os.path.join(SERVERS, "smtp_test_server.py"), "--cert", os.path.join(certs, "server.pem"),
             "--key", os.path.join(certs, "server.key"), "--maildir", self.maildir, "--port-file", port_file,
             "--user", ACCOUNT, "--password", password, "--password-encoding", password_encoding, "--mode", mode])
        _wait_for_file(port_file, "the mail server")
        with open(port_file) as f:
            self.port = int(f.read())

    def messages(self):
        if not os.path.isdir(self.maildir):
            return []
        return sorted(os.path.join(self.maildir, n) for n in os.listdir(self.maildir) if n.endswith(".eml"))

    def wait_messages(self, count, timeout=30):
        end = time.time() + timeout
        while time.time() < end and len(self.messages()) < count:
            time.sleep(0.2)
        return self.messages()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class FaultServer:
    """smtp_fault_server.py with the given faults (e.g. "data:reply:554 ...") and
    further options (e.g. ["--refuse", ADDRESS], ["--mode", "starttls"])."""

    def __init__(self, work, *faults, options=()):
        certs = test_certificates()
        port_file = os.path.join(work, "fault.port")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.log = os.path.join(work, "fault.log")
        args = [PYTHON, os.path.join(SERVERS, "smtp_fault_server.py"), "--cert", os.path.join(certs, "server.pem"),
                "--key", os.path.join(certs, "server.key"), "--port-file", port_file, "--log", self.log]
        args += list(options)
        for f in faults:
            args += ["--fault", f]
        self.process = subprocess.Popen(args)
        _wait_for_file(port_file, "the fault server")
        with open(port_file) as f:
            self.port = int(f.read())

    def events(self):
        with open(self.log, errors="replace") as f:
            return [line.rstrip("\n") for line in f]

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class SlowLink:
    """A TCP relay on 127.0.0.1 in front of a server that holds back every piece
    the server sends for `delay` seconds: a slow mail server (TLS goes through
    untouched)."""

    def __init__(self, target_port, delay):
        self.target, self.delay = target_port, delay
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target))
            threading.Thread(target=self._pump, args=(client, server, 0), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, self.delay), daemon=True).start()

    @staticmethod
    def _pump(source, sink, delay):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if delay:
                    time.sleep(delay)
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.closed = True
        self.listener.close()


class ReadOnlyFolder:
    """A folder that the programs cannot write to until close(): a read-only
    bind mount when this runs as root (whom file modes do not stop), the write
    bits taken away otherwise. `reason` says why neither works (then nothing
    changed)."""

    def __init__(self, path):
        self.path, self.mounted, self.modes, self.reason = path, False, {}, None
        if os.geteuid() == 0:
            bind = subprocess.run(["mount", "--bind", path, path], capture_output=True, text=True)
            if bind.returncode != 0:
                self.reason = "cannot bind-mount %s read-only: %s" % (path, bind.stderr.strip())
                return
            self.mounted = True
            ro = subprocess.run(["mount", "-o", "remount,ro,bind", path], capture_output=True, text=True)
            if ro.returncode != 0:
                self.close()
                self.reason = "cannot remount %s read-only: %s" % (path, ro.stderr.strip())
        else:
            for root, dirs, files in os.walk(path):
                for name in [root] + [os.path.join(root, f) for f in files]:
                    mode = os.stat(name).st_mode
                    self.modes[name] = mode
                    os.chmod(name, mode & ~0o222)

    def close(self):
        if self.mounted:
            # Whatever still runs from the folder is ended first by the caller.
            subprocess.run(["umount", self.path], check=True)
            self.mounted = False
        for name, mode in self.modes.items():
            os.chmod(name, mode)
        self.modes = {}


class HeldFile:
    """A Windows program (holdfile.exe) that holds a file open with no sharing,
    as a copy tool or a sync client does, until release()."""

    def __init__(self, path, work):
        self.release_file = os.path.join(work, "release-%s" % os.path.basename(path))
        if os.path.exists(self.release_file):
            os.remove(self.release_file)
        self.process = wg.start(os.path.join(wg.BIN_DIR, "holdfile.exe"), wg.windows_path(path),
                                wg.windows_path(self.release_file))
        ready, _, _ = select.select([self.process.stdout], [], [], 60)
        line = self.process.stdout.readline() if ready else b""
        if line.strip() != b"held":
            self.release()
            raise AssertionError("holdfile could not hold %s: %r" % (path, line))

    def release(self):
        with open(self.release_file, "w"):
            pass
        code = wg.stop(self.process, 30)
        self.process.stdout.close()
        self.process.stderr.close()
        return code


class BrowserRecorder:
    """Stands in for the desktop's browser: Wine hands web addresses to
    xdg-open, and the one found first on PATH writes them to a file."""

    def __init__(self, folder):
        self.folder = folder
        self.log = os.path.join(folder, "opened.txt")
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.log)
        os.chmod(script, 0o755)

    def env(self):
        return {"PATH": self.folder + os.pathsep + os.environ.get("PATH", "")}

    def opened(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.rstrip("\n") for line in f]

    def wait_opened(self, count, timeout=20):
        end = time.time() + timeout
        while time.time() < end and len(self.opened()) < count:
            time.sleep(0.2)
        return self.opened()


def settings(port, **overrides):
    """A Guest.ini as {section: [(key, value)]}; overrides replace keys of section config."""
    config = {
        "程序标题": "星光网吧 留言板",
        "网吧名字": "星光网吧",
        "发件邮箱": ACCOUNT,
        "SMTP邮件服务器": "127.0.0.1",
        "发件邮箱端口": str(port),
        "收件邮箱": "owner@test.example|desk@test.example",
        "ssl": "1",
        "isSendimg": "0",
        "留言类型": "网络问题|电脑故障|其他",
        "留言间隔": "0",
        "公告": "欢迎光临，遇到问题请留言。",
        "留言成功提示": "留言成功，我们会尽快处理！",
        "留言失败提示": "留言失败，请联系网管。",
        "caFile": "inc\\ca.pem",
    }
    for k, v in overrides.items():
        if v is None:
            config.pop(k, None)
        else:
            config[k] = v
    return {"config": list(config.items()), "网吧Q群": [("title", "加入本店Q群"), ("url", "https://qun.example.cn/")]}


def write_ini(path, sections, encoding="gbk"):
    """A Guest.ini in the encoding ("gbk", "utf-8-sig", ...; ANSI (GBK) unless told)."""
    lines = []
    for section, pairs in sections.items():
        lines.append("[%s]" % section)
        lines += ["%s=%s" % kv for kv in pairs]
        lines.append("")
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode(encoding))


def read_ini_value(path, section, key):
    """The value of key in section of a GBK profile file, None when absent."""
    current = None
    with open(path, "rb") as f:
        for raw in f.read().decode("gbk").splitlines():
            line = raw.strip()
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
            elif current == section and "=" in line and line.split("=", 1)[0].strip() == key:
                return line.split("=", 1)[1].strip()
    return None


def background_jpeg(path):
    """The project's default background picture, as JPEG."""
    bmp = path + ".bmp"
    subprocess.run([PYTHON, os.path.join(wg.SOURCE_DIR, "assets", "make_background.py"), bmp], check=True)
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "90", bmp], stdout=out, check=True)
    os.remove(bmp)


def jpeg_frame(data):
    """(width, height, components) from the first SOF marker of a JPEG, None if there is none."""
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            height = int.from_bytes(data[i + 5:i + 7], "big")
            width = int.from_bytes(data[i + 7:i + 9], "big")
            return width, height, data[i + 9]
        i += 2 + length
    return None


def parse_mail(path):
    with open(path, "rb") as f:
        return email.message_from_binary_file(f, policy=email.policy.compat32)


def decoded_header(value):
    parts = []
    for text, charset in email.header.decode_header(value):
        parts.append(text.decode(charset or "ascii") if isinstance(text, bytes) else text)
    return "".join(parts)


def screen_size():
    w, h = wg.xdotool("getdisplaygeometry").split()
    return int(w), int(h)


class Screenshot:
    """The whole X screen, as rows of RGB bytes."""

    def __init__(self, path):
        subprocess.run(["import", "-window", "root", "-depth", "8", path], check=True)
        with open(path, "rb") as f:
            data = f.read()
        fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        self.width, self.height = int(fields.group(1)), int(fields.group(2))
        self.pixels = data[fields.end():]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def area(self, left, top, right, bottom):
        return [self.pixel(x, y) for y in range(top, bottom) for x in range(left, right)]


def brightness(pixels):
    return sum(sum(p) for p in pixels) / (3.0 * len(pixels))


_display = None


def setUpModule():
    """A test module that imports this pair runs on one white display."""
    global _display
    _display = WhiteDisplay()


def tearDownModule():
    _display.close()


class WorkCase(unittest.TestCase):
    """A test with a work folder and clean-ups that all run, even after one of
    them failed: a program left running would make the next test's program a
    second copy."""

    work_prefix = "qp-e2e-"

    def setUp(self):
        self.work = wg.temp_folder(self.work_prefix)
        self.cleanups = [lambda: shutil.rmtree(self.work, ignore_errors=True)]

    def tearDown(self):
        errors = []
        for c in reversed(self.cleanups):
            try:
                c()
            except Exception as e:  # noqa: BLE001
                errors.append(e)
        if errors:
            raise errors[0]

    def start_next_copy(self, board):
        """msgboard started again in the board's folder while its copy still runs
        (the next guest): the process, ended by the clean-ups."""
        first_pid = board.pid
        later = wg.start(os.path.join(board.folder, "msgboard.exe"), cwd=board.folder)

        def end_later():
            # Its program outlives a stopped wine-run: closed by its own window or box.
            if later.poll() is None:
                for w in wg.probe("top", check=False):
                    if w["pid"] != first_pid and w["class"] == "QuillpostWindow":
                        wg.probe("key", w["hwnd"], 0x1B, check=False)
                    elif w["pid"] != first_pid and w["class"] == "#32770" and w["text"] == "提示":
                        wg.probe("command", w["hwnd"], IDOK, check=False)
                wg.stop(later, 30)
            later.stdout.close()
            later.stderr.close()

        self.cleanups.append(end_later)
        return later

    def lock_folder(self, board):
        """Makes the board's program folder read-only for the rest of the test
        (skipped where this machine cannot); its program ends before the folder
        is let go."""
        locked = ReadOnlyFolder(board.folder)
        if locked.reason:
            self.skipTest(locked.reason)
        self.cleanups.append(locked.close)
        self.cleanups.append(board.stop)


class Board:
    """A program folder with msgboard.exe, its settings and its files, and the running program."""

    def __init__(self, sections=None, with_background=True, password=PASSWORD, folder_name="app", ini_encoding="gbk"):
        self.work = wg.temp_folder("qp-msgboard-")
        self.folder = os.path.join(self.work, folder_name)
        wg.copy_programs(self.folder, ("msgboard.exe",))
        self.inc = os.path.join(self.folder, "inc")
        os.makedirs(self.inc)
        self.ini = os.path.join(self.folder, "Guest.ini")
        if sections is not None:
            write_ini(self.ini, sections, ini_encoding)
        shutil.copy(os.path.join(test_certificates(), "ca.pem"), os.path.join(self.inc, "ca.pem"))
        if with_background:
            background_jpeg(os.path.join(self.inc, "bg.jpg"))
        if password:
            code, _, err = wg.run(os.path.join(wg.BIN_DIR, "sealpass.exe"), password,
                                  wg.windows_path(os.path.join(self.inc, "config.db")))
            if code != 0:
                raise AssertionError("sealpass failed: %s" % err)
        self.process = None
        self.hwnd = None

    # ---- the program ----

    def start(self, env=None, title=None):
        """Starts msgboard.exe (env: extra environment variables) and waits for its
        window (the one of that title, when another program's window may be up)."""
        self.process = wg.start(os.path.join(self.folder, "msgboard.exe"), cwd=self.folder, timeout=600, env=env)
        top = wg.wait_window(cls="QuillpostWindow", title=title, timeout_ms=30000)
        if not top:
            raise AssertionError("msgboard's window did not appear")
        self.hwnd = top["hwnd"]
        self.pid = top["pid"]
        # The window is shown after its created handler; its start is done (the
        # shadow drawn, the keyboard focus given) once its thread is back in its
        # message loop and answers.
        self.wait_until(lambda: self.window()["visible"], 10)
        wg.probe("answer", self.hwnd, "--timeout", 30000)
        return self

    def stop(self):
        """Ends the program (Esc closes the window), leaving its folder."""
        if self.process and self.process.poll() is None:
            wg.probe("key", self.hwnd, 0x1B, check=False)
            wg.stop(self.process, 15)
        if self.process:
            self.process.stdout.close()
            self.process.stderr.close()

    def close(self):
        self.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def window(self):
        return wg.probe("text", self.hwnd)[0]

    def children(self):
        return {c["id"] & 0xFFFFFFFF: c for c in wg.probe("children", self.hwnd)}

    def child(self, unit):
        return self.children()[unit]

    def masks(self):
        return [c for c in wg.probe("children", self.hwnd) if c["class"] == "ZizuvMask" and c["visible"]]

    def screen_point(self, unit, dx=None, dy=None):
        """Screen position of a point of a control (its centre unless given)."""
        w = self.window()["rect"]
        r = self.child(unit)["rect"]
        x = r[0] + (dx if dx is not None else (r[2] - r[0]) // 2)
        y = r[1] + (dy if dy is not None else (r[3] - r[1]) // 2)
        return w[0] + x, w[1] + y

    def click(self, unit, dx=None, dy=None):
        x, y = self.screen_point(unit, dx, dy)
        wg.click_screen(x, y)

    def paste_into(self, unit, text):
        """Clicks into an edit box and pastes text (any script) as a guest would."""
        self.click(unit)
        time.sleep(0.2)
        wg.paste_text(text)

    def combo_items(self, unit=TYPE_COMBO):
        """A combo box's entries and the selected index, read in UTF-16."""
        found = wg.probe("combo-items", self.hwnd, unit)[0]
        return found["items"], found["selected"]

    def type_into(self, unit, text):
        """Clicks into an edit box and types ASCII text as a guest would (once
        the box has the keyboard focus)."""
        self.click(unit)
        self.wait_until(lambda: self.focused() == unit, 5)
        wg.xdotool("type", "--delay", "30", text)

    def focused(self):
        """The identifier of the control that has the keyboard focus."""
        found = wg.probe("focus", self.hwnd, check=False)
        return found[0]["id"] & 0xFFFFFFFF if found else None

    def set_text(self, unit, text):
        wg.probe("set-text", self.hwnd, unit, text)

    def select_type(self, index):
        wg.probe("combo-select", self.hwnd, TYPE_COMBO, index)

    def fill(self, name="", contact="", message="", type_index=None):
        if name:
            self.type_into(NAME_EDIT, name)
        if contact:
            self.type_into(CONTACT_EDIT, contact)
        if message:
            self.set_text(MESSAGE_EDIT, message)
        if type_index is not None:
            self.select_type(type_index)

    def texts(self):
        c = self.children()
        return c[NAME_EDIT]["text"], c[CONTACT_EDIT]["text"], c[MESSAGE_EDIT]["text"]

    def send(self, presses=1):
        x, y = self.screen_point(SEND_BUTTON)
        wg.xdotool("mousemove", x, y, "click", "--repeat", presses, "--delay", 60, "1")

    def button(self):
        b = self.child(SEND_BUTTON)
        return b["text"], b["enabled"]

    def wait_button_restored(self, timeout=30):
        return self.wait_until(lambda: self.button() == (SEND_CAPTION, True), timeout)

    # ---- message boxes ----

    def dialog(self, timeout=30):
        """msgboard's first message box: {title, texts, buttons, hwnd, visible...}."""
        box = wg.wait_window(cls="#32770", pid=self.pid, timeout_ms=int(timeout * 1000), visible=True)
        if not box:
            return None
        info = wg.probe("dialog", box["hwnd"])[0]
        info.update(hwnd=box["hwnd"], rect=box["rect"], exstyle=box["exstyle"], style=box["style"])
        return info

    def answer(self, box, button=IDOK):
        wg.probe("command", box["hwnd"], button)
        return self.wait_gone(box)

    def wait_gone(self, box, timeout=30):
        wg.probe("wait-gone", box["hwnd"], "--timeout", int(timeout * 1000), check=False)
        return not self.exists(box["hwnd"])

    @staticmethod
    def exists(hwnd):
        return bool(wg.probe("text", hwnd, check=False))

    # ---- files ----

    def last_time(self):
        return read_ini_value(self.ini, "config", "lastTime") if os.path.exists(self.ini) else None

    def inc_files(self):
        """The files in inc, the operator's send log left out."""
        return sorted(n for n in os.listdir(self.inc) if n not in LOG_FILES)

    def log_bytes(self, name="msgboard.log"):
        path = os.path.join(self.inc, name)
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def log_records(self):
        return log_records(self.log_bytes())

    @staticmethod
    def wait_until(condition, timeout):
        end = time.time() + timeout
        while True:
            if condition():
                return True
            if time.time() >= end:
                return False
            time.sleep(0.3)


# The settings check's window title; " - 全部通过" or " - 有问题" follows when it has ended.
CHECK_TITLE = "Quillpost 设置检查"


class CheckRun:
    """One run of msgboard.exe /check [send] in a program folder, to the end of
    the check: its report window, the report, then (close) the exit code."""

    def __init__(self, folder, *arguments, timeout=120, env=None):
        # Windows of checks that already run are not this one's.
        others = {w["hwnd"] for w in wg.probe("top", "--class", "QuillpostWindow", check=False)}
        self.process = wg.start(os.path.join(folder, "msgboard.exe"), *arguments, cwd=folder, env=env)
        self.window = None
        end = time.time() + timeout
        while time.time() < end and self.process.poll() is None:
            for w in wg.probe("top", "--class", "QuillpostWindow", check=False):
                if w["hwnd"] not in others and w["text"].startswith(CHECK_TITLE + " - "):
                    self.window = w
            if self.window:
                break
            time.sleep(0.5)
        if not self.window:
            seen = [(w["class"], w["text"], w["visible"]) for w in wg.probe("top", check=False)]
            log = os.path.join(folder, "inc", "msgboard.log")
            tail = open(log, "rb").read()[-1500:].decode("utf-8", "replace") if os.path.exists(log) else "(no send log)"
            self.close()
            raise AssertionError("the check did not finish (exit %s); windows: %s; send log ends: %s"
                                 % (self.process.poll(), seen, tail))
        self.title = self.window["text"]
        self.pid = self.window["pid"]
        children = wg.probe("children", self.window["hwnd"])
        self.report = [c for c in children if c["class"].upper() == "EDIT"][0]["text"]
        self.buttons = {c["text"]: c for c in children if c["class"].upper() == "BUTTON"}

    def steps(self):
        """{title: (mark, text of the step)} of the report."""
        found = {}
        for block in re.split(r"\r\n(?=\[)", self.report):
            m = re.match(r"\[(通过|未通过|未进行|说明)\] ([^\r\n]+)", block)
            if m:
                found[m.group(2)] = (m.group(1), block)
        return found

    def failed(self):
        return sorted(t for t, (mark, _) in self.steps().items() if mark in ("未通过", "未进行"))

    def windows_of_process(self):
        return [w for w in wg.probe("top", "--pid", self.pid, check=False)
                if w["visible"] and w["class"] == "QuillpostWindow"]

    def close(self):
        """Closes the report window (Esc); the exit code."""
        if self.window and self.process.poll() is None:
            wg.probe("key", self.window["hwnd"], 0x1B, check=False)
        code = wg.stop(self.process, 30)
        self.process.stdout.close()
        self.process.stderr.close()
        return code


def parse_last_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")


def computer_name():
    """What GetComputerNameW gives under Wine: the host name in capitals."""
    return socket.gethostname().split(".")[0].upper()


def log_records(data):
    """The records of a send log's bytes (UTF-8 with a byte order mark, CR LF),
    each a text starting with its "---- " line."""
    text = data.decode("utf-8-sig")
    records = re.split(r"(?m)^(?=---- )", text)
    return [r for r in records if r]


def fallback_log_folder():
    """%LOCALAPPDATA%\\Quillpost of the test prefix, as a Unix path (Wine sets
    LOCALAPPDATA itself, whatever the environment says)."""
    import getpass
    prefix = wg.wine_env()["WINEPREFIX"]
    return os.path.join(prefix, "drive_c", "users", getpass.getuser(), "AppData", "Local", "Quillpost")
