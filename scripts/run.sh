#!/usr/bin/env bash
# Builds msgboard.exe and pwdseal.exe and starts msgboard under Wine from a demo
# folder outside the source tree, against a local demo mail server. With a
# display you are the guest; without one (or with --headless) a scripted guest
# sends one message (see scripts/demo.py).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
exec /usr/bin/python3 scripts/demo.py "$@"
