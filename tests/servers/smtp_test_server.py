#!/usr/bin/python3
"""A real SMTP server for the mail tests, the demo and the benchmark (aiosmtpd).

  smtp_test_server.py --cert server.pem --key server.key --maildir DIR --port-file FILE
                      [--host 127.0.0.1] [--port 0] [--mode implicit|starttls]
                      [--user U --password P] [--pipelining] [--refuse ADDRESS ...]

implicit: TLS from the first byte; starttls: plain greeting, STARTTLS required
before AUTH. AUTH LOGIN and PLAIN with the one account. Each accepted message
is written to DIR as NNNN.eml (the bytes as received, CR LF line ends) with
NNNN.env beside it (MAIL FROM and RCPT TO, one a line). The port actually
bound is written to FILE (atomically) once the server listens. Runs until
killed (SIGTERM or SIGINT). --pipelining offers PIPELINING in the EHLO reply
(aiosmtpd answers pipelined commands in order either way); --refuse answers
RCPT TO for those addresses with 550.
"""
import argparse
import asyncio
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Server(SMTP):
    # Mechanism names are case-insensitive for most servers; aiosmtpd compares
    # them as written, which would refuse the client's "Auth login".
    async def smtp_AUTH(self, arg):
        if arg:
            words = arg.split(" ", 1)
            arg = " ".join([words[0].upper()] + words[1:])
        return await super().smtp_AUTH(arg)


class Store:
    def __init__(self, folder, refused=()):
        self.folder = folder
        self.count = 0
        self.refused = {a.lower() for a in refused}

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n")
            for r in envelope.rcpt_tos:
                f.write(r + "\n")
        os.replace(base + ".eml.tmp", base + ".eml")
        return "250 2.0.0 Message accepted for delivery"


class PipeliningStore(Store):
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses[:-1] + ["250-PIPELINING"] + responses[-1:]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--maildir", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--mode", choices=["implicit", "starttls"], default="implicit")
    p.add_argument("--user", default="guest@test.example")
    p.add_argument("--password", default="secret")
    p.add_argument("--password-encoding", default="utf-8",
                   help="the bytes the password is expected as (gbk: as a password file of GBK bytes logs in)")
    p.add_argument("--pipelining", action="store_true")
    p.add_argument("--refuse", nargs="*", default=[], metavar="ADDRESS")
    a = p.parse_args()
    warnings.filterwarnings("ignore")
    logging.disable(logging.CRITICAL)
    os.makedirs(a.maildir, exist_ok=True)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    user, password = a.user.encode(), a.password.encode(a.password_encoding)

    def authenticator(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and data.login == user and data.password == password
        return AuthResult(success=ok, handled=False)

    store = (PipeliningStore if a.pipelining else Store)(a.maildir, a.refuse)
    implicit = a.mode == "implicit"

    def factory():
        return Server(store, hostname="mail.test.example", authenticator=authenticator,
                    auth_required=True,
                    # With implicit TLS the whole session is protected already.
                    auth_require_tls=not implicit,
                    tls_context=None if implicit else context,
                    require_starttls=not implicit,
                    data_size_limit=64 * 1024 * 1024)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(factory, host=a.host, port=a.port, ssl=context if implicit else None))
    port = server.sockets[0].getsockname()[1]
    with open(a.port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.replace(a.port_file + ".tmp", a.port_file)

    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, loop.stop)
    loop.run_forever()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
