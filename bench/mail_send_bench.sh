#!/usr/bin/env bash
# Builds the mail benchmark optimised and without sanitizers (build/bench),
# starts the local TLS mail server of the tests and runs the benchmark.
#
#   bench/mail_send_bench.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_SANITIZE=OFF -DQP_FUZZ=OFF >/dev/null
cmake --build "$build" --target mail_send_bench >/dev/null
work=$(mktemp -d /tmp/qp-bench.XXXX)
trap 'rm -rf "$work"' EXIT
"$root/tests/mail/run_with_mail_server.sh" "$root" "$work" "$build/bin/mail_send_bench" "${1:-15}"
