#!/usr/bin/env bash
# Builds both targets and runs every test: native (portable modules, with
# sanitizers) and Windows (under Wine in Xvfb). Installs what it needs first.
#   scripts/test.sh                      everything
#   scripts/test.sh windows -R e2e_send  one target, with arguments for ctest
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1

# The tests get a display of their own (never the user's desktop): one Xvfb with
# a white root window, and one Wine server for the whole run, which keeps each
# Wine start short.
fifo=$(mktemp -u /tmp/qp-xvfb.XXXX); mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -wr 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 num < "$fifo"; rm -f "$fifo"
[ -n "${num:-}" ] || { echo "test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$num
export WINEPREFIX=$PWD/build/windows/wineprefix
cleanup() {
  WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

only=""; ctest_args=()
if [ $# -gt 0 ]; then only=$1; shift; ctest_args=("$@"); fi

jobs=$(nproc)
status=0
total_pass=0; total_fail=0
run_preset() {
  local preset=$1 log
  log=$(mktemp /tmp/qp-ctest-$preset.XXXX)
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null || { status=1; return; }
  cmake --build --preset "$preset" || { status=1; return; }
  if [ "$preset" = windows ]; then
    scripts/wine-prefix "$WINEPREFIX" || { status=1; return; }
    WINEDEBUG=-all wineserver -p >/dev/null 2>&1
  fi
  echo "== $preset: tests"
  # The Windows tests share one display, where windows, focus and typed keys
  # belong to whoever has them: they run one at a time.
  local parallel=$jobs
  [ "$preset" = windows ] && parallel=1
  ctest --preset "$preset" -j "$parallel" "${ctest_args[@]}" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1)
  if [ -n "$line" ]; then
    local failed all
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    total_pass=$((total_pass + all - failed)); total_fail=$((total_fail + failed))
  fi
  rm -f "$log"
}
[ -z "$only" ] || [ "$only" = native ] && run_preset native
[ -z "$only" ] || [ "$only" = windows ] && run_preset windows
echo
echo "all: $total_pass passed, $total_fail failed"
exit $status
