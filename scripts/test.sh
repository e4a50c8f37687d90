#!/usr/bin/env bash
# Builds both targets and runs every test: native (portable modules, with
# sanitizers) and Windows (under Wine in Xvfb). Installs what it needs first.
#   scripts/test.sh                      everything
#   scripts/test.sh windows -R e2e_send  one target, with arguments for ctest
# The Windows tests run QP_TEST_LANES at a time (default 4), each on a lane of
# its own: an Xvfb display (white root window) and a Wine prefix with its
# Wine server, which no other test uses meanwhile (scripts/test-lane). The
# lanes' prefixes are copies of build/windows/wineprefix, made while the
# programs build. The Windows tests labelled "early" run no Windows program
# and need no build of this folder (the package built twice and compared):
# they start at once, beside the builds and the other tests, at a lower
# priority. At the end: the slowest tests, and "all: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1

only=""; ctest_args=()
if [ $# -gt 0 ]; then only=$1; shift; ctest_args=("$@"); fi
want() { [ -z "$only" ] || [ "$only" = "$1" ]; }

lanes=${QP_TEST_LANES:-4}
windows_build=$PWD/build/windows
work=$(mktemp -d /tmp/qp-test.XXXX)
xvfb_pids=(); prefixes=(); setup_pid=""; early_pid=""
cleanup() {
  [ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null && wait "$setup_pid" 2>/dev/null
  [ -n "$early_pid" ] && kill "$early_pid" 2>/dev/null && wait "$early_pid" 2>/dev/null
  for p in "${prefixes[@]}"; do WINEPREFIX=$p wineserver -k >/dev/null 2>&1; done
  for p in "${xvfb_pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# The lanes: a display each now, a prefix each (made in the background, while
# the programs build), then each prefix's Wine server and Wine's background
# processes, started here with no pipes of a test (they outlive every test).
start_displays() {
  local i num
  for ((i = 0; i < lanes; i++)); do
    mkfifo "$work/xvfb-$i"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -wr 3>"$work/xvfb-$i" >/dev/null 2>&1 &
    xvfb_pids+=($!)
    num=""
    read -r -t 20 num < "$work/xvfb-$i"
    [ -n "$num" ] || { echo "test: Xvfb did not start" >&2; return 1; }
    export "QP_LANE_${i}_DISPLAY=:$num" "QP_LANE_${i}_PREFIX=$windows_build/lanes/$i/wineprefix"
    prefixes+=("$windows_build/lanes/$i/wineprefix")
  done
}
make_prefixes() {
  local i
  for ((i = 0; i < lanes; i++)); do
    DISPLAY=$QP_LANE_0_DISPLAY scripts/wine-prefix "${prefixes[$i]}" "$windows_build/wineprefix" || return 1
  done
}
start_lanes() {
  local i display pids=()
  for ((i = 0; i < lanes; i++)); do
    display=QP_LANE_${i}_DISPLAY
    (
      export WINEPREFIX=${prefixes[$i]} DISPLAY=${!display} WINEDEBUG=-all LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
      wineserver -p && wine cmd.exe /c exit
    ) </dev/null >/dev/null 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}"
}
if want windows; then
  if ! start_displays; then exit 1; fi
  mkdir -p "$windows_build"
  make_prefixes >"$work/prefixes.log" 2>&1 &
  setup_pid=$!
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"lane": [' > "$work/lanes.json"
  for ((i = 0; i < lanes; i++)); do
    printf '%s{"id": "%d", "slots": 1}' "$([ $i = 0 ] || echo ', ')" "$i" >> "$work/lanes.json"
  done
  printf ']}]}\n' >> "$work/lanes.json"
fi

status=0
total_pass=0; total_fail=0
# "== what (m:ss after the start)"
heading() { printf '== %s (%d:%02d)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }
# Adds a ctest log's counts to the totals and its tests' seconds to the list.
tally() {
  local log=$1 preset=$2 line failed all
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    total_pass=$((total_pass + all - failed)); total_fail=$((total_fail + failed))
  fi
  # "  3/26 Test  #7: e2e_send_flow_test .....   Passed  123.45 sec" -> "123.45 windows e2e_send_flow_test"
  sed -nE "s/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec\$/\2 $preset \1/p" "$log" >> "$work/times"
}
if want windows; then
  heading "windows: configure; the early tests start"
  if cmake --preset windows >/dev/null; then
    ctest --preset windows -L '^early$' "${ctest_args[@]}" >"$work/ctest-early.log" 2>&1 &
    early_pid=$!
  else
    status=1
  fi
fi
run_preset() {
  local preset=$1 log=$work/ctest-$1.log parallel
  heading "$preset: configure and build"
  cmake --preset "$preset" >/dev/null || { status=1; return; }
  cmake --build --preset "$preset" || { status=1; return; }
  local lane_args=()
  parallel=$(nproc)
  if [ "$preset" = windows ]; then
    wait "$setup_pid"
    local made=$?
    setup_pid=""
    [ "$made" = 0 ] || { cat "$work/prefixes.log" >&2; echo "test: the lanes' Wine prefixes could not be made" >&2; status=1; return; }
    start_lanes
    python3 scripts/check-test-lanes.py "$windows_build" || { status=1; return; }
    parallel=$lanes
    lane_args=(--resource-spec-file "$work/lanes.json" -LE '^early$')
  fi
  heading "$preset: tests"
  ctest --preset "$preset" -j "$parallel" "${lane_args[@]}" "${ctest_args[@]}" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  tally "$log" "$preset"
}
want native && run_preset native
want windows && run_preset windows
if [ -n "$early_pid" ]; then
  wait "$early_pid" || status=1
  early_pid=""
  if ! grep -q 'No tests were found' "$work/ctest-early.log"; then
    heading "windows: the early tests"
    cat "$work/ctest-early.log"
    tally "$work/ctest-early.log" windows
  fi
fi
if [ -s "$work/times" ]; then
  echo
  echo "Slowest tests (seconds):"
  sort -rn "$work/times" | head -n 10 | awk '{ printf "%9.1f  %-8s %s\n", $1, $2, $3 }'
fi
echo
heading "end"
echo "all: $total_pass passed, $total_fail failed"
exit $status
