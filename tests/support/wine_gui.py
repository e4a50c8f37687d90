"""Helpers for end-to-end tests that run the Windows programs under Wine.

Runs programs through scripts/wine-run (private prefix, code page 936 unless
QP_CODE_PAGE names another, see CODE_PAGES), starts Xvfb when there is no
display, and drives and reads windows with the winprobe tool (Win32 from inside
Wine, texts through the UTF-16 calls) and xdotool (real mouse and keyboard
input).
"""
import atexit
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY_DIR = os.environ.get("QP_BINARY_DIR") or os.path.join(SOURCE_DIR, "build", "windows")
BIN_DIR = os.path.join(BINARY_DIR, "bin")
WINE_RUN = os.path.join(SOURCE_DIR, "scripts", "wine-run")


def windows_path(unix_path):
    """The path as Wine's programs see it (drive Z: is the Unix root)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class Display:
    """Uses $DISPLAY, or starts a private Xvfb of the given screen size until close()."""

    def __init__(self, size="1280x1024"):
        self.process = None
        if os.environ.get("DISPLAY"):
            self.name = os.environ["DISPLAY"]
            return
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size + "x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.name = ":" + f.readline().strip()
        os.environ["DISPLAY"] = self.name

    def close(self):
        if self.process:
            subprocess.run(["wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
            self.process.terminate()
            self.process.wait(10)
            os.environ.pop("DISPLAY", None)
            self.process = None


# The system code pages the programs are tested under (scripts/wine-run sets
# each from the locale): simplified Chinese, traditional Chinese, Windows'
# "Beta: Use Unicode UTF-8 for worldwide language support", Western European.
CODE_PAGES = (936, 950, 65001, 1252)


def code_page_env(code_page):
    """The environment that runs a program under the code page (wine_env's extra)."""
    return {"QP_CODE_PAGE": str(code_page)}


def code_page_of(env=None):
    """GetACP() of a program started with env (through winprobe)."""
    code, out, err = run(os.path.join(BIN_DIR, "winprobe.exe"), "code-page", timeout=60, env=env)
    if code != 0:
        raise AssertionError("winprobe code-page failed: %s" % err.decode(errors="replace"))
    return json.loads(out.decode().strip().splitlines()[-1])["ansi"]


def clipboard_text():
    """The Windows clipboard's Unicode text (None when it holds none)."""
    found = probe("clipboard", check=False)
    return found[0]["text"] if found else None


def paste_text(text, timeout=15):
    """Pastes text into the control that has the keyboard focus as a user
    would: the X clipboard holds it (xclip), then Ctrl+V. Wine takes a new
    clipboard owner in asynchronously: the keys go once Windows' clipboard
    holds the text. (Typed through xdotool, anything beyond ASCII arrives as
    "?".)"""
    owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    owner.stdin.write(text.encode("utf-8"))
    owner.stdin.close()
    try:
        end = time.time() + timeout
        while (clipboard_text() or "").replace("\r\n", "\n") != text and time.time() < end:
            time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "ctrl+v")
        time.sleep(0.5)
    finally:
        owner.terminate()
        try:
            owner.wait(5)
        except subprocess.TimeoutExpired:
            owner.kill()


def wine_env(extra=None):
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(BINARY_DIR, "wineprefix"))
    env.setdefault("WINEDEBUG", "-all")
    if extra:
        env.update(extra)
    return env


def start(exe, *args, cwd=None, timeout=600, env=None):
    """Starts a Windows program under Wine; returns the Popen of wine-run."""
    e = wine_env(env)
    e["QP_TEST_TIMEOUT"] = str(timeout)
    return subprocess.Popen([WINE_RUN, exe, *args], cwd=cwd, env=e,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)


def run(exe, *args, cwd=None, timeout=120, env=None):
    """Runs a Windows program to its end; returns (exit code, stdout, stderr).

    The output goes through files, not pipes: a Wine background process that a
    program happens to start (the desktop process starts again when the last one
    has gone) inherits its standard handles and would keep a pipe open long after
    the program ended, so reading a pipe to its end could wait for ever."""
    e = wine_env(env)
    e["QP_TEST_TIMEOUT"] = str(timeout)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([WINE_RUN, exe, *args], cwd=cwd, env=e, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=err, start_new_session=True)
        try:
            p.wait(timeout=timeout + 20)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait(10)
            raise
        out.seek(0)
        err.seek(0)
        return p.returncode, out.read(), err.read()


def stop(process, timeout=10):
    """Waits for a program started with start(), killing it after timeout."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        return process.wait(10)


class _ProbeServer:
    """One winprobe.exe serve under wine-run, asked one command at a time: a
    question costs no Wine start. Ends when this process closes its input."""

    def __init__(self):
        self.key = _probe_key()
        self.err = tempfile.TemporaryFile()
        e = wine_env()
        e["QP_TEST_TIMEOUT"] = str(7 * 24 * 3600)  # it ends with its input
        self.process = subprocess.Popen([WINE_RUN, os.path.join(BIN_DIR, "winprobe.exe"), "serve"], env=e,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err,
                                        start_new_session=True)
        self.pending = b""

    def alive(self):
        return self.process.poll() is None and self.key == _probe_key()

    def ask(self, args, timeout):
        """(exit code, stdout, stderr) of one command; raises when the answer does not come in time."""
        err_from = self.err.seek(0, os.SEEK_END)
        self.process.stdin.write(" ".join("'" + a.encode().hex() for a in args).encode() + b"\n")
        self.process.stdin.flush()
        out = []
        end = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while True:
            line, newline, rest = self.pending.partition(b"\n")
            if newline:
                self.pending = rest
                if line.startswith(b"=end "):
                    self.err.seek(err_from)
                    return int(line[5:]), b"".join(out), self.err.read()
                out.append(line + b"\n")
                continue
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                self.close()
                raise AssertionError("winprobe %s: no answer within %d s" % (" ".join(args), timeout))
            data = os.read(fd, 65536)
            if not data:
                self.close()
                raise AssertionError("winprobe %s: the probe ended (%s)" % (" ".join(args), self.process.poll()))
            self.pending += data

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass  # it has ended already
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)
        self.process.stdout.close()
        self.err.close()


def _probe_key():
    return os.environ.get("DISPLAY"), wine_env()["WINEPREFIX"]


_probe_server = None


@atexit.register
def _close_probe_server():
    global _probe_server
    if _probe_server:
        _probe_server.close()
        _probe_server = None


def probe(*args, check=True):
    """Runs a winprobe command; returns the JSON objects it printed (a list).
    The main thread asks one winprobe that stays (for the display and prefix it
    was started for); other threads start one per command."""
    global _probe_server
    args = [str(a) for a in args]
    if threading.current_thread() is threading.main_thread():
        if _probe_server and not _probe_server.alive():
            _close_probe_server()
        if not _probe_server:
            _probe_server = _ProbeServer()
        timeout = 60 + int(args[args.index("--timeout") + 1]) // 1000 if "--timeout" in args else 60
        code, out, err = _probe_server.ask(args, timeout)
    else:
        code, out, err = run(os.path.join(BIN_DIR, "winprobe.exe"), *args, timeout=60)
    if check and code != 0:
        raise AssertionError("winprobe %s failed (%s): %s" % (" ".join(map(str, args)), code, err.decode(errors="replace")))
    return [json.loads(line) for line in out.decode().splitlines() if line.strip().startswith("{")]


def wait_window(cls=None, title=None, pid=None, timeout_ms=15000, visible=False):
    """The first top-level window that matches (visible: only a shown one, e.g. a message
    box once its texts are in: it is created empty and shown when they are)."""
    args = ["wait-window"]
    if cls:
        args += ["--class", cls]
    if title:
        args += ["--title", title]
    if pid:
        args += ["--pid", pid]
    if visible:
        args += ["--visible", 1]
    args += ["--timeout", timeout_ms]
    found = probe(*args, check=False)
    return found[0] if found else None


def dialog_of(pid, timeout_ms=15000):
    """The first message box (#32770) of a process, with its title, texts and buttons."""
    box = wait_window(cls="#32770", pid=pid, timeout_ms=timeout_ms, visible=True)
    if not box:
        return None
    info = probe("dialog", box["hwnd"])[0]
    info["hwnd"] = box["hwnd"]
    return info


def xdotool(*args):
    return subprocess.run(["xdotool", *[str(a) for a in args]], check=True, capture_output=True, text=True).stdout


def x_window_of(wm_class):
    """X window id of the first window whose WM_CLASS is wm_class (Wine: the exe name)."""
    out = subprocess.run(["xdotool", "search", "--class", wm_class], capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def click_screen(x, y):
    xdotool("mousemove", x, y, "click", "1")


def type_ascii(x_window, text):
    xdotool("windowfocus", "--sync", x_window)
    xdotool("type", "--delay", "20", text)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def shipped_libraries():
    """The DLLs the package ships beside the programs, as cmake/package-contents.json lists them."""
    with open(os.path.join(SOURCE_DIR, "cmake", "package-contents.json"), encoding="utf-8") as f:
        contents = json.load(f)
    return tuple(name for d in contents["dependencies"] for name in d["ships"])


def copy_programs(folder, programs=("msgboard.exe", "pwdseal.exe")):
    """The build's programs named and every DLL the package ships beside them, into folder."""
    os.makedirs(folder, exist_ok=True)
    for n in tuple(programs) + shipped_libraries():
        src = os.path.join(BIN_DIR, n)
        if os.path.exists(src):
            shutil.copy2(src, folder)


def temp_folder(prefix="qp-e2e-"):
    return tempfile.mkdtemp(prefix=prefix)
