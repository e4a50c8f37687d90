#!/usr/bin/python3
"""A small authoritative DNS server for the tests (dnspython), on UDP and TCP.

  dns_test_server.py --host 127.x.y.z [--port 53] --ready-file FILE
                     [--mx DOMAIN=PREF:HOST[,PREF:HOST...]] [--a NAME=ADDRESS] [--silent DOMAIN]

Answers MX questions for the --mx domains, A questions for the --a names,
stays silent for the --silent domains (a name server that does not answer),
and says NXDOMAIN for everything else. Each question is appended to
FILE.log as "TYPE NAME". FILE is written once the server listens. Runs until
killed (SIGTERM or SIGINT).
"""
import argparse
import os
import signal
import socket
import sys
import threading

import dns.flags
import dns.message
import dns.name
import dns.rcode
import dns.rdatatype
import dns.rrset


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--port", type=int, default=53)
    p.add_argument("--ready-file", required=True)
    p.add_argument("--mx", action="append", default=[])
    p.add_argument("--a", action="append", default=[])
    p.add_argument("--silent", action="append", default=[])
    a = p.parse_args()

    mx, addresses = {}, {}
    for item in a.mx:
        domain, _, records = item.partition("=")
        mx[dns.name.from_text(domain)] = [r.split(":", 1) for r in records.split(",") if r]
    for item in a.a:
        name, _, address = item.partition("=")
        addresses[dns.name.from_text(name)] = address
    silent = {dns.name.from_text(d) for d in a.silent}
    log = open(a.ready_file + ".log", "a", buffering=1)
    lock = threading.Lock()

    def answer(wire):
        query = dns.message.from_wire(wire)
        question = query.question[0]
        with lock:
            log.write("%s %s\n" % (dns.rdatatype.to_text(question.rdtype), question.name.to_text(omit_final_dot=True)))
        if question.name in silent:
            return None
        reply = dns.message.make_response(query)
        reply.flags |= dns.flags.AA
        if question.rdtype == dns.rdatatype.MX and question.name in mx:
            texts = ["%s %s." % (pref, host) for pref, host in mx[question.name]]
            reply.answer.append(dns.rrset.from_text_list(question.name, 300, "IN", "MX", texts))
        elif question.rdtype == dns.rdatatype.A and question.name in addresses:
            reply.answer.append(dns.rrset.from_text(question.name, 300, "IN", "A", addresses[question.name]))
        elif question.name in mx or question.name in addresses:
            pass  # the name exists, without records of that type
        else:
            reply.set_rcode(dns.rcode.NXDOMAIN)
        return reply.to_wire()

    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((a.host, a.port))
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind((a.host, a.port))
    tcp.listen(8)

    def serve_udp():
        while True:
            wire, peer = udp.recvfrom(4096)
            try:
                reply = answer(wire)
            except Exception:  # noqa: BLE001  a malformed question gets no answer
                continue
            if reply:
                udp.sendto(reply, peer)

    def serve_tcp():
        while True:
            connection, _ = tcp.accept()
            with connection:
                try:
                    size = int.from_bytes(connection.recv(2), "big")
                    wire = b""
                    while len(wire) < size:
                        more = connection.recv(size - len(wire))
                        if not more:
                            break
                        wire += more
                    reply = answer(wire)
                    if reply:
                        connection.sendall(len(reply).to_bytes(2, "big") + reply)
                except Exception:  # noqa: BLE001
                    pass

    for target in (serve_udp, serve_tcp):
        threading.Thread(target=target, daemon=True).start()
    with open(a.ready_file + ".tmp", "w") as f:
        f.write("ready\n")
    os.replace(a.ready_file + ".tmp", a.ready_file)
    stop = threading.Event()
    for s in (signal.SIGTERM, signal.SIGINT):
        signal.signal(s, lambda *_: stop.set())
    stop.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
