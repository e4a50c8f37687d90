// The Windows build against the servers of run_with_mail_server.sh: the trust
// sources, the ssl setting, the EHLO name and OpenSSL's configuration.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "mail/mail_session.h"
#include "runtime/files.h"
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

// The test CA in this prefix's ROOT store for as long as this value lives.
class RootStoreEntry {
 public:
  explicit RootStoreEntry(const std::string& pemFile) {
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
    HCERTSTORE root = openUserRoot();
    if (!root || !CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der_.data(), size,
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      ADD_FAILURE() << "cannot add the test CA to the ROOT store: " << GetLastError();
    if (root) CertCloseStore(root, 0);
  }
  ~RootStoreEntry() { removeAll(); }
  RootStoreEntry(const RootStoreEntry&) = delete;
  RootStoreEntry& operator=(const RootStoreEntry&) = delete;

  // The current user's part of the ROOT store, where the registry keeps it: the
  // system store of that name is a collection that also holds read-only parts.
  static HCERTSTORE openUserRoot() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\SystemCertificates\\Root", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return nullptr;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key);  // keeps its own handle of the key
    RegCloseKey(key);
    return store;
  }

  // Every copy of the certificate in the store.
  void removeAll() {
    if (der_.empty()) return;
    HCERTSTORE root = openUserRoot();
    if (!root) return;
    PCCERT_CONTEXT mine = CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()));
    while (mine) {
      PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
      if (!found) break;
      if (!CertDeleteCertificateFromStore(found)) {  // frees `found`
        ADD_FAILURE() << "cannot remove the test CA from the ROOT store: " << GetLastError();
        break;
      }
    }
    if (mine) CertFreeCertificateContext(mine);
    CertCloseStore(root, 0);
  }

 private:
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
      {"QP_MAIL_SERVER_PORT", "", "", false, S::None, "Windows chain engine: no chain to a trusted root"},
      {"QP_MAIL_SERVER_PORT", "", "missing.pem", false, S::None, "Windows chain engine: no chain to a trusted root"},
      {"QP_MAIL_SERVER_PORT", "ca.pem", "", false, S::TrustFile, ""},
      {"QP_MAIL_WRONGHOST_PORT", "", "ca.pem", false, S::None, "root bundle: hostname mismatch"},
      {"QP_MAIL_WRONGHOST_PORT", "ca.pem", "", false, S::None, "hostname mismatch"},
  };
  runTrustCases(cases, sizeof cases / sizeof cases[0]);
}

// The CA in the prefix's ROOT store: the snapshot knows it, and without the
// snapshot the Windows chain engine does. The chain engine caches the stores
// of a process, so the cases run in a child started after the CA went in.
TEST(WineTrust, TheRootStoreVouchesThroughTheSnapshotOrTheChainEngine) {
  if (!underServers()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  if (variable(kRootChild).empty()) {
    RootStoreEntry entry(certificate("ca.pem"));
    EXPECT_EQ(winetest::runThisTestInChild("WineTrust.TheRootStoreVouchesThroughTheSnapshotOrTheChainEngine",
                                           {{kRootChild, "1"}}),
              0);
    return;
  }
  using S = mail::TrustSource;
  const TrustCase cases[] = {
      {"QP_MAIL_SERVER_PORT", "", "", false, S::SystemRoots, ""},
      {"QP_MAIL_SERVER_PORT", "", "", true, S::WindowsChainEngine, ""},
      {"QP_MAIL_WRONGHOST_PORT", "", "", true, S::None, "Windows chain engine: the name does not match"},
      {"QP_MAIL_WRONGHOST_PORT", "", "", false, S::None, "hostname mismatch"},
  };
  runTrustCases(cases, sizeof cases / sizeof cases[0]);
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
      {"QP_MAIL_SERVER_PORT", false, true, mail::TransportMode::ImplicitTls},
      {"QP_MAIL_STARTTLS_PORT", false, true, mail::TransportMode::StartTlsFallback},
      {"QP_MAIL_STARTTLS_PORT", true, false, mail::TransportMode::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.portVariable) + (c.useSsl ? " ssl=1" : " ssl=0"));
    mail::MailSession s;
    s.setTrustFile(windowsPath(variable("QP_MAIL_CA_FILE")));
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
