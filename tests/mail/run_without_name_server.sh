#!/usr/bin/env bash
# Runs a command in network and mount namespaces of its own where the name
# server (127.0.0.1, port 53) never answers: /etc/resolv.conf points there and
# a UDP socket bound to that port swallows every question.
#
#   run_without_name_server.sh WORK_DIR command [args...]
set -u
work=${1:?usage: run_without_name_server.sh WORK_DIR command...}
shift
mkdir -p "$work"
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:3\n' > "$work/resolv.conf"
exec /usr/bin/unshare -m -n /bin/bash -c '
  mount --bind "$0/resolv.conf" /etc/resolv.conf || exit 125
  /usr/bin/python3 - <<PY || exit 125
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
flags = struct.unpack("16sH", fcntl.ioctl(s, 0x8913, struct.pack("16sH", b"lo", 0)))[1]  # SIOCGIFFLAGS
fcntl.ioctl(s, 0x8914, struct.pack("16sH", b"lo", flags | 1))  # SIOCSIFFLAGS, IFF_UP
PY
  /usr/bin/python3 -c "
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((\"127.0.0.1\", 53))
time.sleep(600)" &
  hole=$!
  trap "kill $hole 2>/dev/null" EXIT
  sleep 0.3
  "$@"' "$work" "$@"
