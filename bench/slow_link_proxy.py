#!/usr/bin/python3
"""A slow link on loopback for the send benchmarks: a TCP proxy in front of a
server that delays every byte by a fixed time each way and, when asked, limits
the throughput each way, the way a café's line to its provider does.

  slow_link_proxy.py --target HOST:PORT --port-file FILE [--delay-ms 50]
                     [--rate-mbit 0]

Each chunk read from one side leaves for the other side DELAY after it has
"crossed the line": with a rate, a chunk takes len/rate on the line after the
one before it (pieces of at most 16 KiB, so a large write streams); without,
it crosses at once. The order of the bytes is kept and nothing is merged or
split beyond that. The port it listens on (127.0.0.1) is written to FILE
(atomically). Runs until killed.
"""
import argparse
import asyncio
import os
import signal
import socket
import sys

PIECE = 16 * 1024


async def carry(reader, writer, delay, rate, peer_writer):
    """Reads from reader and writes to writer, each piece DELAY after it crossed
    the line; an end of data is passed on as such. A broken connection on
    either side ends both (peer_writer is the writer towards the reader's side)."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()
    line_free = 0.0

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    delivery = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(256 * 1024)
            now = loop.time()
            if not data:
                queue.put_nowait((max(now, line_free) + delay, None))
                break
            for at in range(0, len(data), PIECE):
                piece = data[at:at + PIECE]
                if rate:
                    line_free = max(now, line_free) + len(piece) / rate
                    leaves = line_free
                else:
                    leaves = now
                queue.put_nowait((leaves + delay, piece))
        await delivery
    except (ConnectionError, OSError):
        delivery.cancel()
        writer.transport.abort()
        peer_writer.transport.abort()


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--target", required=True, help="HOST:PORT of the server")
    p.add_argument("--port-file", required=True)
    p.add_argument("--delay-ms", type=float, default=50.0, help="delay each way")
    p.add_argument("--rate-mbit", type=float, default=0.0, help="throughput each way, 0 for no limit")
    a = p.parse_args()
    host, port = a.target.rsplit(":", 1)
    delay = a.delay_ms / 1000.0
    rate = a.rate_mbit * 1e6 / 8

    async def on_client(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(host, int(port))
        except OSError:
            client_writer.close()
            return
        for w in (client_writer, server_writer):
            w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(carry(client_reader, server_writer, delay, rate, client_writer),
                             carry(server_reader, client_writer, delay, rate, server_writer), return_exceptions=True)
        client_writer.close()
        server_writer.close()

    server = await asyncio.start_server(on_client, "127.0.0.1", 0)
    with open(a.port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.sockets[0].getsockname()[1])
    os.replace(a.port_file + ".tmp", a.port_file)
    stop = asyncio.Event()
    for s in (signal.SIGTERM, signal.SIGINT):
        asyncio.get_running_loop().add_signal_handler(s, stop.set)
    await stop.wait()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
