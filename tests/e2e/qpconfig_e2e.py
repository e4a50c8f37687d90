"""qpconfig.exe in a program folder of its own, under Wine, driven by the keyboard,
the mouse and winprobe; name look-ups of its own when a test needs them.

Used by qpconfig_test.py. A program started with names() runs in a private
mount namespace where /etc/hosts and /etc/resolv.conf are files of the test
(a name server of tests/servers on a loopback address of its own): Wine's
look-ups follow the host's resolver, and nothing of the machine changes.
"""
import importlib.util
import os
import random
import re
import shutil
import subprocess
import time

import msgboard_e2e as e2e

wg = e2e.wg

SETTINGS_TITLE = "Quillpost 设置"
REPORT_TITLE = "测试发送 - Quillpost 设置"

# Unit identifiers of configtool/settings_window.h.
TITLE_EDIT = 0x16030001
CAFE_EDIT = 0x16030002
SENDER_EDIT = 0x16030003
SERVER_EDIT = 0x16030004
PORT_EDIT = 0x16030005
RECIPIENTS_EDIT = 0x16030006
ENCRYPTION_COMBO = 0x16030007
TRUST_FILE_EDIT = 0x16030008
SCREENSHOT_CHECK = 0x16030009
TYPES_EDIT = 0x1603000A
INTERVAL_EDIT = 0x1603000B
ANNOUNCEMENT_EDIT = 0x1603000C
SUCCESS_EDIT = 0x1603000D
FAILURE_EDIT = 0x1603000E
GROUP_TITLE_EDIT = 0x1603000F
GROUP_URL_EDIT = 0x16030010
PASSWORD_EDIT = 0x16030011
ROBOT_ADDRESS_EDITS = (0x16030012, 0x16030013, 0x16030014)
ROBOT_SECRET_EDITS = (0x16030015, 0x16030016, 0x16030017)
ROBOT_TEST_BUTTONS = (0x16030024, 0x16030025, 0x16030026)
DETECT_BUTTON = 0x16030020
TEST_BUTTON = 0x16030021
SAVE_BUTTON = 0x16030022
CLOSE_BUTTON = 0x16030023
PASSWORD_STATE = 0x16030030
PROVIDER_NOTE = 0x16030031
PURPOSE_LABEL = 0x16030032
VERDICT_LABEL = 0x16030033
STATUS_LABEL = 0x16030034
REPORT_EDIT = 0x16030040

SSL_ENTRY = "SSL/TLS（ssl=1）"
STARTTLS_ENTRY = "STARTTLS（ssl=0）"

# Where the closing note's pictures go: the build folder's, so that test runs in
# other clones at the same time keep theirs.
SHOTS = os.environ.get("QP_SHOTS_DIR") or os.path.join(wg.BINARY_DIR, "e2e", "shots")

IDYES, IDNO, IDCANCEL = 6, 7, 2


def outside_vector_seal(password, key_hex="16864E46F6AE4E00"):
    """inc\\config.db for a password, sealed by the openssl tool (DES-ECB under
    the key of the default key text "harbour"), not by the project's code.
    Bytes are sealed as they are (inc\\notify.db: UTF-8 lines)."""
    data = password if isinstance(password, bytes) else password.encode("gbk")
    record = len(data).to_bytes(4, "little") + data
    record += b"\0" * (-len(record) % 8)
    return subprocess.run(["openssl", "enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-nopad",
                           "-K", key_hex], input=record, capture_output=True, check=True).stdout


def outside_vector_open(sealed, key_hex="16864E46F6AE4E00", encoding="gbk"):
    """The password of a config.db (the text of a notify.db: encoding None
    gives the bytes), opened by the openssl tool."""
    record = subprocess.run(["openssl", "enc", "-d", "-des-ecb", "-provider", "legacy", "-provider", "default",
                             "-nopad", "-K", key_hex], input=sealed, capture_output=True, check=True).stdout
    length = int.from_bytes(record[:4], "little")
    data = record[4:4 + length]
    return data if encoding is None else data.decode(encoding)


class Names:
    """A loopback address of its own with a name server on it (port 53), and
    the hosts and resolv.conf files that a program started in a private mount
    namespace sees. root only: `reason` says why not otherwise."""

    def __init__(self, work, mx=(), hosts=(), silent=(), resolver_timeout=2):
        self.reason = None
        self.process = None
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.reason = "needs root and unshare for a private /etc/resolv.conf"
            return
        self.address = "127.%d.%d.%d" % (random.randint(16, 250), random.randint(1, 250), random.randint(2, 250))
        self.folder = os.path.join(work, "names")
        os.makedirs(self.folder, exist_ok=True)
        self.ready = os.path.join(self.folder, "dns.ready")
        args = [e2e.PYTHON, os.path.join(e2e.SERVERS, "dns_test_server.py"), "--host", self.address, "--ready-file",
                self.ready]
        for domain, records in mx:
            args += ["--mx", "%s=%s" % (domain, ",".join("%d:%s" % r for r in records))]
        for domain in silent:
            args += ["--silent", domain]
        self.process = subprocess.Popen(args)
        e2e._wait_for_file(self.ready, "the name server")
        self.resolv = os.path.join(self.folder, "resolv.conf")
        with open(self.resolv, "w") as f:
            f.write("nameserver %s\noptions timeout:%d attempts:1\n" % (self.address, resolver_timeout))
        self.hosts = os.path.join(self.folder, "hosts")
        with open(self.hosts, "w") as f:
            f.write("127.0.0.1 localhost\n")
            for name in hosts:
                f.write("%s %s\n" % (self.address, name))

    def questions(self):
        path = self.ready + ".log"
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.rstrip("\n") for line in f]

    def wrapper(self):
        """The command that runs the rest of a command line in the namespace."""
        return ["unshare", "-m", "sh", "-c",
                'mount --bind "$0" /etc/resolv.conf && mount --bind "$1" /etc/hosts && shift && exec "$@"',
                self.resolv, self.hosts]

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait(10)
            self.process = None


class SettingsCase(e2e.WorkCase):
    """A test of the settings window, with name look-ups of its own when it needs them."""

    def names(self, **kwargs):
        names = Names(self.work, **kwargs)
        if names.reason:
            self.skipTest(names.reason)
        self.cleanups.append(names.close)
        return names


def server_certificate(folder, names):
    """A server certificate signed by the test CA for the given host names."""
    certs = e2e.test_certificates()
    os.makedirs(folder, exist_ok=True)
    key, csr, pem, ext = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem", "server.ext"))
    subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "req", "-new", "-key", key, "-subj", "/CN=%s" % names[0], "-out", csr], check=True,
                   capture_output=True)
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % ",".join("DNS:" + n for n in names))
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(certs, "ca.pem"), "-CAkey",
                    os.path.join(certs, "ca.key"), "-CAcreateserial", "-CAserial", os.path.join(folder, "ca.srl"),
                    "-days", "30", "-sha256", "-extfile", ext, "-out", pem], check=True, capture_output=True)
    return pem, key


class ServerOn:
    """smtp_test_server.py on a given address and port (implicit or starttls)."""

    def __init__(self, work, host, port, mode, cert, key):
        self.maildir = os.path.join(work, "mail-%d" % port)
        port_file = os.path.join(work, "smtp-%d.port" % port)
        self.process = subprocess.Popen(
            [e2e.PYTHON, os.path.join(e2e.SERVERS, "smtp_test_server.py"), "--cert", cert, "--key", key, "--maildir",
             self.maildir, "--port-file", port_file, "--host", host, "--port", str(port), "--mode", mode,
             "--user", e2e.ACCOUNT, "--password", e2e.PASSWORD])
        e2e._wait_for_file(port_file, "the mail server on %s:%d" % (host, port))

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def package_zip():
    """The build's operator package (quillpost-<version>-win32.zip)."""
    with open(os.path.join(wg.SOURCE_DIR, "CMakeLists.txt")) as f:
        version = re.search(r"project\(quillpost VERSION ([0-9.]+)", f.read()).group(1)
    return os.environ.get("QP_PACKAGE") or os.path.join(wg.BINARY_DIR, "quillpost-%s-win32.zip" % version)


def unpack_package(folder):
    """The package unpacked as an operator unpacks it; its one top folder moved to folder."""
    spec = importlib.util.spec_from_file_location("make_package", os.path.join(wg.SOURCE_DIR, "scripts", "make-package.py"))
    make_package = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(make_package)
    unpacked = folder + ".unpacked"
    make_package.extract(package_zip(), unpacked)
    (top,) = os.listdir(unpacked)
    shutil.move(os.path.join(unpacked, top), folder)
    os.rmdir(unpacked)


def sample_text():
    """Guest.ini.sample as the package holds it, decoded (CR LF line ends)."""
    with open(os.path.join(wg.SOURCE_DIR, "assets", "Guest.sample.ini"), encoding="utf-8") as f:
        return f.read().replace("\r\n", "\n").replace("\n", "\r\n")


def with_values(text, **values):
    """A profile file's text with the first line of each key given a new value."""
    for key, value in values.items():
        text, n = re.subn(r"(?m)^(%s=[ ]*)([^\r\n]*)" % re.escape(key), lambda m: m.group(1) + value, text, count=1)
        assert n == 1, key
    return text


class Settings:
    """A program folder as the package lays it out, with qpconfig.exe, and the
    running program's window. fresh: the folder unpacked from the build's
    package as it is (no Guest.ini, no password, nothing of the tests)."""

    def __init__(self, ini_bytes=None, password=e2e.PASSWORD, fresh=False):
        self.work = wg.temp_folder("qp-qpconfig-")
        self.folder = os.path.join(self.work, "app")
        self.inc = os.path.join(self.folder, "inc")
        if fresh:
            unpack_package(self.folder)
        else:
            wg.copy_programs(self.folder, ("qpconfig.exe", "msgboard.exe", "pwdseal.exe"))
            os.makedirs(self.inc)
            shutil.copy(os.path.join(wg.BIN_DIR, "inc", "cacert.pem"), self.inc)
            shutil.copy(os.path.join(e2e.test_certificates(), "ca.pem"), os.path.join(self.inc, "ca.pem"))
        self.ini = os.path.join(self.folder, "Guest.ini")
        self.db = os.path.join(self.inc, "config.db")
        if ini_bytes is not None:
            with open(self.ini, "wb") as f:
                f.write(ini_bytes)
        if password and not fresh:
            with open(self.db, "wb") as f:
                f.write(outside_vector_seal(password))
        self.process = None
        self.hwnd = None
        self.pid = None

    def start(self, names=None, env=None):
        # Wine's own background processes start outside any namespace of a test.
        # The windows already there are not this program's (a copy a failed
        # test left behind must not be taken for it).
        before = {w["hwnd"] for w in wg.probe("top", check=False)}
        command = [wg.WINE_RUN, os.path.join(self.folder, "qpconfig.exe")]
        if names:
            command = names.wrapper() + command
        environment = wg.wine_env(env)
        environment["QP_TEST_TIMEOUT"] = "600"
        self.process = subprocess.Popen(command, cwd=self.folder, env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
        end = time.time() + 60
        while time.time() < end:
            for w in wg.probe("top", "--class", "QuillpostWindow", check=False):
                if w["text"].startswith(SETTINGS_TITLE) and w["visible"] and self._ours(w) and w["hwnd"] not in before:
                    self.hwnd, self.pid = w["hwnd"], w["pid"]
                    wg.probe("answer", self.hwnd, "--timeout", 30000)  # its start done: back in its loop
                    return self
            time.sleep(0.3)
        raise AssertionError("qpconfig's window did not appear: %s" % self.process.stderr.read(2000)
                             if self.process.poll() is not None else "qpconfig's window did not appear")

    @staticmethod
    def _ours(window):
        return not window["text"].startswith(REPORT_TITLE)

    def stop(self):
        if self.process and self.process.poll() is None and self.pid is None:
            wg.stop(self.process, 5)  # its window never came: nothing to answer
        if self.process and self.process.poll() is None:
            for box in wg.probe("top", "--class", "#32770", "--pid", self.pid, check=False):
                wg.probe("command", box["hwnd"], IDNO, check=False)
            for w in wg.probe("top", "--pid", self.pid, check=False):
                if w["class"] == "QuillpostWindow":
                    wg.probe("key", w["hwnd"], 0x1B, check=False)
            # It ends, or asks about unsaved changes.
            self.wait_until(lambda: self.process.poll() is not None or
                            wg.probe("top", "--class", "#32770", "--pid", self.pid, check=False), 5)
            for box in wg.probe("top", "--class", "#32770", "--pid", self.pid, check=False):
                wg.probe("command", box["hwnd"], IDNO, check=False)
            wg.stop(self.process, 15)
        if self.process:
            self.process.stdout.close()
            self.process.stderr.close()
            self.process = None

    def close(self):
        self.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- the window ----

    def window(self):
        return wg.probe("text", self.hwnd)[0]

    def children(self, hwnd=None):
        return {c["id"] & 0xFFFFFFFF: c for c in wg.probe("children", hwnd or self.hwnd)}

    def text(self, unit):
        return self.children()[unit]["text"]

    def set_text(self, unit, value):
        wg.probe("set-text", self.hwnd, unit, value)

    def screen_point(self, unit):
        r = self.children()[unit]["screen"]
        return (r[0] + r[2]) // 2, (r[1] + r[3]) // 2

    def click(self, unit):
        x, y = self.screen_point(unit)
        wg.click_screen(x, y)
        time.sleep(0.2)

    def type_into(self, unit, text, delay=40):
        """Clicks into an edit box, selects what it holds and types ASCII text over
        it; returns once the box holds the text (the program has handled the keys)."""
        self.click(unit)
        wg.xdotool("key", "ctrl+a")
        wg.xdotool("type", "--delay", str(delay), text)
        self.wait_until(lambda: self.text(unit) == text, 10)

    def checked(self, unit):
        return wg.probe("checked", self.hwnd, unit)[0]["checked"] == 1

    def text_fits(self, unit, face="Microsoft YaHei", pixels=13):
        """Whether a word-wrapped label shows all of its text: the height its text
        takes in the window's font (at 96 dots per inch) against its own."""
        m = wg.probe("measure", self.hwnd, unit, face, pixels)[0]
        return m["needed"] <= m["height"], m

    def key(self, *keys):
        wg.xdotool("key", "--delay", "80", *keys)
        time.sleep(0.3)

    def focused(self):
        """The identifier of the control that has the keyboard focus (a combo box's
        edit part counts as the combo box)."""
        found = wg.probe("focus", self.hwnd, check=False)
        if not found:
            return None
        ids = self.children()
        hwnd = found[0]["hwnd"]
        for unit, c in ids.items():
            if c["hwnd"] == hwnd:
                return unit
        return None

    def wait_until(self, condition, timeout):
        return e2e.Board.wait_until(condition, timeout)

    def wait_text(self, unit, wanted, timeout=30):
        return self.wait_until(lambda: self.text(unit) == wanted, timeout)

    def save(self):
        self.click(SAVE_BUTTON)

    def dialog(self, timeout=20):
        box = wg.wait_window(cls="#32770", pid=self.pid, timeout_ms=int(timeout * 1000))
        if not box:
            return None
        info = wg.probe("dialog", box["hwnd"])[0]
        info["hwnd"] = box["hwnd"]
        return info

    def answer(self, box, button):
        wg.probe("command", box["hwnd"], button)
        wg.probe("wait-gone", box["hwnd"], "--timeout", 10000, check=False)

    def report_window(self, finished=True, timeout=120):
        """The 测试发送 window (once its title says how it ended, when finished)."""
        end = time.time() + timeout
        while time.time() < end:
            for w in wg.probe("top", "--pid", self.pid, check=False):
                if w["class"] == "QuillpostWindow" and w["text"].startswith(REPORT_TITLE) and (
                        not finished or w["text"] != REPORT_TITLE):
                    return w
            time.sleep(0.5)
        return None

    def file_bytes(self, path=None):
        with open(path or self.ini, "rb") as f:
            return f.read()

    def screenshot(self, name):
        """The screen with the program's windows, saved for the closing note."""
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name)
        subprocess.run(["import", "-window", "root", path], check=True)
        return path
