// The implicit-TLS delivery from the Windows build, through the cross-built
// OpenSSL DLLs, to the local aiosmtpd that run_with_mail_server.sh starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/mail_session.h"
#include "mail/mime_message.h"
#include "runtime/files.h"
#include "runtime/handle.h"
#include "runtime/runtime_error.h"
#include "tests/mail/wine_servers.h"
#include "tests/support/test_support.h"

namespace {

using winetest::variable;
using winetest::windowsPath;

}  // namespace

TEST(WineDelivery, ImplicitTlsWithA1MiBAttachmentArrivesWhole) {
  const std::string port = variable("QP_MAIL_SERVER_PORT");
  if (port.empty()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  const std::string trust = windowsPath(variable("QP_MAIL_CA_FILE"));
  const std::string maildir = windowsPath(variable("QP_MAIL_DIR"));
  const char* const date = "Wed, 01 May 2019 14:03:09 +0800";
  const char* const subject = "幸福网吧 - 3号机 - 留言";
  const char* const body = "姓名：张三\r\n留言：网速太慢了。";
  rt::Bytes data(1 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);

  mail::MailSession s;
  s.setTrustFile(trust);
  s.setMessageStamp({[=] { return rt::Text(date); }, [](const rt::Text& d) { return "<fixed.1@" + d + ">"; }});
  ASSERT_TRUE(s.connect("localhost", std::atoi(port.c_str()), "guest@test.example", "secret", true)) << s.lastError();
  ASSERT_TRUE(s.addAttachmentData("C:\\msgboard\\inc\\故障环境截图.jpg", data));
  // Other tests of this program may have delivered to the same server before.
  int next = 1;
  auto storedName = [&](int n) {
    char name[16];
    std::snprintf(name, sizeof name, "\\%04d.eml", n);
    return maildir + name;
  };
  while (rt::fileExists(storedName(next))) ++next;
  EXPECT_EQ(s.sendMail(subject, body, "a@x.cn,张三 <zs@x.cn>", "", "", "guest@test.example", "guest@test.example"), "");

  mail::MimeMessage m;
  m.sender = {"", "guest@test.example"};
  mail::parseAddressList("a@x.cn,张三 <zs@x.cn>", m.to);
  m.subject = subject;
  m.replyTo = m.sender;
  m.body = body;
  m.attachments = &s.attachments();
  m.date = date;
  m.messageId = "<fixed.1@test.example>";
  const rt::Text built = mail::buildMimeMessage(m);
  s.close();
  EXPECT_FALSE(s.isOpen());

  const std::string stored = storedName(next);
  for (int i = 0; i < 100 && !rt::fileExists(stored); ++i) Sleep(50);
  const rt::Bytes received = rt::readFile(stored);
  EXPECT_TRUE(rt::Text(received.begin(), received.end()) == built.substr(0, built.size() - 3))
      << "received " << received.size() << " bytes, built " << built.size();

  // Without the trust file the test CA is unknown (the ROOT store is read all
  // the same) and connect fails.
  mail::MailSession untrusting;
  EXPECT_FALSE(untrusting.connect("localhost", std::atoi(port.c_str()), "guest@test.example", "secret", true));
  EXPECT_EQ(untrusting.lastError().rfind("证书不被接受：", 0), 0u) << untrusting.lastError();
}

// A second send in one process decides on the server's certificate with the
// trusted certificates the first one loaded (the ROOT snapshot among them):
// nothing is built again, and the report says so.
TEST(WineDelivery, ASecondSendInOneProcessLoadsNoTrustedCertificates) {
  const std::string port = variable("QP_MAIL_SERVER_PORT");
  if (port.empty()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  qptest::TempFolder dir;
  // A caFile of this test's own, so that no earlier test has loaded it.
  const std::string trust = dir.file("ca.pem");
  ASSERT_TRUE(rt::writeFile(trust, rt::readFile(windowsPath(variable("QP_MAIL_CA_FILE")))));
  for (int send = 1; send <= 2; ++send) {
    SCOPED_TRACE("send " + std::to_string(send));
    const long long builds = mail::trustMaterialBuilds();
    mail::MailSession s;
    s.setTrustFile(trust);
    ASSERT_TRUE(s.connect("localhost", std::atoi(port.c_str()), "guest@test.example", "secret", true))
        << s.lastError();
    EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", "guest@test.example", ""), "");
    s.closeInBackground();
    EXPECT_EQ(s.report().trustedBy, mail::TrustSource::TrustFile);
    EXPECT_EQ(s.report().trustMaterialReused, send == 2);
    EXPECT_EQ(mail::trustMaterialBuilds() - builds, send == 2 ? 0 : 1);
  }
}

namespace {

const char* const kChildNote = "QP_MAIL_CHILD_NOTE";

int writeNote(int code, const rt::Text& note) {
  rt::writeFile(variable(kChildNote), rt::toBytes(note));
  return 1;  // reported: the program ends with -1
}

}  // namespace

// A copy of this program in a folder without the OpenSSL DLLs: constructing a
// session ends it with the runtime's message naming library and function.
TEST(WineMissingLibrary, SessionEndsTheProgramNamingTheLibrary) {
  if (!variable(kChildNote).empty()) {
    rt::installErrorHandler(writeNote);
    mail::MailSession s;  // never returns
    ADD_FAILURE() << "the session was constructed without libssl-3.dll";
    return;
  }
  qptest::TempFolder dir;
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  const std::string copy = dir.file("lonely_tests.exe");
  ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
  const std::string note = dir.file("note.txt");
  SetEnvironmentVariableA(kChildNote, note.c_str());
  std::string command = "\"" + copy + "\" --gtest_filter=WineMissingLibrary.*";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessA(copy.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                      nullptr, dir.path().c_str(), &si, &pi);
  SetEnvironmentVariableA(kChildNote, nullptr);
  ASSERT_TRUE(started);
  rt::KernelHandle process(pi.hProcess), thread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, static_cast<DWORD>(-1));
  const rt::Bytes text = rt::readFile(note);
  EXPECT_EQ(rt::Text(text.begin(), text.end()).rfind("无法找到指定DLL库文件“libssl-3.dll”中的输出命令“OPENSSL_init_ssl”", 0), 0u)
      << rt::Text(text.begin(), text.end());
}
