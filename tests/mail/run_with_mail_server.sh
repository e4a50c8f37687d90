#!/usr/bin/env bash
# Runs a command while local SMTP servers (tests/servers) listen on 127.0.0.1;
# the servers are stopped afterwards. The command gets (Unix paths):
#   QP_MAIL_SERVER_PORT     implicit TLS, certificate of the test CA for localhost (aiosmtpd)
#   QP_MAIL_STARTTLS_PORT   plain greeting and STARTTLS, the same certificate (aiosmtpd)
#   QP_MAIL_WRONGHOST_PORT  implicit TLS, a certificate of the test CA for another name (aiosmtpd)
#   QP_MAIL_FAULT_PORT      implicit TLS, the scripted server; its log in QP_MAIL_FAULT_LOG
#   QP_MAIL_STALL_PORT      the scripted server, silent after the password line; its log in QP_MAIL_STALL_LOG
#   QP_MAIL_FETCHING_PORT   implicit TLS, a certificate whose issuer is to be fetched from a port that never
#                           answers (make_aia_chain.sh; its files in QP_MAIL_FETCHING_CERTS)
#   QP_MAIL_CA_FILE         the test CA; QP_MAIL_CERTS the folder of every test certificate
#   QP_MAIL_DIR             where the first server stores the messages it accepts
#
#   run_with_mail_server.sh SOURCE_DIR WORK_DIR command [args...]
set -u
src=${1:?usage: run_with_mail_server.sh SOURCE_DIR WORK_DIR command...}
work=${2:?}
shift 2
mkdir -p "$work"
rm -rf "$work"/mail* "$work"/*.port "$work/port" "$work/fault.log" "$work/stall.log" "$work/fetching"
bash "$src/tests/servers/make_test_ca.sh" "$work/certs" || exit 125
certs=$work/certs

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null' EXIT
start() {  # name, server arguments...
  local name=$1
  shift
  "$@" --port-file "$work/$name.port" &
  pids+=($!)
}
aiosmtpd() {  # name, mode, certificate
  start "$1" /usr/bin/python3 "$src/tests/servers/smtp_test_server.py" --cert "$certs/$3.pem" \
    --key "$certs/$3.key" --maildir "$work/mail-$1" --mode "$2"
}
aiosmtpd main implicit server
aiosmtpd starttls starttls server
aiosmtpd wronghost implicit wronghost
start fault /usr/bin/python3 "$src/tests/servers/smtp_fault_server.py" --cert "$certs/server.pem" \
  --key "$certs/server.key" --log "$work/fault.log"
start stall /usr/bin/python3 "$src/tests/servers/smtp_fault_server.py" --cert "$certs/server.pem" \
  --key "$certs/server.key" --log "$work/stall.log" --fault pass:stall
# A port that takes connections and never says a word, for the fetching chain.
start silent /usr/bin/python3 "$src/tests/servers/smtp_fault_server.py" --cert "$certs/server.pem" \
  --key "$certs/server.key" --mode starttls --fault greeting:stall
wait_for() {
  for _ in $(seq 100); do [ -s "$work/$1.port" ] && break; sleep 0.1; done
  [ -s "$work/$1.port" ] || { echo "run_with_mail_server: the $1 server did not start" >&2; exit 125; }
}
wait_for silent
bash "$src/tests/servers/make_aia_chain.sh" "$work/fetching" "$(cat "$work/silent.port")" || exit 125
start fetching /usr/bin/python3 "$src/tests/servers/smtp_fault_server.py" --cert "$work/fetching/server.pem" \
  --key "$work/fetching/server.key"
for name in main starttls wronghost fault stall fetching; do wait_for "$name"; done
export QP_MAIL_SERVER_PORT=$(cat "$work/main.port") QP_MAIL_STARTTLS_PORT=$(cat "$work/starttls.port") \
  QP_MAIL_WRONGHOST_PORT=$(cat "$work/wronghost.port") QP_MAIL_FAULT_PORT=$(cat "$work/fault.port") \
  QP_MAIL_FAULT_LOG=$work/fault.log QP_MAIL_STALL_PORT=$(cat "$work/stall.port") QP_MAIL_STALL_LOG=$work/stall.log \
  QP_MAIL_FETCHING_PORT=$(cat "$work/fetching.port") QP_MAIL_FETCHING_CERTS=$work/fetching \
  QP_MAIL_CA_FILE=$certs/ca.pem QP_MAIL_CERTS=$certs QP_MAIL_DIR=$work/mail-main
"$@"
