#!/usr/bin/python3
"""tests/servers/smtp_test_server.py's options for the benchmarks: PIPELINING
offered only when asked, and the addresses given to --refuse answered with
550 while the others still get the message."""
import os
import smtplib
import ssl
import subprocess
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("QP_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SERVERS = os.path.join(SOURCE_DIR, "tests", "servers")
USER, PASSWORD = "guest@test.example", "secret"


class SmtpTestServerOptionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qp-server-test-")
        subprocess.run(["bash", os.path.join(SERVERS, "make_test_ca.sh"), os.path.join(cls.folder, "certs")],
                       check=True)

    def start_server(self, name, *options):
        certs = os.path.join(self.folder, "certs")
        port_file = os.path.join(self.folder, name + ".port")
        maildir = os.path.join(self.folder, name)
        process = subprocess.Popen(["/usr/bin/python3", os.path.join(SERVERS, "smtp_test_server.py"),
                                    "--cert", os.path.join(certs, "server.pem"),
                                    "--key", os.path.join(certs, "server.key"), "--maildir", maildir,
                                    "--port-file", port_file, "--user", USER, "--password", PASSWORD, *options])
        self.addCleanup(process.wait, 10)
        self.addCleanup(process.terminate)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    return int(f.read()), maildir
            time.sleep(0.05)
        self.fail("the server wrote no port")

    def connect(self, port):
        context = ssl.create_default_context(cafile=os.path.join(self.folder, "certs", "ca.pem"))
        client = smtplib.SMTP_SSL("localhost", port, context=context, timeout=30)
        self.addCleanup(client.close)
        client.ehlo("client.test")
        return client

    def test_pipelining_is_offered_only_when_asked(self):
        for options, offered in (((), False), (("--pipelining",), True)):
            with self.subTest(options=options):
                port, _ = self.start_server("pipelining-%s" % offered, *options)
                self.assertEqual(self.connect(port).has_extn("pipelining"), offered)

    def test_a_refused_address_gets_550_and_the_others_the_message(self):
        port, maildir = self.start_server("refuse", "--pipelining", "--refuse", "Nobody@Test.example")
        client = self.connect(port)
        client.login(USER, PASSWORD)
        refused = client.sendmail(USER, ["operator@test.example", "nobody@test.example"],
                                  b"Subject: t\r\n\r\nhello\r\n")
        self.assertEqual(list(refused), ["nobody@test.example"])
        self.assertEqual(refused["nobody@test.example"][0], 550)
        with open(os.path.join(maildir, "0001.env")) as f:
            self.assertEqual(f.read().split(), [USER, "operator@test.example"])
        with self.assertRaises(smtplib.SMTPRecipientsRefused):
            client.sendmail(USER, ["nobody@test.example"], b"Subject: t\r\n\r\nhello\r\n")


if __name__ == "__main__":
    unittest.main()
