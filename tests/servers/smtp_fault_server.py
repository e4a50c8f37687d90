#!/usr/bin/python3
"""A scripted SMTP server that misbehaves on purpose, for the mail transport tests.

  smtp_fault_server.py --cert C --key K --port-file FILE [--log FILE] [--host ADDRESS] [--port PORT]
                       [--mode implicit|starttls] [--style STYLE] [--auth MECHS]
                       [--delay SECONDS] [--greeting-delay SECONDS] [--refuse ADDRESS ...]
                       [--pipelining] [--data-without-recipients] [--fault STEP:ACTION ...]

STEP   greeting, ehlo, starttls, auth, user, pass, mail, rcpt, data, end, rset
ACTION close            close the connection instead of replying
       stall            send nothing more; wait until the client goes away
       reply:TEXT       answer TEXT (with CR LF added) instead of the normal reply;
                        a written \\r\\n in TEXT stands for a line end
STYLE  normal           each reply in one write
       bytewise         every reply one byte per write (one TLS record per byte)
       lines            a multi-line greeting; multi-line replies one line per write, 50 ms apart
       long             an EHLO reply of 3000 bytes in one write
MECHS  the AUTH mechanisms offered, e.g. "LOGIN PLAIN" (default) or "PLAIN"
--delay   every reply, the greeting included, comes that many seconds late
--greeting-delay  the greeting alone comes that many seconds late (after --delay)
--refuse  RCPT TO for that address is answered "550 5.1.1 no such user"
--pipelining  PIPELINING is offered (RFC 2920); the replies to commands that
          came together go out together, in one write (or, with bytewise, byte
          by byte), and the log notes "pipelined N" when N command lines came in
          one read
DATA when no recipient of the transaction was accepted is answered "554 5.5.1
no valid recipients"; with --data-without-recipients it is answered 354, and
the end of the (empty) data then gets that 554

Connections are served one at a time, in the order they came, so the log reads
connection by connection. FILE gets the bound port once the server listens;
the log gets one line per event: "accepted", each command line received (for
AUTH data the base64 text), "spoke first" when a plain-text connection has
received bytes before its greeting went out (a client that does not wait for
the server), "tls hello" when a plain-text connection receives a TLS
handshake instead of a command (the connection is then closed),
"message N bytes", and "gone" when the connection has ended. Runs until killed.
"""
import argparse
import os
import socket
import ssl
import sys
import threading
import time

USER, PASSWORD = b"guest@test.example", b"secret"


class Conn:
    def __init__(self, args, raw, log):
        self.a, self.sock, self.log = args, raw, log
        self.buf = b""
        self.faults = dict(f.split(":", 1) for f in args.fault)
        self.held = b""       # replies kept for the rest of a pipelined group
        self.accepted = 0     # recipients accepted in this transaction
        self.sent = None      # the last reply of a step

    def send(self, data):
        if self.a.pipelining:
            # More commands of the group are here: their replies go together.
            if b"\r\n" in self.buf:
                self.held += data
                return
            data, self.held = self.held + data, b""
        if self.a.style == "bytewise":
            for i in range(len(data)):
                self.sock.sendall(data[i:i + 1])
        elif self.a.style == "lines" and data.count(b"\r\n") > 1:
            for line in data.split(b"\r\n")[:-1]:
                self.sock.sendall(line + b"\r\n")
                time.sleep(0.05)
        else:
            self.sock.sendall(data)

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
            if self.a.pipelining and chunk.count(b"\r\n") > 1:
                self.log("pipelined %d" % chunk.count(b"\r\n"))
            if self.buf[:1] == b"\x16" and not isinstance(self.sock, ssl.SSLSocket):
                self.log("tls hello")
                raise EOFError
        line, self.buf = self.buf.split(b"\r\n", 1)
        self.log(line.decode("latin-1"))
        return line

    def early(self):
        """True when the client has sent something the server has not asked for yet."""
        self.sock.setblocking(False)
        try:
            return bool(self.sock.recv(1, socket.MSG_PEEK))
        except (BlockingIOError, InterruptedError):
            return False
        finally:
            self.sock.setblocking(True)

    def stall(self):
        try:
            while self.sock.recv(65536):
                pass
        except OSError:
            pass

    def reply(self, step, normal):
        """Sends the reply of a step; False when the fault ends the dialogue."""
        action = self.faults.get(step)
        if action == "close":
            return False
        if action == "stall":
            self.stall()
            return False
        text = action[6:].replace("\\r\\n", "\r\n").encode("latin-1") + b"\r\n" if action and action.startswith("reply:") else normal
        if self.a.delay:
            time.sleep(self.a.delay)
        if step == "greeting" and not isinstance(self.sock, ssl.SSLSocket) and self.early():
            self.log("spoke first")
        self.sent = text
        self.send(text)
        return True

    def ehlo_reply(self):
        lines = [b"fault.test", b"8BITMIME"]
        if self.a.mode == "starttls" and not isinstance(self.sock, ssl.SSLSocket):
            lines.append(b"STARTTLS")
        if self.a.auth:
            lines.append(b"AUTH " + self.a.auth.encode())
        if self.a.pipelining:
            lines.insert(1, b"PIPELINING")
        if self.a.style == "long":
            while sum(len(l) + 6 for l in lines) < 3000 - 80:
                lines.insert(1, b"X-PADDING-%02d " % len(lines) + b"x" * 56)
            lines.insert(1, b"X-PAD " + b"y" * (3000 - 6 - sum(len(l) + 6 for l in lines) - 6))
        text = b"".join(b"250-" + l + b"\r\n" for l in lines[:-1]) + b"250 " + lines[-1] + b"\r\n"
        return text

    def tls(self, context):
        self.sock = context.wrap_socket(self.sock, server_side=True)

    def run(self, context):
        if self.a.mode == "implicit":
            self.tls(context)
        greeting = b"220 fault.test ESMTP ready\r\n"
        if self.a.style == "lines":
            greeting = b"220-fault.test ESMTP\r\n220-a greeting in\r\n220 three writes\r\n"
        if self.a.greeting_delay:
            time.sleep(self.a.greeting_delay)
        if not self.reply("greeting", greeting):
            return
        while True:
            line = self.line()
            verb = line.split(b" ", 1)[0].upper()
            if verb in (b"EHLO", b"HELO"):
                if not self.reply("ehlo", self.ehlo_reply()):
                    return
            elif verb == b"STARTTLS":
                if not self.reply("starttls", b"220 go ahead\r\n"):
                    return
                self.tls(context)
            elif verb == b"AUTH":
                words = line.split(b" ")
                mech = words[1].upper() if len(words) > 1 else b""
                if mech == b"PLAIN":
                    import base64
                    ok = base64.b64decode(words[2]) == b"\0" + USER + b"\0" + PASSWORD if len(words) > 2 else False
                    if not self.reply("pass", b"235 ok\r\n" if ok else b"535 5.7.8 bad credentials\r\n"):
                        return
                    continue
                if not self.reply("auth", b"334 VXNlcm5hbWU6\r\n"):
                    return
                self.line()
                if not self.reply("user", b"334 UGFzc3dvcmQ6\r\n"):
                    return
                self.line()
                if not self.reply("pass", b"235 2.7.0 Authentication successful\r\n"):
                    return
            elif verb == b"MAIL":
                self.accepted = 0
                if not self.reply("mail", b"250 2.1.0 Sender ok\r\n"):
                    return
            elif verb == b"RCPT":
                address = line[line.find(b"<") + 1:line.rfind(b">")].decode("latin-1")
                if address in self.a.refuse:
                    self.send(b"550 5.1.1 no such user\r\n")
                elif not self.reply("rcpt", b"250 2.1.5 Recipient ok\r\n"):
                    return
                elif self.sent.startswith(b"2"):
                    self.accepted += 1
            elif verb == b"DATA":
                if not self.accepted and not self.a.data_without_recipients and "data" not in self.faults:
                    self.send(b"554 5.5.1 no valid recipients\r\n")
                    continue
                if not self.reply("data", b"354 End data with <CR><LF>.<CR><LF>\r\n"):
                    return
                size = 0
                while True:
                    l = self.line_quiet()
                    if l == b".":
                        break
                    size += len(l) + 2
                self.log("message %d bytes" % size)
                if not self.accepted:
                    self.send(b"554 5.5.1 no valid recipients\r\n")
                    continue
                if not self.reply("end", b"250 2.0.0 queued as 1\r\n"):
                    return
            elif verb == b"RSET":
                self.accepted = 0
                if not self.reply("rset", b"250 2.0.0 Reset state\r\n"):
                    return
            elif verb == b"QUIT":
                self.send(b"221 bye\r\n")
                return
            else:
                self.send(b"500 unknown command\r\n")

    def line_quiet(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--log")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--mode", choices=["implicit", "starttls"], default="implicit")
    p.add_argument("--style", choices=["normal", "bytewise", "lines", "long"], default="normal")
    p.add_argument("--auth", default="LOGIN PLAIN")
    p.add_argument("--delay", type=float, default=0)
    p.add_argument("--greeting-delay", type=float, default=0)
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--fault", action="append", default=[])
    p.add_argument("--pipelining", action="store_true")
    p.add_argument("--data-without-recipients", action="store_true")
    a = p.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    lock = threading.Lock()

    def log(text):
        if a.log:
            with lock, open(a.log, "a") as f:
                f.write(text + "\n")

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((a.host, a.port))
    listener.listen(8)
    with open(a.port_file + ".tmp", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(a.port_file + ".tmp", a.port_file)

    def serve(raw):
        log("accepted")
        c = Conn(a, raw, log)
        try:
            c.run(context)
        except (EOFError, OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                c.sock.close()
            except OSError:
                pass
            log("gone")

    while True:
        raw, _ = listener.accept()
        serve(raw)


if __name__ == "__main__":
    sys.exit(main())
