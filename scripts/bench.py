#!/usr/bin/python3
"""Runs every benchmark and prints one table of figures, each measured against
a named peer in the same run, with its goal and whether this run met it.

  scripts/bench.sh [--only startup,slow,...]   (installs what is needed, then runs this)

The Windows figures are taken under Wine on a private 1920 x 1080 screen, with
msgboard.exe in a program folder as an operator lays it out (Guest.ini, the
background picture, the sealed password) and a local mail server (implicit
TLS, the tests' CA). The sends on a slow link go through a proxy on loopback
that delays each way by 50 ms (bench/slow_link_proxy.py), against msmtp
sending the same message through the same proxy to the same server, one send
of each in turn. The busy mask's picture, with the earlier GDI+ blur beside
today's, is written to build/bench/mask_before_after.png.
"""
import argparse
import glob
import os
import re
import select
import shutil
import signal
import statistics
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
SERVERS = os.path.join(ROOT, "tests", "servers")
PROXY = os.path.join(ROOT, "bench", "slow_link_proxy.py")
SCREEN = "1920x1080"
STRIP = "i686-w64-mingw32-strip"
SECOND = "manager@quillpost.test"  # the second recipient of the sends
REFUSED = "nobody@quillpost.test"  # a recipient the soak's server refuses
SLOW_SENDS = 9  # pairs counted on the slow link, after one pair not counted
FRESH_SENDS = 7  # fresh processes on the slow link, each sending once, after one pair not counted
# What a guest takes at least to read the window and type a name, a contact
# and a message before the first send of a fresh msgboard.
GUEST_TYPING_MS = 3000
SOAK_SENDS = 100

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
    # A difference of two times: on a noisy machine it can come out below zero.
    shadow = number(r"shadow redraw on a move \(difference\)\s+(-?[\d.]+)", out)
    row("busy mask shown, 414x400", "%.1f ms" % mask, "PrintWindow+BitBlt %.3f ms" % floor, "%.0f" % (mask / floor),
        "<= 12 ms", mask <= 12)
    row("busy mask picture with the earlier GDI+ blur (reference)", "%.1f ms" % earlier, "", "", "", None)
    row("shadow redraw on a move", "%.2f ms" % shadow, "PrintWindow+BitBlt %.3f ms" % floor,
        "%.0f" % (shadow / floor), "<= 2 ms", shadow <= 2)


def write_settings(folder, port, recipients=demo.OPERATOR, screenshot=True):
    """Guest.ini as the demo's, for the server on the port, no interval between sends."""
    text = demo.GUEST_INI.format(cafe=demo.CAFE, account=demo.ACCOUNT, port=port, operator=recipients,
                                 types="|".join(demo.TYPES)).replace("留言间隔=10", "留言间隔=0")
    if not screenshot:
        text = text.replace("isSendimg=1", "isSendimg=0")
    with open(os.path.join(folder, "Guest.ini"), "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("gbk"))


def lay_out_board(folder):
    """msgboard's folder as an operator has it, pointing at a local mail server
    that takes the demo's mailbox. Returns the server."""
    demo.lay_out(folder)
    server, maildir, port = demo.start_server(folder)
    write_settings(folder, port)
    # The programs as they are shipped: stripped.
    peers = [os.path.join(folder, name) for name in ("minimal_window.exe", "plain_form.exe")]
    for peer in peers:
        shutil.copy2(os.path.join(BIN, os.path.basename(peer)), folder)
    subprocess.run([STRIP, os.path.join(folder, "msgboard.exe")] + peers, check=True)
    return server


def background(command, port_file, what):
    """Starts a helper that writes the port it listens on to port_file; returns (process, port)."""
    if os.path.exists(port_file):
        os.remove(port_file)
    process = subprocess.Popen(command)
    for _ in range(100):
        if os.path.exists(port_file) and open(port_file).read().strip():
            return process, int(open(port_file).read().strip())
        if process.poll() is not None:
            break
        time.sleep(0.1)
    process.kill()
    raise SystemExit("benchmark failed: %s did not start" % what)


def mail_server(folder, name, *options):
    """A local TLS mail server (the tests') for the demo's account; returns (process, maildir, port)."""
    certs = os.path.join(folder, "certs")
    maildir = os.path.join(folder, "mail-" + name)
    shutil.rmtree(maildir, ignore_errors=True)
    process, port = background(
        ["/usr/bin/python3", os.path.join(SERVERS, "smtp_test_server.py"), "--cert", os.path.join(certs, "server.pem"),
         "--key", os.path.join(certs, "server.key"), "--maildir", maildir, "--port-file",
         os.path.join(folder, "port-" + name), "--host", "127.0.0.1", "--mode", "implicit", "--user", demo.ACCOUNT,
         "--password", demo.PASSWORD] + list(options), os.path.join(folder, "port-" + name), "the mail server")
    return process, maildir, port


def slow_link(folder, port, rate_mbit=0):
    """The delaying proxy in front of the port; returns (process, port)."""
    return background(["/usr/bin/python3", PROXY, "--target", "127.0.0.1:%d" % port, "--port-file",
                       os.path.join(folder, "port-proxy"), "--delay-ms", "50", "--rate-mbit", str(rate_mbit)],
                      os.path.join(folder, "port-proxy"), "the slow-link proxy")


def stop_all(*processes):
    for p in processes:
        if p and p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(10)


def send_log(folder):
    """The send records of inc\\msgboard.log: [(total ms, screenshot bytes or None)], oldest first."""
    path = os.path.join(folder, "inc", "msgboard.log")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig", errors="replace")  # UTF-8 behind its mark
    records = []
    for record in text.split("---- ")[1:]:
        if "留言发送" not in record.split("\n", 1)[0]:
            continue
        size = re.search(r"截图附件：(\d+) 字节", record)
        records.append((number(r"总用时：(\d+) ms", record), int(size.group(1)) if size else None))
    return records


def keep_send_log(folder, name):
    """A copy of inc\\msgboard.log (in UTF-8) in build/bench, for the steps of each send."""
    path = os.path.join(folder, "inc", "msgboard.log")
    if os.path.exists(path):
        os.makedirs(OUT, exist_ok=True)
        with open(path, "rb") as f, open(os.path.join(OUT, name), "w", encoding="utf-8") as out:
            out.write(f.read().decode("utf-8-sig", errors="replace").replace("\r\n", "\n"))
        print("[bench] msgboard's send log: %s" % os.path.join(OUT, name), file=sys.stderr)


def clear_send_log(folder):
    for name in ("msgboard.log", "msgboard.log.1"):
        path = os.path.join(folder, "inc", name)
        if os.path.exists(path):
            os.remove(path)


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
               wine_gui.windows_path(os.path.join(folder, "plain_form.exe")),
               wine_gui.windows_path(os.path.join(folder, "minimal_window.exe")), "41")
    ours = number(r"A ([\d.]+) ms", out)
    form_ratio = number(r"peer 1 \S+: [\d.]+ ms \(median of \d+\), ratio A/peer ([\d.]+)", out)
    minimal_ratio = number(r"peer 2 \S+: [\d.]+ ms \(median of \d+\), ratio A/peer ([\d.]+)", out)
    row("msgboard start to visible window (Wine)", "%.1f ms" % ours,
        "plain window, same 16 standard controls %.1f ms" % number(r"peer 1 \S+: ([\d.]+) ms", out),
        "%.2f" % form_ratio, "<= 1.10", form_ratio <= 1.10)
    row("msgboard start to visible window (Wine), against an empty window", "%.1f ms" % ours,
        "minimal window %.1f ms" % number(r"peer 2 \S+: ([\d.]+) ms", out), "%.2f" % minimal_ratio, "watch", None)
    row("msgboard idle peak working set", "%.1f MiB" % number(r"peak working set: A ([\d.]+) MiB", out),
        "plain window %.1f MiB, minimal window %.1f MiB" % (
            number(r"peak working set: peer 1 ([\d.]+) MiB", out),
            number(r"peak working set: peer 2 ([\d.]+) MiB", out)), "", "", None)


def send_bench(folder):
    out = wine(os.path.join(BIN, "send_bench.exe"), wine_gui.windows_path(os.path.join(folder, "msgboard.exe")), "7")
    screen = re.search(r"screen (\d+) x (\d+)", out)
    size = "%sx%s" % screen.groups() if screen else "?"
    idle = number(r"idle ([\d.]+) MiB", out)
    loaded = number(r"after the first send ([\d.]+) MiB", out)
    peak = number(r"peak over the sends ([\d.]+) MiB", out)
    row("msgboard peak working set during a send with a %s screenshot" % size, "%.1f MiB" % peak,
        "after the first send (mail stack loaded) %.1f MiB" % loaded, "%.2f" % (peak / loaded), "<= 1.15",
        peak / loaded <= 1.15)
    row("msgboard peak working set during a send with a %s screenshot, against idle" % size, "%.1f MiB" % peak,
        "idle %.1f MiB" % idle, "%.2f" % (peak / idle), "watch", None)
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


SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def system_bundle_with_test_ca(folder):
    """The system's bundle of trusted roots with the tests' CA added: what
    msgboard trusts (the system's roots and its caFile), in the one file msmtp
    takes."""
    path = os.path.join(folder, "certs", "system-and-test-ca.pem")
    with open(path, "wb") as out:
        for part in (SYSTEM_BUNDLE, os.path.join(folder, "certs", "ca.pem")):
            with open(part, "rb") as f:
                out.write(f.read().rstrip(b"\n") + b"\n")
    return path


def msmtp_config(folder, port, auth="on", system_bundle=False):
    """msmtp's settings for the demo's account on the port (TLS from the first
    byte; the tests' CA, or with system_bundle the system's roots as well, as
    msgboard trusts them). auth "on" lets msmtp choose (it takes PLAIN, one
    round trip); "login" is msgboard's AUTH LOGIN (three)."""
    path = os.path.join(folder, "msmtprc-" + auth + ("-system" if system_bundle else ""))
    trust = system_bundle_with_test_ca(folder) if system_bundle else os.path.join(folder, "certs", "ca.pem")
    with open(path, "w") as f:
        f.write("account bench\nhost localhost\nport %d\nfrom %s\ntls on\ntls_starttls off\ntls_trust_file %s\n"
                "auth %s\nuser %s\npassword %s\naccount default : bench\n"
                % (port, demo.ACCOUNT, trust, auth, demo.ACCOUNT, demo.PASSWORD))
    os.chmod(path, 0o600)  # msmtp refuses a settings file with a password that others can read
    return path


def newest_message(maildir):
    files = sorted(glob.glob(os.path.join(maildir, "*.eml")))
    if not files:
        raise SystemExit("benchmark failed: no message arrived")
    return files[-1]


class PipeLines:
    """The lines of a program's output, each waited for at most a bound: a Wine
    background process may hold the pipe open after the program has ended."""

    def __init__(self, pipe):
        self.fd = pipe.fileno()
        self.pending = b""

    def next(self, timeout):
        """The next line, or None after the bound or at the end of the output."""
        end = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace").rstrip("\r")


def paced_sends(folder, maildir, port, recipients, screenshot, name, auths=("on",)):
    """msgboard's sends through the window and msmtp's, one of each in turn, to
    the server on the port: msmtp sends the message msgboard has just sent to
    the same recipients, once for each way of logging in in auths. The first
    round warms up and is not counted. Returns (msgboard's press-to-prompt
    times, {auth: msmtp's process times}, msgboard's send records [(total ms,
    screenshot bytes)])."""
    write_settings(folder, port, ",".join(recipients), screenshot)
    clear_send_log(folder)
    configs = {auth: msmtp_config(folder, port, auth) for auth in auths}
    env = wine_gui.wine_env()
    env["QP_TEST_TIMEOUT"] = "1800"
    command = [wine_gui.WINE_RUN, os.path.join(BIN, "send_bench.exe"),
               wine_gui.windows_path(os.path.join(folder, "msgboard.exe")), str(SLOW_SENDS + 1), "--paced"]
    print("$ " + " ".join(command), file=sys.stderr)
    with tempfile.TemporaryFile() as err:
        bench = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                 start_new_session=True)
        lines = PipeLines(bench.stdout)
        ours, peer = [], {auth: [] for auth in auths}
        try:
            for i in range(SLOW_SENDS + 1):
                bench.stdin.write(b"send\n")
                bench.stdin.flush()
                line = lines.next(180) or ""
                print(line, file=sys.stderr)
                m = re.match(r"send \d+: ([\d.]+) ms", line)
                if not m:
                    err.seek(0)
                    print(err.read().decode(errors="replace"), file=sys.stderr)
                    raise SystemExit("benchmark failed: msgboard's send through the slow link")
                sent = newest_message(maildir)
                for auth in auths:
                    with open(sent, "rb") as message:
                        start = time.monotonic()
                        done = subprocess.run(["msmtp", "-C", configs[auth]] + recipients, stdin=message,
                                              capture_output=True, timeout=300)
                        took = (time.monotonic() - start) * 1000
                    if done.returncode != 0:
                        print(done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace"),
                              file=sys.stderr)
                        raise SystemExit("benchmark failed: msmtp's send through the slow link")
                    print("msmtp (auth %s) %d: %.1f ms" % (auth, i + 1, took), file=sys.stderr)
                    if i:
                        peer[auth].append(took)
                if i:
                    ours.append(float(m.group(1)))
            # Its summary; the output is not read to its end.
            while True:
                line = lines.next(60)
                if line is None:
                    break
                print(line, file=sys.stderr)
                if line.startswith("working set:"):
                    break
        finally:
            try:
                bench.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(bench.pid, signal.SIGKILL)
                bench.wait(10)
    keep_send_log(folder, name)
    return ours, peer, send_log(folder)[1:]


def fresh_sends(folder, maildir, port, recipients, name):
    """The first send of a fresh msgboard (started, left as long as a guest
    takes to type, one send through the window, ended) and msmtp's send of the
    same message to the same recipients, logging in as msgboard does (auth
    login, trusting the system's roots as msgboard does; a fresh process as
    always), one of each in turn. The first round warms up and is not counted. Returns (msgboard's press-to-prompt times,
    msmtp's process times, msgboard's send records)."""
    write_settings(folder, port, ",".join(recipients), False)
    clear_send_log(folder)
    config = msmtp_config(folder, port, "login", system_bundle=True)
    ours, peer = [], []
    for i in range(FRESH_SENDS + 1):
        out = wine(os.path.join(BIN, "send_bench.exe"), wine_gui.windows_path(os.path.join(folder, "msgboard.exe")),
                   "1", "--settle", str(GUEST_TYPING_MS))
        m = re.search(r"send 1: ([\d.]+) ms", out)
        if not m:
            raise SystemExit("benchmark failed: a fresh msgboard's send through the slow link")
        with open(newest_message(maildir), "rb") as message:
            start = time.monotonic()
            done = subprocess.run(["msmtp", "-C", config] + recipients, stdin=message, capture_output=True,
                                  timeout=300)
            took = (time.monotonic() - start) * 1000
        if done.returncode != 0:
            print(done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace"), file=sys.stderr)
            raise SystemExit("benchmark failed: msmtp's send through the slow link")
        print("fresh msgboard %d: %s ms; msmtp (auth login): %.1f ms" % (i + 1, m.group(1), took), file=sys.stderr)
        if i:
            ours.append(float(m.group(1)))
            peer.append(took)
    keep_send_log(folder, name)
    return ours, peer, send_log(folder)[1:]


def slow_link_row(figure, ours, peer, records, peer_name="msmtp", goal=1.00):
    """goal: the highest ratio that meets it, None for a row that is only watched."""
    ratio = statistics.median(a / b for a, b in zip(ours, peer))
    logged = statistics.median(r[0] for r in records) if records else float("nan")
    row(figure, "%.0f ms (its log: %.0f ms)" % (statistics.median(ours), logged),
        "%s %.0f ms" % (peer_name, statistics.median(peer)), "%.2f" % ratio,
        "<= %.2f" % goal if goal is not None else "watch", ratio <= goal if goal is not None else None)


def busy_screen():
    """A screen that is not black: a picture on the root window, so that the
    screenshot is about the size of a busy desktop's (about 1 MiB as JPEG)."""
    picture = os.path.join(OUT, "screen.png")
    if not os.path.exists(picture):
        os.makedirs(OUT, exist_ok=True)
        subprocess.run(["convert", "-size", SCREEN, "-seed", "7", "plasma:fractal", "-blur", "0x1", picture], check=True)
    # display sets the root window's picture and ends (its exit code is not 0 then).
    subprocess.run(["display", "-window", "root", picture], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)


def slow_link_benches(folder):
    recipients = [demo.OPERATOR, SECOND]
    server, maildir, port = mail_server(folder, "slow", "--pipelining")
    proxy = None
    try:
        proxy, proxy_port = slow_link(folder, port)
        # A guest's send is the first send of a fresh msgboard: the goal. msgboard
        # logs in with AUTH LOGIN (name and password each on a 334, as providers
        # have always taken it); the peer logs in the same way.
        ours, peer, records = fresh_sends(folder, maildir, proxy_port, recipients, "send-log-slow-link-fresh.txt")
        slow_link_row("first send of a fresh msgboard, 2 recipients, 100 ms round trip, press to prompt", ours, peer,
                      records, "msmtp, auth login, system roots, fresh process", goal=0.75)
        # Sends from one process that has sent before: watched. msmtp left to
        # choose takes PLAIN, two round trips fewer: watched.
        ours, peer, records = paced_sends(folder, maildir, proxy_port, recipients, False, "send-log-slow-link.txt",
                                          ("on", "login"))
        slow_link_row("later sends of one msgboard, 2 recipients, 100 ms round trip, press to prompt", ours,
                      peer["login"], records, "msmtp, auth login", goal=None)
        slow_link_row("the same against msmtp choosing its login (AUTH PLAIN)", ours, peer["on"], records,
                      "msmtp, auth on", goal=None)
        stop_all(proxy)
        proxy, proxy_port = slow_link(folder, port, rate_mbit=10)
        busy_screen()
        ours, peer, records = paced_sends(folder, maildir, proxy_port, recipients, True,
                                          "send-log-slow-link-screenshot.txt", ("login",))
        peer = peer["login"]
        sizes = [r[1] for r in records if r[1]]
        size = "%.2f MiB" % (statistics.median(sizes) / 1048576.0) if sizes else "?"
        slow_link_row("the same with a %s screenshot, 10 Mbit/s each way" % size, ours, peer, records,
                      "msmtp, auth login")
    finally:
        stop_all(proxy, server)


def soak_bench(folder):
    """One run of SOAK_SENDS sends with a screenshot, one recipient of two refused
    each time, the window moved between sends: what it holds at send 10 and at the end."""
    server, maildir, port = mail_server(folder, "soak", "--refuse", REFUSED)
    try:
        busy_screen()
        write_settings(folder, port, demo.OPERATOR + "," + REFUSED, True)
        clear_send_log(folder)
        out = wine(os.path.join(BIN, "send_bench.exe"), wine_gui.windows_path(os.path.join(folder, "msgboard.exe")),
                   str(SOAK_SENDS), "--move", "--counts", timeout=3600)
    finally:
        stop_all(server)
    keep_send_log(folder, "send-log-soak.txt")
    refused = sum(1 for _ in re.finditer("被拒绝的收件人：" + re.escape(REFUSED),
                                          open(os.path.join(folder, "inc", "msgboard.log"), "rb").read().decode(
                                              "utf-8-sig", errors="replace")))
    if refused != SOAK_SENDS:
        raise SystemExit("benchmark failed: the soak's server refused %d recipients in %d sends" % (refused, SOAK_SENDS))
    held = {int(m.group(1)): (int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5)), int(m.group(6)))
            for m in re.finditer(r"send (\d+):.*working set (\d+) bytes, (-?\d+) kernel handles, (-?\d+) threads.*"
                                 r", (\d+) GDI and (\d+) USER objects", out)}
    first, last = held[10], held[SOAK_SENDS]
    if first[1] < 0 or first[2] < 0:
        raise SystemExit("benchmark failed: msgboard's handles or threads could not be counted")
    growth = (last[0] - first[0]) / 1048576.0
    figure = "soak, %d sends with a screenshot, window moved, a recipient refused: growth from send 10" % SOAK_SENDS
    row(figure + ", working set", "%+.2f MiB (%.1f to %.1f MiB)" % (growth, first[0] / 1048576.0,
                                                                     last[0] / 1048576.0), "", "", "<= 2 MiB",
        growth <= 2)
    row(figure + ", kernel handles", "%+d (%d to %d)" % (last[1] - first[1], first[1], last[1]), "", "", "0",
        last[1] - first[1] <= 0)
    row(figure + ", threads", "%+d (%d to %d)" % (last[2] - first[2], first[2], last[2]), "", "", "0",
        last[2] - first[2] <= 0)
    if first[3] or first[4]:  # Windows counts them; Wine reads 0
        row(figure + ", GDI and USER objects", "%+d, %+d" % (last[3] - first[3], last[4] - first[4]), "", "", "watch",
            None)


def windows_benches(wanted):
    run(["cmake", "--preset", "windows"])
    run(["cmake", "--build", "--preset", "windows", "--target", "effects_bench", "startup_bench", "minimal_window",
         "plain_form", "send_bench", "msgboard", "pwdseal", "sealpass", "winprobe"])
    os.environ.pop("DISPLAY", None)  # a private screen of the size wanted
    display = wine_gui.Display(SCREEN)
    folder = tempfile.mkdtemp(prefix="qp-bench-")
    server = None
    try:
        subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix"), wine_gui.wine_env()["WINEPREFIX"]], check=True)
        if "effects" in wanted:
            effects_bench()
        server = lay_out_board(folder)
        if "effects" in wanted:
            mask_picture(folder)
        if "startup" in wanted:
            startup_bench(folder)
        if "memory" in wanted:
            send_bench(folder)
        if "slow" in wanted:
            slow_link_benches(folder)
        if "soak" in wanted:
            soak_bench(folder)
    finally:
        if server:
            server.terminate()
            server.wait(10)
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


BENCHES = ["mail", "jpeg", "effects", "startup", "memory", "slow", "soak"]


def main():
    parser = argparse.ArgumentParser(description="Runs the benchmarks and prints one table.")
    parser.add_argument("--only", default=",".join(BENCHES),
                        help="a comma-separated choice of: " + ", ".join(BENCHES) + " (default: all)")
    wanted = set(parser.parse_args().only.split(","))
    if wanted - set(BENCHES):
        parser.error("unknown benchmark: " + ", ".join(sorted(wanted - set(BENCHES))))
    if "mail" in wanted:
        mail_bench()
    if "jpeg" in wanted:
        jpeg_bench()
    if wanted & set(BENCHES[2:]):
        windows_benches(wanted)
    print()
    print("| figure | ours | peer | ratio | goal | goal met |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
