#!/usr/bin/python3
"""Runs every benchmark and prints one table of figures, each measured against
a named peer in the same run, with its goal and whether this run met it.

  scripts/bench.sh            (installs what is needed, then runs this)

The Windows figures are taken under Wine on a private 1920 x 1080 screen, with
msgboard.exe in a program folder as an operator lays it out (Guest.ini, the
background picture, the sealed password) and a local mail server (implicit
TLS, the tests' CA). The busy mask's picture, with the earlier GDI+ blur beside
today's, is written to build/bench/mask_before_after.png.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import wine_gui  # noqa: E402
import demo  # noqa: E402  (the demo's program folder and mail server)

BIN = os.path.join(ROOT, "build", "windows", "bin")
OUT = os.path.join(ROOT, "build", "bench")
SCREEN = "1920x1080"
STRIP = "i686-w64-mingw32-strip"

rows = []


def row(figure, ours, peer, ratio, goal, met):
    """met: True, False, or None for a figure that is only watched."""
    rows.append((figure, ours, peer, ratio, goal, "" if met is None else ("yes" if met else "NO")))


def run(command, **kw):
    print("$ " + " ".join(command), file=sys.stderr)
    out = subprocess.run(command, cwd=ROOT, capture_output=True, text=True, **kw)
    if out.returncode != 0:
        print(out.stdout + out.stderr, file=sys.stderr)
        raise SystemExit("benchmark failed: " + " ".join(command))
    print(out.stdout, file=sys.stderr)
    return out.stdout


def number(pattern, text):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else float("nan")


def mail_bench():
    out = run(["bash", "bench/mail_send_bench.sh", "15"])
    ratio = number(r"ratio MailSession/curl ([\d.]+)", out)
    row("send, 1 MiB attachment, local TLS server", "%.1f ms" % number(r"MailSession median ([\d.]+)", out),
        "curl smtps:// %.1f ms" % number(r"curl\s+median ([\d.]+)", out), "%.2f" % ratio, "<= 1.00", ratio <= 1.00)


def jpeg_bench():
    run(["cmake", "--preset", "bench"])
    run(["cmake", "--build", "--preset", "bench", "--target", "jpeg_convert"])
    out = run(["/usr/bin/python3", "bench/jpeg/jpeg_bench.py", "build/bench/bin/jpeg_convert", "15"])
    ratio = number(r"ratio ([\d.]+)", out)
    row("screenshot BMP 1920x1080 to JPEG q100 optimised", "%.1f ms" % number(r"ours ([\d.]+) ms", out),
        "cjpeg %.1f ms" % number(r"cjpeg ([\d.]+) ms", out), "%.3f" % ratio, "<= 1.05", ratio <= 1.05)


def wine(exe, *args, timeout=600):
    code, out, err = wine_gui.run(exe, *args, timeout=timeout)
    out = out.decode(errors="replace")
    print(out + err.decode(errors="replace"), file=sys.stderr)
    if code != 0:
        raise SystemExit("benchmark failed: %s (exit code %s)" % (os.path.basename(exe), code))
    return out


def effects_bench():
    out = wine(os.path.join(BIN, "effects_bench.exe"))
    floor = number(r"floor: PrintWindow \+ BitBlt\s+([\d.]+)", out)
    mask = number(r"busy mask shown\s+([\d.]+)", out)
    earlier = number(r"busy mask picture, earlier GDI\+ blur\s+([\d.]+)", out)
    shadow = number(r"shadow redraw on a move \(difference\)\s+([\d.]+)", out)
    row("busy mask shown, 414x400", "%.1f ms" % mask, "PrintWindow+BitBlt %.3f ms" % floor, "%.0f" % (mask / floor),
        "<= 12 ms", mask <= 12)
    row("busy mask picture with the earlier GDI+ blur (reference)", "%.1f ms" % earlier, "", "", "", None)
    row("shadow redraw on a move", "%.2f ms" % shadow, "PrintWindow+BitBlt %.3f ms" % floor,
        "%.0f" % (shadow / floor), "<= 2 ms", shadow <= 2)


def lay_out_board(folder):
    """msgboard's folder as an operator has it, pointing at a local mail server
    that takes the demo's mailbox; no interval between sends. Returns the server."""
    demo.lay_out(folder)
    server, maildir, port = demo.start_server(folder)
    text = demo.GUEST_INI.format(cafe=demo.CAFE, account=demo.ACCOUNT, port=port, operator=demo.OPERATOR,
                                 types="|".join(demo.TYPES)).replace("留言间隔=10", "留言间隔=0")
    with open(os.path.join(folder, "Guest.ini"), "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("gbk"))
    # The programs as they are shipped: stripped.
    shutil.copy2(os.path.join(BIN, "minimal_window.exe"), folder)
    subprocess.run([STRIP, os.path.join(folder, "msgboard.exe"), os.path.join(folder, "minimal_window.exe")],
                   check=True)
    return server


def mask_picture(folder):
    """msgboard's window as the guest sees it, masked with the earlier and today's blur."""
    os.makedirs(OUT, exist_ok=True)
    process = wine_gui.start(os.path.join(folder, "msgboard.exe"), cwd=folder)
    try:
        window = wine_gui.wait_window(cls="QuillpostWindow", timeout_ms=30000)
        if not window:
            raise SystemExit("benchmark failed: msgboard showed no window")
        time.sleep(1)
        r = wine_gui.probe("text", window["hwnd"])[0]["rect"]
        shot = os.path.join(OUT, "msgboard_window.bmp")
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (r[2] - r[0], r[3] - r[1], r[0], r[1]),
                        "+repage", "BMP3:" + shot], check=True)
        wine_gui.probe("key", window["hwnd"], 0x1B)  # Esc: the program ends
    finally:
        wine_gui.stop(process, timeout=15)
    both = os.path.join(OUT, "mask_before_after.bmp")
    out = wine(os.path.join(BIN, "effects_bench.exe"), "--compare", wine_gui.windows_path(shot),
               wine_gui.windows_path(both))
    picture = os.path.join(OUT, "mask_before_after.png")
    subprocess.run(["convert", both, "-strip", picture], check=True)
    print("[bench] masks, earlier (left) and today's (right): %s\n%s" % (picture, out.strip()), file=sys.stderr)


def startup_bench(folder):
    out = wine(os.path.join(BIN, "startup_bench.exe"), wine_gui.windows_path(os.path.join(folder, "msgboard.exe")),
               wine_gui.windows_path(os.path.join(folder, "minimal_window.exe")), "41")
    ratio = number(r"ratio A/B ([\d.]+)", out)
    row("msgboard start to visible window (Wine)", "%.1f ms" % number(r"A ([\d.]+) ms", out),
        "minimal window %.1f ms" % number(r"B ([\d.]+) ms", out), "%.2f" % ratio, "<= 1.25", ratio <= 1.25)
    row("msgboard idle peak working set", "%.1f MiB" % number(r"A ([\d.]+) MiB", out),
        "minimal window %.1f MiB" % number(r"B ([\d.]+) MiB", out), "", "", None)


def send_bench(folder):
    out = wine(os.path.join(BIN, "send_bench.exe"), wine_gui.windows_path(os.path.join(folder, "msgboard.exe")), "7")
    screen = re.search(r"screen (\d+) x (\d+)", out)
    size = "%sx%s" % screen.groups() if screen else "?"
    idle = number(r"idle ([\d.]+) MiB", out)
    peak = number(r"peak over the sends ([\d.]+) MiB", out)
    row("msgboard peak working set during a send with a %s screenshot" % size, "%.1f MiB" % peak,
        "idle %.1f MiB" % idle, "%.2f" % (peak / idle), "<= 1.25", peak / idle <= 1.25)
    row("whole send under Wine, press to result prompt, %s screen, local TLS server" % size,
        "%.0f ms" % number(r"median ([\d.]+) ms", out), "(first send %.0f ms)" % number(r"first ([\d.]+) ms", out),
        "", "watch", None)
    # The same sends without the screenshot: what the mail stack alone (Winsock,
    # the OpenSSL libraries, the ROOT store, the handshake) adds to the process.
    ini = os.path.join(folder, "Guest.ini")
    with open(ini, "rb") as f:
        settings = f.read()
    with open(ini, "wb") as f:
        f.write(settings.replace(b"isSendimg=1", b"isSendimg=0"))
    try:
        out = wine(os.path.join(BIN, "send_bench.exe"), wine_gui.windows_path(os.path.join(folder, "msgboard.exe")), "7")
    finally:
        with open(ini, "wb") as f:
            f.write(settings)
    idle = number(r"idle ([\d.]+) MiB", out)
    peak = number(r"peak over the sends ([\d.]+) MiB", out)
    row("msgboard peak working set during a send without a screenshot", "%.1f MiB" % peak, "idle %.1f MiB" % idle,
        "%.2f" % (peak / idle), "watch", None)


def windows_benches():
    run(["cmake", "--preset", "windows"])
    run(["cmake", "--build", "--preset", "windows", "--target", "effects_bench", "startup_bench", "minimal_window",
         "send_bench", "msgboard", "sealpass", "winprobe"])
    os.environ.pop("DISPLAY", None)  # a private screen of the size wanted
    display = wine_gui.Display(SCREEN)
    folder = tempfile.mkdtemp(prefix="qp-bench-")
    server = None
    try:
        subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix"), wine_gui.wine_env()["WINEPREFIX"]], check=True)
        effects_bench()
        server = lay_out_board(folder)
        mask_picture(folder)
        startup_bench(folder)
        send_bench(folder)
    finally:
        if server:
            server.terminate()
            server.wait(10)
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    mail_bench()
    jpeg_bench()
    windows_benches()
    print()
    print("| figure | ours | peer | ratio | goal | goal met |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
