// The name in EHLO as the server receives it, with the machine's host name
// set in a UTS namespace of a child.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "mail/mail_session.h"
#include "runtime/host_name.h"
#include "tests/mail/mail_servers.h"

TEST(EhloName, TheServerReceivesTheFullHostNameOrTheAddressLiteral) {
  const char* expected = std::getenv("QP_EXPECT_EHLO");
  if (!expected) {
    struct Case {
      const char* setup;  // sets the host name inside the namespace
      const char* ehlo;
    };
    const Case cases[] = {
        // 50 bytes: more than a 16-byte buffer holds.
        {"hostname pc-012.branch-office.example-internet-cafe.cn",
         "pc-012.branch-office.example-internet-cafe.cn"},
        {"hostname PC12", "PC12"},
        // Not usable as a domain (hostname(1) refuses it, the kernel does not).
        {"echo PC_12 > /proc/sys/kernel/hostname", "[127.0.0.1]"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.setup);
      EXPECT_EQ(mail::test::runThisTestInChild("EhloName.TheServerReceivesTheFullHostNameOrTheAddressLiteral",
                                             {std::string("QP_EXPECT_EHLO=") + c.ehlo}, {"/usr/bin/unshare", "-u"},
                                             c.setup),
                0);
    }
    return;
  }
  mail::test::Certificates certs;
  qptest::TempFolder dir;
  mail::test::ServerProcess server;
  ASSERT_TRUE(server.start({"/usr/bin/python3", mail::test::serverScript("smtp_fault_server.py"), "--cert",
                            certs.file("server.pem"), "--key", certs.file("server.key"), "--log", dir.file("log")}));
  {
    mail::MailSession s;
    s.setTrustFile(certs.file("ca.pem"));
    ASSERT_TRUE(s.connect("127.0.0.1", server.port(), mail::test::kUser, mail::test::kPassword)) << s.lastError();
    EXPECT_EQ(s.report().steps.at(1).command, "EHLO");
    EXPECT_EQ(s.report().steps.at(1).argument, expected);
    s.close();
  }
  std::string log;
  for (int i = 0; i < 100 && log.find("gone\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    log = mail::test::readWholeFile(dir.file("log"));
  }
  EXPECT_NE(log.find(std::string("\nEHLO ") + expected + "\n"), std::string::npos)
      << log << "(host name " << rt::localHostName() << ")";
}
