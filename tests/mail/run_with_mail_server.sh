#!/usr/bin/env bash
# Runs a command while a local implicit-TLS SMTP server (tests/servers) listens
# on 127.0.0.1; the command gets QP_MAIL_SERVER_PORT, QP_MAIL_CA_FILE and
# QP_MAIL_DIR (Unix paths). The server is stopped afterwards.
#
#   run_with_mail_server.sh SOURCE_DIR WORK_DIR command [args...]
set -u
src=${1:?usage: run_with_mail_server.sh SOURCE_DIR WORK_DIR command...}
work=${2:?}
shift 2
mkdir -p "$work"
rm -rf "$work/mail" "$work/port"
bash "$src/tests/servers/make_test_ca.sh" "$work/certs" || exit 125
/usr/bin/python3 "$src/tests/servers/smtp_test_server.py" --cert "$work/certs/server.pem" \
  --key "$work/certs/server.key" --maildir "$work/mail" --port-file "$work/port" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "run_with_mail_server: the server did not start" >&2; exit 125; }
export QP_MAIL_SERVER_PORT=$(cat "$work/port") QP_MAIL_CA_FILE=$work/certs/ca.pem QP_MAIL_DIR=$work/mail
"$@"
