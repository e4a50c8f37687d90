#!/usr/bin/env bash
# Runs a command where the robots' real host names lead to a local HTTPS
# server (tests/servers/robot_test_server.py) with certificates of a test CA:
# in a mount namespace of its own with a private hosts file bound over
# /etc/hosts, so that nothing outside the command sees the names changed.
# The server listens on port 443 of two loopback addresses 127.113.X.Y that
# no one else uses (the network namespace stays the machine's: under Wine the
# sockets are made by the wineserver, which runs outside). Needs root.
#   FIRST:443   qyapi.weixin.qq.com oapi.dingtalk.com open.feishu.cn
#               open.larksuite.com hooks.example.test (the test CA's
#               certificate for these names) and wrongname.example.test
#               (served the same certificate, which does not name it)
#   SECOND:443  untrusted.example.test (a self-signed certificate)
#   THIRD:443   mute.example.test (takes the connection, never answers)
# The command gets QP_ROBOT_CA_FILE (the test CA) and QP_ROBOT_RECORD (the
# folder where the server records each request, TOKEN.jsonl).
#
#   run_with_robot_server.sh SOURCE_DIR WORK_DIR command [args...]
set -u
src=${1:?usage: run_with_robot_server.sh SOURCE_DIR WORK_DIR command...}
work=${2:?}
shift 2
mkdir -p "$work"
rm -rf "$work/record" "$work/ready" "$work/hosts"
bash "$src/tests/servers/make_test_ca.sh" "$work/certs" || exit 125
certs=$work/certs
if [ ! -f "$certs/robots.pem" ]; then
  (
    set -e
    cd "$certs"
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out robots.key
    openssl req -new -key robots.key -subj "/CN=robots" -out robots.csr
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
      "DNS:qyapi.weixin.qq.com,DNS:oapi.dingtalk.com,DNS:open.feishu.cn,DNS:open.larksuite.com,DNS:hooks.example.test" > robots.ext
    openssl x509 -req -in robots.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 -sha256 \
      -extfile robots.ext -out robots.pem
    openssl req -x509 -new -newkey EC -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout untrusted.key -sha256 \
      -days 825 -subj "/CN=untrusted.example.test" -addext subjectAltName=DNS:untrusted.example.test -out untrusted.pem
  ) >"$work/robot-certs.log" 2>&1 || { echo "run_with_robot_server: the certificates could not be made (see $work/robot-certs.log)" >&2; exit 125; }
fi

/usr/bin/python3 "$src/tests/servers/robot_test_server.py" --cert "$certs/robots.pem" --key "$certs/robots.key" \
  --untrusted-cert "$certs/untrusted.pem" --untrusted-key "$certs/untrusted.key" --port 443 \
  --record "$work/record" --ready "$work/ready" 2>"$work/server.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$work/ready" ] && break; kill -0 $server 2>/dev/null || break; sleep 0.1; done
[ -s "$work/ready" ] || { echo "run_with_robot_server: the robot server did not start" >&2; cat "$work/server.log" >&2; exit 125; }
read -r first second third < "$work/ready"
cat > "$work/hosts" <<HOSTS
127.0.0.1 localhost
::1 localhost
$first qyapi.weixin.qq.com oapi.dingtalk.com open.feishu.cn open.larksuite.com hooks.example.test wrongname.example.test
$second untrusted.example.test
$third mute.example.test
HOSTS

export QP_ROBOT_CA_FILE=$certs/ca.pem QP_ROBOT_RECORD=$work/record
/usr/bin/unshare -m /bin/bash -c 'mount --bind "$0" /etc/hosts || exit 125; "$@"' "$work/hosts" "$@"
