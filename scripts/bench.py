#!/usr/bin/python3
"""Runs every benchmark and prints one table of figures, each measured against
a named peer in the same run.

  scripts/bench.sh            (installs what is needed, then runs this)
"""
import os
import json
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import wine_gui  # noqa: E402

rows = []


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
    rows.append(("send, 1 MiB attachment, local TLS server", "%.1f ms" % number(r"MailSession median ([\d.]+)", out),
                 "curl smtps:// %.1f ms" % number(r"curl\s+median ([\d.]+)", out),
                 "%.2f" % number(r"ratio MailSession/curl ([\d.]+)", out), "<= 1.00"))


def jpeg_bench():
    run(["cmake", "--preset", "bench"])
    run(["cmake", "--build", "--preset", "bench", "--target", "jpeg_convert"])
    out = run(["/usr/bin/python3", "bench/jpeg/jpeg_bench.py", "build/bench/bin/jpeg_convert", "15"])
    rows.append(("screenshot BMP 1920x1080 to JPEG q100 optimised", "%.1f ms" % number(r"ours ([\d.]+) ms", out),
                 "cjpeg %.1f ms" % number(r"cjpeg ([\d.]+) ms", out), "%.3f" % number(r"ratio ([\d.]+)", out),
                 "<= 1.05"))


def windows_benches():
    run(["cmake", "--preset", "windows"])
    run(["cmake", "--build", "--preset", "windows", "--target", "effects_bench", "startup_bench", "minimal_window",
         "msgboard"])
    display = wine_gui.Display()
    try:
        subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix"), wine_gui.wine_env()["WINEPREFIX"]], check=True)
        bin_dir = os.path.join(ROOT, "build", "windows", "bin")
        code, out, err = wine_gui.run(os.path.join(bin_dir, "effects_bench.exe"), timeout=600)
        out = out.decode(errors="replace")
        print(out, file=sys.stderr)
        floor = number(r"floor: PrintWindow \+ BitBlt\s+([\d.]+)", out)
        mask = number(r"busy mask shown\s+([\d.]+)", out)
        shadow = number(r"shadow redraw on a move \(difference\)\s+([\d.]+)", out)
        rows.append(("busy mask shown, 414x400", "%.1f ms" % mask, "PrintWindow+BitBlt %.3f ms" % floor,
                     "%.0f" % (mask / floor), "<= 20 ms"))
        rows.append(("shadow redraw on a move", "%.2f ms" % shadow, "PrintWindow+BitBlt %.3f ms" % floor,
                     "%.0f" % (shadow / floor), "<= 2 ms"))

        folder = tempfile.mkdtemp(prefix="qp-bench-")
        try:
            for name in ("msgboard.exe", "minimal_window.exe"):
                shutil.copy2(os.path.join(bin_dir, name), folder)
            code, out, err = wine_gui.run(os.path.join(bin_dir, "startup_bench.exe"),
                                          wine_gui.windows_path(os.path.join(folder, "msgboard.exe")),
                                          wine_gui.windows_path(os.path.join(folder, "minimal_window.exe")), "15",
                                          timeout=600)
            out = out.decode(errors="replace")
            print(out, file=sys.stderr)
            rows.append(("msgboard start to visible window (Wine)", "%.1f ms" % number(r"A ([\d.]+) ms", out),
                         "minimal window %.1f ms" % number(r"B ([\d.]+) ms", out),
                         "%.2f" % number(r"ratio A/B ([\d.]+)", out), "<= 1.25"))
            rows.append(("msgboard idle peak working set", "%.1f MiB" % number(r"A ([\d.]+) MiB", out),
                         "minimal window %.1f MiB" % number(r"B ([\d.]+) MiB", out), "", ""))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    finally:
        display.close()


def send_memory_bench():
    """msgboard's memory while idle and its peak during a send with a screenshot (the headless demo)."""
    out = run(["/usr/bin/python3", "scripts/demo.py", "--headless", "--json"], env=dict(os.environ, DISPLAY=""))
    figures = json.loads([line for line in out.splitlines() if line.startswith("{")][-1])
    rows.append(("msgboard peak working set during a send with a 1280x1024 screenshot",
                 "%.1f MiB" % (figures["peak_working_set"] / 1048576.0),
                 "idle %.1f MiB" % (figures["idle_working_set"] / 1048576.0),
                 "%.2f" % (figures["peak_working_set"] / figures["idle_working_set"]), ""))


def main():
    mail_bench()
    jpeg_bench()
    windows_benches()
    send_memory_bench()
    print()
    print("| figure | ours | peer | ratio | goal |")
    print("|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
