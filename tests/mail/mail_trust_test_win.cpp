// The Windows build against the servers of run_with_mail_server.sh: the trust
// sources, the ssl setting, the EHLO name and OpenSSL's configuration.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "mail/certificate_trust.h"
#include "mail/mail_session.h"
#include "runtime/files.h"
#include "tests/mail/test_certificates.h"
#include "tests/mail/wine_servers.h"
#include "tests/support/test_support.h"

namespace {

using winetest::port;
using winetest::variable;
using winetest::windowsPath;

const char* const kUser = "guest@test.example";
const char* const kPassword = "secret";
const char* const kRootChild = "QP_MAIL_ROOT_STORE_CHILD";

std::string certificate(const char* name) { return windowsPath(variable("QP_MAIL_CERTS")) + "\\" + name; }

// A certificate in one of this prefix's system stores ("Root", "Disallowed")
// for as long as this value lives, allowed for the given uses only when they
// are given (the CERT_ENHKEY_USAGE_PROP_ID an administrator sets).
class StoreEntry {
 public:
  StoreEntry(const char* store, const std::string& pemFile, std::vector<const char*> usages = {})
      : store_(store) {
    const rt::Bytes pem = rt::readFile(pemFile);
    DWORD size = 0;
    if (!CryptStringToBinaryA(reinterpret_cast<const char*>(pem.data()), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      ADD_FAILURE() << "not PEM: " << pemFile;
      return;
    }
    der_.resize(size);
    CryptStringToBinaryA(reinterpret_cast<const char*>(pem.data()), static_cast<DWORD>(pem.size()),
                         CRYPT_STRING_BASE64HEADER, der_.data(), &size, nullptr, nullptr);
    removeAll();  // a run that was cut off may have left it
    HCERTSTORE opened = openUserStore();
    PCCERT_CONTEXT added = nullptr;
    if (!opened || !CertAddEncodedCertificateToStore(opened, X509_ASN_ENCODING, der_.data(), size,
                                                     CERT_STORE_ADD_REPLACE_EXISTING, &added))
      ADD_FAILURE() << "cannot add " << pemFile << " to the " << store_ << " store: " << GetLastError();
    if (added && !usages.empty()) {
      CERT_ENHKEY_USAGE usage{static_cast<DWORD>(usages.size()), const_cast<LPSTR*>(usages.data())};
      if (!CertSetEnhancedKeyUsage(added, &usage)) ADD_FAILURE() << "cannot restrict the uses: " << GetLastError();
    }
    if (added) CertFreeCertificateContext(added);
    if (opened) CertCloseStore(opened, 0);
  }
  ~StoreEntry() { removeAll(); }
  StoreEntry(const StoreEntry&) = delete;
  StoreEntry& operator=(const StoreEntry&) = delete;

 private:
  // The current user's part of the store, where the registry keeps it: the
  // system store of that name is a collection that also holds read-only parts.
  HCERTSTORE openUserStore() const {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ("Software\\Microsoft\\SystemCertificates\\" + store_).c_str(), 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return nullptr;
    HCERTSTORE opened = CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key);  // keeps its own handle of the key
    RegCloseKey(key);
    return opened;
  }

  // Every copy of the certificate in the store.
  void removeAll() {
    if (der_.empty()) return;
    HCERTSTORE opened = openUserStore();
    if (!opened) return;
    PCCERT_CONTEXT mine = CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()));
    while (mine) {
      PCCERT_CONTEXT found = CertFindCertificateInStore(opened, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
      if (!found) break;
      if (!CertDeleteCertificateFromStore(found)) {  // frees `found`
        ADD_FAILURE() << "cannot remove the certificate from the " << store_ << " store: " << GetLastError();
        break;
      }
    }
    if (mine) CertFreeCertificateContext(mine);
    CertCloseStore(opened, 0);
  }

  std::string store_;
  std::vector<BYTE> der_;
};

struct TrustCase {
  const char* portVariable;
  const char* trustFile;  // "" = none
  const char* bundle;     // "" = none
  bool skipSystemRoots;
  mail::TrustSource source;  // None: refused
  const char* refusal;       // part of the reason when refused
};

void runTrustCases(const TrustCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const TrustCase& c = cases[i];
    SCOPED_TRACE(std::string(c.portVariable) + " caFile " + c.trustFile + " bundle " + c.bundle +
                 (c.skipSystemRoots ? " without the snapshot" : ""));
    mail::MailSession s;
    s.setTrustFile(*c.trustFile ? certificate(c.trustFile) : "");
    s.setRootBundle(*c.bundle ? certificate(c.bundle) : "");
    s.setSkipSystemRoots(c.skipSystemRoots);
    const bool accepted = c.source != mail::TrustSource::None;
    EXPECT_EQ(s.connect("localhost", port(c.portVariable), kUser, kPassword, true), accepted) << s.lastError();
    const mail::SessionReport& r = s.report();
    EXPECT_EQ(r.trustedBy, c.source) << mail::trustSourceName(r.trustedBy) << ": " << s.lastError();
    if (!accepted) {
      EXPECT_EQ(r.error.kind, mail::FailureKind::CertificateRefused) << s.lastError();
      EXPECT_NE(r.certificateRefusal.find(c.refusal), std::string::npos) << r.certificateRefusal;
      EXPECT_TRUE(r.steps.empty());  // nothing sent
    } else {
      EXPECT_EQ(r.certificateIssuer, "/CN=Quillpost Test CA");
    }
  }
}

bool underServers() { return port("QP_MAIL_SERVER_PORT") != 0; }

}  // namespace

// Sources the test prefix does not know the CA through: the bundle, nobody,
// and a wrong name with each.
TEST(WineTrust, TheBundleAloneVouchesAndAWrongNameIsRefusedByEverySource) {
  if (!underServers()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  using S = mail::TrustSource;
  const TrustCase cases[] = {
      {"QP_MAIL_SERVER_PORT", "", "ca.pem", false, S::RootBundle, ""},
      {"QP_MAIL_SERVER_PORT", "", "", false, S::None, "Windows 证书链检查：没有通到受信任根证书的证书链"},
      {"QP_MAIL_SERVER_PORT", "", "missing.pem", false, S::None, "Windows 证书链检查：没有通到受信任根证书的证书链"},
      {"QP_MAIL_SERVER_PORT", "ca.pem", "", false, S::TrustFile, ""},
      {"QP_MAIL_WRONGHOST_PORT", "", "ca.pem", false, S::None, "程序自带的根证书：hostname mismatch"},
      {"QP_MAIL_WRONGHOST_PORT", "ca.pem", "", false, S::None, "hostname mismatch"},
  };
  runTrustCases(cases, sizeof cases / sizeof cases[0]);
}

// The CA in the prefix's ROOT store: the snapshot knows it, and without the
// snapshot the bundle (when it has the CA) and then the Windows chain engine. The chain engine caches the stores
// of a process, so the cases run in a child started after the CA went in.
TEST(WineTrust, TheRootStoreVouchesThroughTheSnapshotOrTheChainEngine) {
  if (!underServers()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  if (variable(kRootChild).empty()) {
    StoreEntry entry("Root", certificate("ca.pem"));
    EXPECT_EQ(winetest::runThisTestInChild("WineTrust.TheRootStoreVouchesThroughTheSnapshotOrTheChainEngine",
                                           {{kRootChild, "1"}}),
              0);
    return;
  }
  using S = mail::TrustSource;
  const TrustCase cases[] = {
      {"QP_MAIL_SERVER_PORT", "", "", false, S::SystemRoots, ""},
      {"QP_MAIL_SERVER_PORT", "", "", true, S::WindowsChainEngine, ""},
      // The bundle, which needs no network, is asked before the chain engine.
      {"QP_MAIL_SERVER_PORT", "", "ca.pem", true, S::RootBundle, ""},
      {"QP_MAIL_WRONGHOST_PORT", "", "", true, S::None, "Windows 证书链检查：证书上的名字与服务器不符"},
      {"QP_MAIL_WRONGHOST_PORT", "", "", false, S::None, "hostname mismatch"},
  };
  runTrustCases(cases, sizeof cases / sizeof cases[0]);
}

// A root of the ROOT store that Windows distrusts in part does not vouch
// through the snapshot, which would ignore Windows' limits: the chain engine
// is left to judge it (given no time here, so that nothing else vouches).
// Wine's CryptoAPI cannot mark a root so (it keeps no
// CERT_DISALLOWED_FILETIME_PROP_ID or CERT_DISALLOWED_ENHKEY_USAGE_PROP_ID):
// the test names the root as the snapshot takes a marked one. The snapshot
// is taken once per process: the cases run in a child started after the
// root went in.
TEST(WineTrust, ARootDistrustedInPartIsLeftOutOfTheSnapshot) {
  if (!underServers()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  if (variable(kRootChild).empty()) {
    StoreEntry root("Root", certificate("ca.pem"));
    EXPECT_EQ(winetest::runThisTestInChild("WineTrust.ARootDistrustedInPartIsLeftOutOfTheSnapshot", {{kRootChild, "1"}}),
              0);
    return;
  }
  mail::ossl::initialise();
  mail::ossl::X509* server = mail::test::readCertificate(certificate("server.pem"));
  ASSERT_NE(server, nullptr);
  for (const bool distrustedInPart : {false, true}) {
    SCOPED_TRACE(distrustedInPart ? "distrusted in part" : "trusted");
    mail::TrustSettings settings;
    settings.serverName = "localhost";
    settings.chainEngineMilliseconds = 0;
    if (distrustedInPart) settings.partlyDistrustedRoots = {mail::test::certificateDer(certificate("ca.pem"))};
    const mail::TrustVerdict v = mail::decideTrust(server, nullptr, settings, rt::deadlineIn(30000));
    EXPECT_EQ(v.source, distrustedInPart ? mail::TrustSource::None : mail::TrustSource::SystemRoots)
        << mail::trustSourceName(v.source) << ": " << v.refusal;
  }
  mail::ossl::X509_free(server);
}

// The Windows chain engine fetches a missing issuer from the address the
// certificate names; behind a firewall that drops such fetches it hangs (here
// a port that never answers; Wine's engine waits about 50 s there). The
// sources that need no network are asked first, and the engine only within
// its own budget.
TEST(WineTrust, AChainEngineThatHangsCostsNoMoreThanItsBudget) {
  if (port("QP_MAIL_FETCHING_PORT") == 0) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  const std::string folder = windowsPath(variable("QP_MAIL_FETCHING_CERTS"));
  struct Case {
    const char* bundle;         // "" = none
    long long budget;           // the chain engine's
    mail::TrustSource source;   // None: refused
    long long atLeast, atMost;  // milliseconds connect takes
  };
  const Case cases[] = {
      // The bundle knows the chain: the engine is never asked.
      {"bundle.pem", 10000, mail::TrustSource::RootBundle, 0, 5000},
      // Only the engine could: it is left behind at its budget.
      {"", 3000, mail::TrustSource::None, 2900, 8000},
      {"", 60000, mail::TrustSource::None, 9900, 15000},  // never more than 10 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("bundle ") + c.bundle + ", budget " + std::to_string(c.budget));
    mail::MailSession s;
    s.setRootBundle(*c.bundle ? folder + "\\" + c.bundle : "");
    mail::MailTimeouts t;
    t.chainEngine = c.budget;
    s.setTimeouts(t);
    const auto start = std::chrono::steady_clock::now();
    const bool connected = s.connect("localhost", port("QP_MAIL_FETCHING_PORT"), kUser, kPassword, true);
    const long long took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const mail::SessionReport& r = s.report();
    EXPECT_EQ(connected, c.source != mail::TrustSource::None) << s.lastError();
    EXPECT_EQ(r.trustedBy, c.source) << mail::trustSourceName(r.trustedBy) << ": " << s.lastError();
    EXPECT_GE(took, c.atLeast);
    EXPECT_LE(took, c.atMost);
    if (!connected) {
      EXPECT_EQ(r.error.kind, mail::FailureKind::CertificateRefused) << s.lastError();
      EXPECT_NE(r.certificateRefusal.find("Windows 证书链检查：证书链检查没有按时答复"), std::string::npos)
          << r.certificateRefusal;
      EXPECT_TRUE(r.steps.empty());
    }
  }
}

// What Windows distrusts stays distrusted: a root the administrator allowed
// only for other uses vouches through no Windows source (the operator's own
// caFile still does), and a chain holding a certificate of the Disallowed
// store is refused whichever source vouched. Each set-up of the stores runs
// in a child started after it (the chain engine caches the stores).
TEST(WineTrust, WhatWindowsDistrustsStaysDistrusted) {
  if (!underServers()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  const char* const kChild = "QP_MAIL_STORE_CHILD";
  const char* const kTest = "WineTrust.WhatWindowsDistrustsStaysDistrusted";
  const std::string setUp = variable(kChild);
  if (setUp.empty()) {
    {
      StoreEntry root("Root", certificate("ca.pem"), {szOID_PKIX_KP_CODE_SIGNING, szOID_PKIX_KP_EMAIL_PROTECTION});
      EXPECT_EQ(winetest::runThisTestInChild(kTest, {{kChild, "root for other uses"}}), 0);
    }
    {
      StoreEntry root("Root", certificate("ca.pem"), {szOID_PKIX_KP_SERVER_AUTH});
      EXPECT_EQ(winetest::runThisTestInChild(kTest, {{kChild, "root for server authentication"}}), 0);
    }
    {
      StoreEntry root("Root", certificate("ca.pem"));
      StoreEntry distrusted("Disallowed", certificate("ca.pem"));
      EXPECT_EQ(winetest::runThisTestInChild(kTest, {{kChild, "distrusted root"}}), 0);
    }
    {
      StoreEntry distrusted("Disallowed", certificate("server.pem"));
      EXPECT_EQ(winetest::runThisTestInChild(kTest, {{kChild, "distrusted server certificate"}}), 0);
    }
    return;
  }
  SCOPED_TRACE(setUp);
  using S = mail::TrustSource;
  std::vector<TrustCase> cases;
  if (setUp == "root for other uses") {
    cases = {
        {"QP_MAIL_SERVER_PORT", "", "", false, S::None, "Windows 证书链检查：根证书未被允许用于服务器身份验证"},
        {"QP_MAIL_SERVER_PORT", "", "", true, S::None, "Windows 证书链检查：根证书未被允许用于服务器身份验证"},
        {"QP_MAIL_SERVER_PORT", "ca.pem", "", false, S::TrustFile, ""},
    };
  } else if (setUp == "root for server authentication") {
    cases = {{"QP_MAIL_SERVER_PORT", "", "", false, S::SystemRoots, ""}};
  } else if (setUp == "distrusted root") {
    const char* why = "证书链里有系统不信任的证书（/CN=Quillpost Test CA）";
    cases = {
        {"QP_MAIL_SERVER_PORT", "", "", false, S::None, why},
        {"QP_MAIL_SERVER_PORT", "ca.pem", "", false, S::None, why},
        {"QP_MAIL_SERVER_PORT", "", "ca.pem", true, S::None, why},
        {"QP_MAIL_SERVER_PORT", "", "", true, S::None, why},
    };
  } else if (setUp == "distrusted server certificate") {
    const char* why = "证书链里有系统不信任的证书（/CN=server）";
    cases = {
        {"QP_MAIL_SERVER_PORT", "ca.pem", "", false, S::None, why},
        {"QP_MAIL_SERVER_PORT", "", "ca.pem", false, S::None, why},
    };
  }
  ASSERT_FALSE(cases.empty());
  runTrustCases(cases.data(), cases.size());
}

TEST(WineSsl, TheSslSettingPicksTheWayAndNeverWaits) {
  if (!underServers()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  struct Case {
    const char* portVariable;
    bool useSsl;
    bool connected;
    mail::TransportMode mode;
  };
  const Case cases[] = {
      {"QP_MAIL_SERVER_PORT", true, true, mail::TransportMode::ImplicitTls},
      // On a port other than 465 a silent server has the reply's time to
      // greet (here 3 s) before the handshake is tried.
      {"QP_MAIL_SERVER_PORT", false, true, mail::TransportMode::ImplicitTlsAfterWait},
      {"QP_MAIL_STARTTLS_PORT", false, true, mail::TransportMode::StartTls},
      {"QP_MAIL_STARTTLS_PORT", true, false, mail::TransportMode::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.portVariable) + (c.useSsl ? " ssl=1" : " ssl=0"));
    mail::MailSession s;
    s.setTrustFile(windowsPath(variable("QP_MAIL_CA_FILE")));
    mail::MailTimeouts t;
    t.reply = 3000;
    s.setTimeouts(t);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.connect("localhost", port(c.portVariable), kUser, kPassword, c.useSsl), c.connected)
        << s.lastError();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(s.report().mode, c.mode);
    if (c.connected) EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", kUser, ""), "");
    else EXPECT_EQ(s.report().error.kind, mail::FailureKind::TlsHandshake) << s.lastError();
  }
}

// A configuration file that allows no usable protocol, planted through
// OPENSSL_CONF for a child: the session does not read it.
TEST(WineOpenSsl, APlantedConfigurationChangesNothing) {
  if (!underServers()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  if (variable("OPENSSL_CONF").empty()) {
    qptest::TempFolder dir;
    const std::string planted = dir.file("openssl.cnf");
    std::ofstream(planted) << "openssl_conf = planted\n"
                              "[planted]\nssl_conf = planted_ssl\n"
                              "[planted_ssl]\nsystem_default = planted_defaults\n"
                              "[planted_defaults]\nMaxProtocol = TLSv1\nCipherString = NULL\n";
    EXPECT_EQ(winetest::runThisTestInChild("WineOpenSsl.APlantedConfigurationChangesNothing",
                                           {{"OPENSSL_CONF", planted}}),
              0);
    return;
  }
  mail::MailSession s;
  s.setTrustFile(windowsPath(variable("QP_MAIL_CA_FILE")));
  ASSERT_TRUE(s.connect("localhost", port("QP_MAIL_SERVER_PORT"), kUser, kPassword, true)) << s.lastError();
  EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", kUser, ""), "");
}

// Run by the ctest entry mail_ehlo_under_wine inside a UTS namespace whose
// host name is QP_EXPECT_EHLO's source.
TEST(WineEhlo, TheServerReceivesTheFullHostName) {
  const std::string expected = variable("QP_EXPECT_EHLO");
  if (expected.empty() || !underServers()) GTEST_SKIP() << "runs under the ctest entry mail_ehlo_under_wine";
  {
    mail::MailSession s;
    s.setTrustFile(windowsPath(variable("QP_MAIL_CA_FILE")));
    ASSERT_TRUE(s.connect("127.0.0.1", port("QP_MAIL_FAULT_PORT"), kUser, kPassword, true)) << s.lastError();
    s.close();
  }
  const std::string log = windowsPath(variable("QP_MAIL_FAULT_LOG"));
  std::string text;
  for (int i = 0; i < 100 && text.find("gone\n") == std::string::npos; ++i) {
    Sleep(30);
    const rt::Bytes bytes = rt::readFile(log);
    text.assign(bytes.begin(), bytes.end());
  }
  EXPECT_NE(text.find("\nEHLO " + expected + "\n"), std::string::npos) << text;
}

// Run by the ctest entry mail_dns_under_wine, where the name server never
// answers: the name look-up ends at the connect's bound.
TEST(WineDns, AnUnansweredNameLookupEndsAtTheDeadline) {
  if (variable("QP_NO_NAME_SERVER").empty()) GTEST_SKIP() << "runs under the ctest entry mail_dns_under_wine";
  mail::MailSession s;
  mail::MailTimeouts t;
  t.wholeConnect = 2000;
  s.setTimeouts(t);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.connect("mail.black-hole.example", 465, kUser, kPassword));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LE(took, std::chrono::milliseconds(3500));
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::TimeOut) << s.lastError();
}
