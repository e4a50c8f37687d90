#!/usr/bin/python3
"""Group robots on loopback, for the robot notice tests: WeCom, DingTalk,
Feishu, Lark and a plain JSON hook, over HTTPS, each answering as the real one
does and checking the body's JSON shape and the signature exactly.

  robot_test_server.py --cert C --key K --untrusted-cert C2 --untrusted-key K2
                       --port PORT --record DIR --ready FILE

Three loopback addresses of the form 127.113.X.Y, not in use by anyone else on
PORT, are chosen at start: the first serves C, the second C2 (a certificate no
one trusts); the third takes connections and never says a word (no TLS
handshake: a host whose connection never completes). FILE gets
"FIRST SECOND THIRD" once all listen.

The robots are told apart by the Host header and the path, as the real ones:
  qyapi.weixin.qq.com   /cgi-bin/webhook/send?key=TOKEN
  oapi.dingtalk.com     /robot/send?access_token=TOKEN[&timestamp=MS&sign=SIGN]
  open.feishu.cn        /open-apis/bot/v2/hook/TOKEN     (and open.larksuite.com)
  any other host        /TOKEN                            (the plain JSON hook)

TOKEN chooses what the robot does:
  ok...        takes the message
  signed...    takes it when signed with the secret "SEC" + TOKEN, the time
               within an hour of the server's
  skewed...    the same, but the server's clock is an hour and 100 s ahead of
               the real time (its Date header says so)
  keyword...   takes it only when the text holds "留言" (a robot set to that keyword)
  keyword-other...  wants the keyword "报修", which no notice holds
  ipblock...   refuses this IP address
  limit...     refuses: too many messages
  fail500...   HTTP 500
  silent...    reads the request and never answers
  html...      (WeCom) answers HTTP 200 with a gateway's HTML page, 300
               characters and more, that quotes the address's key
  echo...      (DingTalk) refuses: too many messages, in words that repeat
               the token in capitals and hold line breaks with a made-up
               record of the send log
  anything else: no such robot (an invalid key)
A body of the wrong shape is refused with the robot's "bad request" answer.

Every request is appended to DIR/TOKEN.jsonl as one JSON line: host, path,
query, the body as received (text), the server's time, the answer given.
Runs until killed.
"""
import argparse
import base64
import email.utils
import hashlib
import hmac
import json
import os
import random
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SKEW_SECONDS = 3700
WINDOW_SECONDS = 3600
WECOM_LIMIT = 2048
DING_MORE = ", more: [https://ding-doc.dingtalk.com/doc#/serverapi2/qf2nxq]"
record_lock = threading.Lock()


def secret_of(token):
    return "SEC" + token


def server_time(token):
    return time.time() + (SKEW_SECONDS if token.startswith("skewed") else 0)


def dingtalk_sign(secret, timestamp):
    digest = hmac.new(secret.encode(), ("%s\n%s" % (timestamp, secret)).encode(), hashlib.sha256).digest()
    return base64.b64encode(digest).decode()


def feishu_sign(secret, timestamp):
    digest = hmac.new(("%s\n%s" % (timestamp, secret)).encode(), b"", hashlib.sha256).digest()
    return base64.b64encode(digest).decode()


def text_shape(body, outer, inner_key, inner_field, extra=()):
    """The text of {"<outer>":"text","<inner_key>":{"<inner_field>":TEXT}} and
    nothing else (but the extra keys); None for any other shape."""
    if not isinstance(body, dict) or set(body) - {outer, inner_key, *extra} or body.get(outer) != "text":
        return None
    inner = body.get(inner_key)
    if not isinstance(inner, dict) or set(inner) != {inner_field} or not isinstance(inner[inner_field], str):
        return None
    return inner[inner_field]


class Robot:
    """What one kind of robot answers, given the token and the request."""

    def __init__(self, handler, token, query, body):
        self.h, self.token, self.query, self.body = handler, token, query, body
        self.now = server_time(token)

    def keyword_refused(self, text):
        if self.token.startswith("keyword-other"):
            return "报修" not in text
        return self.token.startswith("keyword") and "留言" not in text

    def signature_state(self, timestamp, sign, expected, scale):
        """None when signed right, else "time" or "sign"."""
        try:
            moment = int(timestamp) / scale
        except (TypeError, ValueError):
            return "sign"
        if sign != expected:
            return "sign"
        return "time" if abs(moment - self.now) > WINDOW_SECONDS else None


class WeCom(Robot):
    def answer(self):
        t = self.token
        if t.startswith("html"):
            return 200, (("<!DOCTYPE html>\r\n<html><head><title>网关错误 502</title></head>\r\n<body><h1>Bad Gateway</h1>"
                          "<p>upstream /cgi-bin/webhook/send?key=%s failed</p>" % t) + "<p>" + "说明" * 150 + "</p>"
                         "</body></html>").encode()
        if t.startswith("quote"):
            # A page that quotes what it was sent (a content filter's refusal page).
            text = text_shape(self.body, "msgtype", "text", "content") or ""
            return 200, ("<html><body><p>内容未通过审核：%s</p></body></html>" % text).encode()
        if not t.startswith(("ok", "keyword", "ipblock", "limit", "fail500", "silent")):
            return 200, {"errcode": 93000, "errmsg": "invalid webhook url, hint: [1700000000_77_abc], from ip: 127.0.0.1, more info at https://open.work.weixin.qq.com/devtool/query?e=93000"}
        if t.startswith("fail500"):
            return 500, None
        text = text_shape(self.body, "msgtype", "text", "content")
        if text is None:
            return 200, {"errcode": 40008, "errmsg": "invalid message type, hint: [1700000000_77_abc]"}
        if len(text.encode()) > WECOM_LIMIT:
            return 200, {"errcode": 40058, "errmsg": "content exceed max length %d, hint: [1700000000_77_abc]" % WECOM_LIMIT}
        if t.startswith("limit"):
            return 200, {"errcode": 45009, "errmsg": "api freq out of limit, hint: [1700000000_77_abc]"}
        if t.startswith("ipblock"):
            return 200, {"errcode": 60020, "errmsg": "not allow to access from your ip, hint: [1700000000_77_abc], from ip: 127.0.0.1"}
        return 200, {"errcode": 0, "errmsg": "ok"}


class DingTalk(Robot):
    def answer(self):
        t = self.token
        known = ("ok", "signed", "skewed", "keyword", "ipblock", "limit", "fail500", "silent")
        if t.startswith("echo"):
            return 200, {"errcode": 130101, "errmsg": "send too fast for ACCESS_TOKEN=%s\r\n"
                         "---- 2026-01-01 00:00:00  留言发送  电脑：FORGED  Quillpost 9.9 ----\r\n"
                         "  结果（客人看到的）：发送成功\x1b[0m" % t.upper()}
        if not t.startswith(known):
            return 200, {"errcode": 300001, "errmsg": "token is not exist"}
        if t.startswith("fail500"):
            return 500, None
        text = text_shape(self.body, "msgtype", "text", "content")
        if text is None:
            return 200, {"errcode": 40035, "errmsg": "缺少参数 json"}
        if t.startswith(("signed", "skewed")):
            ts, sign = self.query.get("timestamp"), self.query.get("sign")
            state = self.signature_state(ts, sign, dingtalk_sign(secret_of(t), ts or ""), 1000.0)
            if state == "time":
                return 200, {"errcode": 310000, "errmsg": "invalid timestamp" + DING_MORE}
            if state == "sign":
                return 200, {"errcode": 310000, "errmsg": "sign not match" + DING_MORE}
        if self.keyword_refused(text):
            return 200, {"errcode": 310000, "errmsg": "keywords not in content" + DING_MORE}
        if t.startswith("ipblock"):
            return 200, {"errcode": 310000, "errmsg": "ip 203.0.113.7 not in whitelist" + DING_MORE}
        if t.startswith("limit"):
            return 200, {"errcode": 130101, "errmsg": "send too fast, exceed 20 times per minute" + DING_MORE}
        return 200, {"errcode": 0, "errmsg": "ok"}


class Feishu(Robot):
    def answer(self):
        t = self.token
        known = ("ok", "signed", "skewed", "keyword", "ipblock", "limit", "fail500", "silent")
        if not t.startswith(known):
            return 200, {"code": 19001, "data": {}, "msg": "param invalid: incoming webhook access token invalid"}
        if t.startswith("fail500"):
            return 500, None
        signed = t.startswith(("signed", "skewed"))
        text = text_shape(self.body, "msg_type", "content", "text", ("timestamp", "sign"))
        if text is None:
            return 200, {"code": 9499, "data": {}, "msg": "Bad Request"}
        if signed:
            ts, sign = self.body.get("timestamp"), self.body.get("sign")
            ok_type = isinstance(ts, str) and isinstance(sign, str)
            state = self.signature_state(ts, sign, feishu_sign(secret_of(t), ts), 1.0) if ok_type else "sign"
            if state:
                return 200, {"code": 19021, "data": {},
                             "msg": "sign match fail or timestamp is not within one hour from current time"}
        if self.keyword_refused(text):
            return 200, {"code": 19024, "data": {}, "msg": "Key Words Not Found"}
        if t.startswith("ipblock"):
            return 200, {"code": 19022, "data": {}, "msg": "Ip Not Allowed"}
        if t.startswith("limit"):
            return 200, {"code": 11232, "data": {}, "msg": "frequency limited psm[lark.oapi.app_platform_runtime]appID[1]"}
        return 200, {"code": 0, "data": {}, "msg": "success"}


class PlainHook(Robot):
    FIELDS = {"seat", "cafe", "name", "contact", "type", "message", "time"}

    def answer(self):
        t = self.token
        if t.startswith("fail500"):
            return 500, None
        if not t.startswith(("ok", "silent")):
            return 404, {"error": "no such hook"}
        b = self.body
        if not isinstance(b, dict) or set(b) != self.FIELDS or not all(isinstance(v, str) for v in b.values()):
            return 400, {"error": "expected exactly the fields %s as texts" % sorted(self.FIELDS)}
        return 200, {"received": True}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "RobotTest/1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        host = (self.headers.get("Host") or "").split(":")[0].lower()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        try:
            text = raw.decode("utf-8")
            body = json.loads(text)
        except (UnicodeDecodeError, ValueError):
            text, body = raw.decode("utf-8", "replace"), None
        if host == "qyapi.weixin.qq.com" and url.path == "/cgi-bin/webhook/send":
            robot, token = WeCom, query.get("key", "")
        elif host == "oapi.dingtalk.com" and url.path == "/robot/send":
            robot, token = DingTalk, query.get("access_token", "")
        elif host in ("open.feishu.cn", "open.larksuite.com") and url.path.startswith("/open-apis/bot/v2/hook/"):
            robot, token = Feishu, url.path.rsplit("/", 1)[1]
        else:
            robot, token = PlainHook, url.path.strip("/")
        r = robot(self, token, query, body)
        status, answer = r.answer()
        self.record(token, {"host": host, "path": url.path, "query": query, "body": text,
                            "content_type": self.headers.get("Content-Type"), "server_time": int(r.now),
                            "status": status,
                            "answer": answer.decode() if isinstance(answer, bytes) else answer})
        if token.startswith("silent"):
            self.stall()
            return
        page = answer if isinstance(answer, bytes) else None if answer is not None else \
            b"<html><body>500 Internal Server Error</body></html>"
        data = page if page is not None else json.dumps(answer, ensure_ascii=False).encode()
        self.send_response_only(status)
        self.send_header("Date", email.utils.formatdate(r.now, usegmt=True))
        self.send_header("Content-Type", "text/html; charset=utf-8" if page is not None else "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def stall(self):
        """Sends nothing; waits until the client gives up (at most five minutes)."""
        self.connection.settimeout(1.0)
        deadline = time.time() + 300
        while time.time() < deadline:
            try:
                if not self.connection.recv(1):
                    break
            except socket.timeout:
                continue
            except OSError:
                break
        self.close_connection = True

    def record(self, token, entry):
        name = "".join(c if c.isalnum() or c in "-_." else "_" for c in token) or "_"
        with record_lock, open(os.path.join(self.server.record_dir, name + ".jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False  # an address someone else listens on must fail


def serve(port, cert, key, record):
    """Listens on a loopback address of its own; returns the address."""
    for _ in range(200):
        address = "127.113.%d.%d" % (random.randint(0, 255), random.randint(1, 254))
        try:
            server = Server((address, port), Handler)
        except OSError:
            continue
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        server.record_dir = record
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return address
    raise SystemExit("robot_test_server: no free loopback address for port %d" % port)


def mute(port):
    """Listens on a loopback address of its own and never accepts: the system
    completes the TCP handshake and the client's TLS hello goes unanswered."""
    for _ in range(200):
        address = "127.113.%d.%d" % (random.randint(0, 255), random.randint(1, 254))
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind((address, port))
        except OSError:
            s.close()
            continue
        s.listen(16)
        mute.sockets.append(s)
        return address
    raise SystemExit("robot_test_server: no free loopback address for port %d" % port)


mute.sockets = []


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--untrusted-cert", required=True)
    p.add_argument("--untrusted-key", required=True)
    p.add_argument("--port", type=int, default=443)
    p.add_argument("--record", required=True)
    p.add_argument("--ready", required=True)
    a = p.parse_args()
    os.makedirs(a.record, exist_ok=True)
    first = serve(a.port, a.cert, a.key, a.record)
    second = serve(a.port, a.untrusted_cert, a.untrusted_key, a.record)
    third = mute(a.port)
    with open(a.ready + ".tmp", "w") as f:
        f.write("%s %s %s\n" % (first, second, third))
    os.replace(a.ready + ".tmp", a.ready)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())
