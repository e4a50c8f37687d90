#!/usr/bin/env bash
# Runs every benchmark and prints one table (see scripts/bench.py).
set -e
cd "$(dirname "$0")/.."
bash scripts/deps.sh
exec /usr/bin/python3 scripts/bench.py "$@"
