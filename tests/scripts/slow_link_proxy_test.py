#!/usr/bin/python3
"""bench/slow_link_proxy.py: the bytes arrive whole and in order both ways, an
end of data is passed on, and every chunk is held back by the delay (and by
the rate, when one is given). Only lower bounds on the times: a loaded machine
can make the proxy slower, never faster."""
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROXY = os.path.join(SOURCE_DIR, "bench", "slow_link_proxy.py")


class EchoServer:
    """Sends back what it receives on each connection, then ends its side when the client has ended its own."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.echo, args=(connection,), daemon=True).start()

    @staticmethod
    def echo(connection):
        with connection:
            while True:
                data = connection.recv(65536)
                if not data:
                    connection.shutdown(socket.SHUT_WR)
                    return
                connection.sendall(data)

    def close(self):
        self.listener.close()


class SlowLinkProxyTest(unittest.TestCase):
    def start_proxy(self, delay_ms, rate_mbit=0):
        folder = tempfile.mkdtemp(prefix="qp-proxy-test-")
        port_file = os.path.join(folder, "port")
        process = subprocess.Popen(["/usr/bin/python3", PROXY, "--target", "127.0.0.1:%d" % self.server.port,
                                    "--port-file", port_file, "--delay-ms", str(delay_ms), "--rate-mbit",
                                    str(rate_mbit)])
        self.addCleanup(process.wait, 10)
        self.addCleanup(process.terminate)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    return int(f.read())
            time.sleep(0.05)
        self.fail("the proxy wrote no port")

    def setUp(self):
        self.server = EchoServer()
        self.addCleanup(self.server.close)

    def exchange(self, port, payload):
        """Sends the payload, ends the sending side, returns (what came back, seconds taken)."""
        with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
            start = time.monotonic()
            sender = threading.Thread(target=lambda: (s.sendall(payload), s.shutdown(socket.SHUT_WR)))
            sender.start()
            received = bytearray()
            while True:
                data = s.recv(65536)
                if not data:
                    break
                received += data
            sender.join()
            return bytes(received), time.monotonic() - start

    def test_bytes_come_back_whole_and_in_order_and_the_end_is_passed_on(self):
        port = self.start_proxy(delay_ms=5)
        payload = bytes((i * 7 + i // 251) % 256 for i in range(3 * 1024 * 1024 + 17))
        received, _ = self.exchange(port, payload)
        self.assertEqual(len(received), len(payload))
        self.assertEqual(received, payload)

    def test_a_round_trip_takes_at_least_the_delay_each_way(self):
        port = self.start_proxy(delay_ms=150)
        for payload in (b"EHLO client\r\n", b"x"):
            received, seconds = self.exchange(port, payload)
            self.assertEqual(received, payload)
            self.assertGreaterEqual(seconds, 0.3)

    def test_the_rate_holds_the_bytes_back_each_way(self):
        # 1 MiB at 40 Mbit/s takes at least 0.2 s on the line; the way back
        # runs beside it, so the whole exchange takes at least that.
        port = self.start_proxy(delay_ms=1, rate_mbit=40)
        payload = os.urandom(1024 * 1024)
        received, seconds = self.exchange(port, payload)
        self.assertEqual(received, payload)
        self.assertGreaterEqual(seconds, 0.2)


if __name__ == "__main__":
    unittest.main()
