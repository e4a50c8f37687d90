#!/usr/bin/env bash
# Builds msgboard.exe and pwdseal.exe and starts msgboard under Wine from a demo
# folder outside the source tree. With a display the window shows there; without
# one (or with --headless) it runs in Xvfb and a screenshot is saved.
set -uo pipefail
cd "$(dirname "$0")/.."
src=$PWD
headless=0
for a in "$@"; do [ "$a" = --headless ] && headless=1; done
[ -z "${DISPLAY:-}" ] && headless=1

bash scripts/deps.sh || exit 1
cmake --preset windows >/dev/null || exit 1
cmake --build --preset windows --target msgboard || exit 1

demo=${QUILLPOST_DEMO:-${XDG_CACHE_HOME:-$HOME/.cache}/quillpost-demo}
mkdir -p "$demo/inc"
cp build/windows/bin/msgboard.exe build/windows/bin/libssl-3.dll build/windows/bin/libcrypto-3.dll "$demo/"
export WINEPREFIX=$demo/wineprefix

if [ $headless = 1 ]; then
  fifo=$(mktemp -u /tmp/qp-xvfb.XXXX); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 20 num < "$fifo"; rm -f "$fifo"
  export DISPLAY=:$num
  trap 'wineserver -k >/dev/null 2>&1; kill $xvfb 2>/dev/null' EXIT
  scripts/wine-prefix "$WINEPREFIX"
  LC_ALL=zh_CN.UTF-8 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  QP_TEST_TIMEOUT=3600 scripts/wine-run "$demo/msgboard.exe" &
  for _ in $(seq 1 100); do
    xdotool search --class msgboard.exe >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 1
  shot=$demo/msgboard-window.png
  import -window root "$shot"
  echo "msgboard is running headless; screenshot: $shot"
else
  scripts/wine-prefix "$WINEPREFIX"
  # On a real desktop the window manager places and activates the windows.
  LC_ALL=zh_CN.UTF-8 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d Y /f >/dev/null 2>&1
  QP_TEST_TIMEOUT=86400 exec scripts/wine-run "$demo/msgboard.exe"
fi
