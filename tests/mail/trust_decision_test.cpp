// The trust decision from the certificates a server sent, as an HTTPS client
// asks for it from OpenSSL's verification callback: a real TLS handshake
// between an OpenSSL server and client in this process (memory buffers, no
// network), the client's callback handing the leaf and the untrusted chain to
// decideTrust. Natively and, under run_with_mail_server.sh, under Wine with
// the real CryptoAPI behind the system sources.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mail/certificate_trust.h"
#include "mail/chain_engine.h"
#include "mail/openssl_api.h"
#include "runtime/files.h"
#include "tests/mail/test_certificates.h"
#include "tests/support/test_support.h"

namespace {

namespace ossl = mail::ossl;
using Clock = std::chrono::steady_clock;

// The calls only this test makes.
const rt::ExternalFunction<const ossl::SslMethod* (*)()> TLS_server_method{ossl::kSslLibrary, "TLS_server_method"};
const rt::ExternalFunction<int (*)(ossl::Ssl*)> SSL_accept{ossl::kSslLibrary, "SSL_accept"};
const rt::ExternalFunction<void (*)(ossl::SslContext*, int (*)(ossl::X509StoreContext*, void*), void*)>
    SSL_CTX_set_cert_verify_callback{ossl::kSslLibrary, "SSL_CTX_set_cert_verify_callback"};
const rt::ExternalFunction<ossl::X509* (*)(const ossl::X509StoreContext*)> X509_STORE_CTX_get0_cert{
    ossl::kCryptoLibrary, "X509_STORE_CTX_get0_cert"};
const rt::ExternalFunction<ossl::Stack* (*)(const ossl::X509StoreContext*)> X509_STORE_CTX_get0_untrusted{
    ossl::kCryptoLibrary, "X509_STORE_CTX_get0_untrusted"};
const rt::ExternalFunction<void (*)(ossl::X509StoreContext*, int)> X509_STORE_CTX_set_error{
    ossl::kCryptoLibrary, "X509_STORE_CTX_set_error"};
const rt::ExternalFunction<ossl::Stack* (*)()> OPENSSL_sk_new_null{ossl::kCryptoLibrary, "OPENSSL_sk_new_null"};
const rt::ExternalFunction<int (*)(ossl::Stack*, const void*)> OPENSSL_sk_push{ossl::kCryptoLibrary, "OPENSSL_sk_push"};
const rt::ExternalFunction<void (*)(ossl::Stack*)> OPENSSL_sk_free{ossl::kCryptoLibrary, "OPENSSL_sk_free"};
constexpr int kVerifyApplication = 50;  // X509_V_ERR_APPLICATION_VERIFICATION

bool haveCertificates() { return !mail::test::certificateFile("ca.pem").empty(); }
std::string file(const char* name) { return *name ? mail::test::certificateFile(name) : std::string(); }

using mail::test::readCertificate;

struct Decision {
  mail::TrustSettings settings;
  mail::TrustVerdict verdict;
  int calls = 0;
};

// What an HTTPS client's verification callback does with the decision.
int verifyByDecision(ossl::X509StoreContext* context, void* argument) {
  auto* decision = static_cast<Decision*>(argument);
  ++decision->calls;
  decision->verdict = mail::decideTrust(X509_STORE_CTX_get0_cert(context), X509_STORE_CTX_get0_untrusted(context),
                                        decision->settings, rt::deadlineIn(30000));
  if (decision->verdict.source != mail::TrustSource::None) return 1;
  X509_STORE_CTX_set_error(context, kVerifyApplication);
  return 0;
}


// Moves what one side wrote to the other side's incoming buffer.
void carry(ossl::Bio* from, ossl::Bio* to) {
  char buffer[16384];
  while (ossl::BIO_ctrl(from, ossl::kBioCtrlPending, 0, nullptr) > 0) {
    const int n = ossl::BIO_read(from, buffer, sizeof buffer);
    if (n <= 0) return;
    ossl::BIO_write(to, buffer, n);
  }
}

// One TLS connection between a server with the certificate and key of
// `name` and a client whose verification is the decision; true when the
// handshake completed on both sides.
bool handshake(const char* name, Decision& decision) {
  ossl::initialise();
  ossl::SslContext* serverContext = ossl::SSL_CTX_new(TLS_server_method());
  ossl::SslContext* clientContext = ossl::SSL_CTX_new(ossl::TLS_client_method());
  const std::string base = mail::test::certificateFile(name);
  EXPECT_EQ(ossl::SSL_CTX_use_certificate_file(serverContext, (base + ".pem").c_str(), ossl::kFiletypePem), 1);
  EXPECT_EQ(ossl::SSL_CTX_use_PrivateKey_file(serverContext, (base + ".key").c_str(), ossl::kFiletypePem), 1);
  ossl::SSL_CTX_set_verify(clientContext, ossl::kVerifyPeer, nullptr);
  SSL_CTX_set_cert_verify_callback(clientContext, verifyByDecision, &decision);
  ossl::Ssl* server = ossl::SSL_new(serverContext);
  ossl::Ssl* client = ossl::SSL_new(clientContext);
  ossl::Bio* toServer = ossl::BIO_new(ossl::BIO_s_mem());
  ossl::Bio* fromServer = ossl::BIO_new(ossl::BIO_s_mem());
  ossl::Bio* toClient = ossl::BIO_new(ossl::BIO_s_mem());
  ossl::Bio* fromClient = ossl::BIO_new(ossl::BIO_s_mem());
  ossl::SSL_set_bio(server, toServer, fromServer);
  ossl::SSL_set_bio(client, toClient, fromClient);
  bool clientDone = false, serverDone = false, failed = false;
  for (int round = 0; round < 20 && !failed && !(clientDone && serverDone); ++round) {
    if (!clientDone) {
      const int r = ossl::SSL_connect(client);
      clientDone = r == 1;
      failed = r != 1 && ossl::SSL_get_error(client, r) != ossl::kErrorWantRead;
    }
    carry(fromClient, toServer);
    if (!serverDone && !failed) {
      const int r = SSL_accept(server);
      serverDone = r == 1;
      failed = r != 1 && ossl::SSL_get_error(server, r) != ossl::kErrorWantRead;
    }
    carry(fromServer, toClient);
  }
  ossl::SSL_free(client);
  ossl::SSL_free(server);
  ossl::SSL_CTX_free(clientContext);
  ossl::SSL_CTX_free(serverContext);
  ossl::ERR_clear_error();
  return clientDone && serverDone && !failed;
}

}  // namespace

TEST(TrustDecision, AVerificationCallbackGetsTheVerdictOfTheCertificatesSent) {
  if (!haveCertificates()) GTEST_SKIP() << "needs the test certificates (under Wine: run_with_mail_server.sh)";
  using S = mail::TrustSource;
  using P = mail::CertificateProblem;
  struct Case {
    const char* cert;     // the server's certificate and key
    const char* server;   // the name asked for
    const char* trust;    // caFile; "" = none
    const char* bundle;   // the root bundle; "" = none
    S source;             // None: refused
    const char* refusal;  // part of the reason when refused
    P problem;
  };
  const Case cases[] = {
      {"server", "localhost", "ca.pem", "", S::TrustFile, "", P::None},
      {"server", "127.0.0.1", "ca.pem", "", S::TrustFile, "", P::None},
      {"server", "::1", "ca.pem", "", S::TrustFile, "", P::None},
      {"server", "localhost", "", "ca.pem", S::RootBundle, "", P::None},
      {"server", "localhost", "", "", S::None, "unable to get local issuer certificate", P::UntrustedIssuer},
      {"server", "localhost", "", "selfsigned.pem", S::None, "程序自带的根证书：unable to get local issuer certificate",
       P::UntrustedIssuer},
      {"selfsigned", "localhost", "", "", S::None, "self-signed certificate", P::UntrustedIssuer},
      {"selfsigned", "localhost", "selfsigned.pem", "", S::TrustFile, "", P::None},
      {"wronghost", "localhost", "ca.pem", "", S::None, "hostname mismatch", P::WrongName},
      {"wronghost", "localhost", "", "ca.pem", S::None, "程序自带的根证书：hostname mismatch", P::WrongName},
      {"wronghost", "127.0.0.1", "ca.pem", "", S::None, "IP address mismatch", P::WrongName},
      {"expired", "localhost", "ca.pem", "", S::None, "certificate has expired", P::Expired},
      {"expired", "localhost", "", "ca.pem", S::None, "程序自带的根证书：certificate has expired", P::Expired},
      // A caFile that cannot be read refuses; it is not skipped.
      {"server", "localhost", "missing.pem", "ca.pem", S::None, "missing.pem 里的受信任证书", P::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " as " + c.server + ", caFile " + c.trust + ", bundle " + c.bundle);
    Decision decision;
    decision.settings.serverName = c.server;
    decision.settings.trustFile = file(c.trust);
    decision.settings.rootBundle = file(c.bundle);
    decision.settings.skipSystemRoots = true;  // the machine's roots know none of the test CAs anyway
    const bool accepted = c.source != S::None;
    EXPECT_EQ(handshake(c.cert, decision), accepted);
    EXPECT_EQ(decision.calls, 1);
    const mail::TrustVerdict& v = decision.verdict;
    EXPECT_EQ(v.source, c.source) << mail::trustSourceName(v.source) << ": " << v.refusal;
    EXPECT_EQ(v.problem, c.problem) << mail::certificateProblemName(v.problem);
    EXPECT_EQ(v.subject, std::string("/CN=") + (std::string(c.cert) == "selfsigned" ? "localhost" : c.cert));
    EXPECT_GE(v.milliseconds, 0);
    if (accepted) EXPECT_EQ(v.refusal, "");
    else EXPECT_NE(v.refusal.find(c.refusal), std::string::npos) << v.refusal;
  }
}

// The chain as sent may hold the leaf or not, or be missing; a missing leaf
// or server name is refused.
TEST(TrustDecision, TheChainMayHoldTheLeafOrBeMissing) {
  if (!haveCertificates()) GTEST_SKIP() << "needs the test certificates (under Wine: run_with_mail_server.sh)";
  ossl::initialise();
  ossl::X509* leaf = readCertificate(file("server.pem"));
  ossl::X509* other = readCertificate(file("selfsigned.pem"));
  ASSERT_TRUE(leaf && other);
  ossl::Stack* withLeaf = OPENSSL_sk_new_null();
  OPENSSL_sk_push(withLeaf, leaf);
  OPENSSL_sk_push(withLeaf, other);  // an unrelated extra certificate changes nothing
  mail::TrustSettings settings;
  settings.serverName = "localhost";
  settings.trustFile = file("ca.pem");
  settings.skipSystemRoots = true;
  for (ossl::Stack* chain : {static_cast<ossl::Stack*>(nullptr), withLeaf}) {
    const mail::TrustVerdict v = mail::decideTrust(leaf, chain, settings, rt::deadlineIn(30000));
    EXPECT_EQ(v.source, mail::TrustSource::TrustFile) << v.refusal;
    EXPECT_EQ(v.issuer, "/CN=Quillpost Test CA");
  }
  EXPECT_EQ(mail::decideTrust(nullptr, withLeaf, settings, rt::deadlineIn(30000)).refusal,
            "服务器没有发来证书");
  settings.serverName.clear();
  EXPECT_EQ(mail::decideTrust(leaf, withLeaf, settings, rt::deadlineIn(30000)).source, mail::TrustSource::None);
  OPENSSL_sk_free(withLeaf);
  ossl::X509_free(leaf);
  ossl::X509_free(other);
}

// A root that Windows distrusts in part (a date after which nothing it issued
// is trusted, or uses taken back) vouches through no copy of it: not through
// the bundle's (nor, system_roots.h, the ROOT store's snapshot); the chain
// engine, which applies Windows' limits, judges it (here given no time, so
// that nothing else vouches). The operator's own caFile still does.
TEST(TrustDecision, ARootTheSystemDistrustsInPartVouchesNotThroughTheBundle) {
  if (!haveCertificates()) GTEST_SKIP() << "needs the test certificates (under Wine: run_with_mail_server.sh)";
  ossl::initialise();
  ossl::X509* server = readCertificate(file("server.pem"));
  ASSERT_NE(server, nullptr);
  const rt::Bytes ca = mail::test::certificateDer(file("ca.pem"));
  ASSERT_FALSE(ca.empty());
  using S = mail::TrustSource;
  const struct {
    const char* trustFile;
    bool distrustedInPart;
    S source;
  } cases[] = {
      {"", false, S::RootBundle},
      {"", true, S::None},
      {"ca.pem", true, S::TrustFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trustFile) + (c.distrustedInPart ? " distrusted in part" : ""));
    mail::TrustSettings settings;
    settings.serverName = "localhost";
    settings.trustFile = file(c.trustFile);
    settings.rootBundle = file("ca.pem");
    settings.chainEngineMilliseconds = 0;
    if (c.distrustedInPart) settings.partlyDistrustedRoots = {ca};
    const mail::TrustVerdict v = mail::decideTrust(server, nullptr, settings, rt::deadlineIn(30000));
    EXPECT_EQ(v.source, c.source) << mail::trustSourceName(v.source) << ": " << v.refusal;
    if (c.source == S::None)
      EXPECT_NE(v.refusal.find("程序自带的根证书：它的根证书（/CN=Quillpost Test CA）Windows 只在一定限制下信任"),
                rt::Text::npos)
          << v.refusal;
  }
  ossl::X509_free(server);
}

// The chain engine's budget: a check that does not answer in time is left
// behind at the deadline, one that answers gives its verdict and chain.
TEST(TrustDecision, TheChainEngineIsLeftBehindAtItsDeadline) {
  std::vector<rt::Bytes> built;
  rt::Text reason;
  const auto quick = [](rt::Text* why, std::vector<rt::Bytes>* chain) {
    *why = "";
    chain->push_back({1, 2, 3});
    return mail::ChainVerdict::Trusted;
  };
  EXPECT_EQ(mail::runWithin(quick, rt::deadlineIn(5000), &reason, &built), mail::ChainVerdict::Trusted);
  EXPECT_EQ(built, std::vector<rt::Bytes>{rt::Bytes({1, 2, 3})});

  built.clear();
  const auto slow = [](rt::Text* why, std::vector<rt::Bytes>* chain) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a root fetch that hangs
    *why = "late";
    chain->push_back({4});
    return mail::ChainVerdict::Trusted;
  };
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(mail::runWithin(slow, rt::deadlineIn(400), &reason, &built), mail::ChainVerdict::Unavailable);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(380));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_EQ(reason, "证书链检查没有按时答复");
  EXPECT_TRUE(built.empty());
  EXPECT_EQ(mail::runWithin(quick, rt::deadlineIn(-1), &reason, &built), mail::ChainVerdict::Unavailable);
  EXPECT_EQ(reason, "没有剩余时间");
  // The check left behind ends on its own, writing nothing of this caller's.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(built.empty());
}

// The trusted certificates are loaded once per process: a second decision
// with the same settings and the same files builds nothing, whichever server
// it is for; a caFile that changed, or went missing, is loaded again.
TEST(TrustDecision, TheTrustedCertificatesAreLoadedOncePerProcessForTheSameFiles) {
  if (!haveCertificates()) GTEST_SKIP() << "needs the test certificates (under Wine: run_with_mail_server.sh)";
  ossl::initialise();
  qptest::TempFolder dir;
  const std::string trusted = dir.file("trusted.pem");
  ASSERT_TRUE(rt::writeFile(trusted, rt::readFile(file("ca.pem"))));
  ossl::X509* server = readCertificate(file("server.pem"));
  ossl::X509* wronghost = readCertificate(file("wronghost.pem"));
  ASSERT_TRUE(server && wronghost);
  mail::TrustSettings settings;
  settings.serverName = "localhost";
  settings.trustFile = trusted;
  settings.rootBundle = file("selfsigned.pem");
  // The system's roots too, as a send has them: their snapshot is the dearest part.
  settings.skipSystemRoots = false;
  settings.chainEngineMilliseconds = 0;
  struct Step {
    const char* what;
    ossl::X509* leaf;
    bool rewrite;              // trusted.pem gets the content of `content` first ("" deletes it)
    const char* content;
    mail::TrustSource source;  // None: refused
    bool reused;
  };
  using S = mail::TrustSource;
  const Step steps[] = {
      {"first decision", server, false, "", S::TrustFile, false},
      {"second decision, same files", server, false, "", S::TrustFile, true},
      {"another server's certificate, same files", wronghost, false, "", S::None, true},
      {"caFile now holds another certificate", server, true, "selfsigned.pem", S::None, false},
      {"the same again", server, false, "", S::None, true},
      {"caFile gone", server, true, "", S::None, false},
  };
  long long builds = mail::trustMaterialBuilds();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.rewrite) {
      if (*step.content) ASSERT_TRUE(rt::writeFile(trusted, rt::readFile(file(step.content))));
      else ASSERT_TRUE(rt::deleteFile(trusted));
    }
    const mail::TrustVerdict v = mail::decideTrust(step.leaf, nullptr, settings, rt::deadlineIn(30000));
    EXPECT_EQ(v.source, step.source) << mail::trustSourceName(v.source) << ": " << v.refusal;
    EXPECT_EQ(v.materialReused, step.reused);
    const long long now = mail::trustMaterialBuilds();
    EXPECT_EQ(now - builds, step.reused ? 0 : 1);
    builds = now;
  }
  // Other settings have material of their own; the first set's stays.
  settings.trustFile = file("ca.pem");
  EXPECT_EQ(mail::decideTrust(server, nullptr, settings, rt::deadlineIn(30000)).source, S::TrustFile);
  EXPECT_TRUE(mail::decideTrust(server, nullptr, settings, rt::deadlineIn(30000)).materialReused);
  ossl::X509_free(server);
  ossl::X509_free(wronghost);
}

TEST(TrustDecision, MaterialPreparedAheadServesTheFirstDecisionAndFilesChangedLaterStillCount) {
  if (!haveCertificates()) GTEST_SKIP() << "needs the test certificates (under Wine: run_with_mail_server.sh)";
  ossl::initialise();
  qptest::TempFolder dir;
  const std::string trusted = dir.file("prepared-trusted.pem");
  const std::string bundle = dir.file("prepared-bundle.pem");
  ASSERT_TRUE(rt::writeFile(trusted, rt::readFile(file("ca.pem"))));
  ASSERT_TRUE(rt::writeFile(bundle, rt::readFile(file("selfsigned.pem"))));
  ossl::X509* server = readCertificate(file("server.pem"));
  ASSERT_TRUE(server);
  mail::TrustSettings settings;
  settings.serverName = "localhost";
  settings.trustFile = trusted;
  settings.rootBundle = bundle;
  settings.skipSystemRoots = false;
  settings.chainEngineMilliseconds = 0;
  using S = mail::TrustSource;

  // Prepared ahead (the server name plays no part): the first decision loads nothing.
  long long builds = mail::trustMaterialBuilds();
  mail::TrustSettings ahead = settings;
  ahead.serverName.clear();
  mail::prepareTrustMaterial(ahead);
  EXPECT_EQ(mail::trustMaterialBuilds() - builds, 1);
  mail::TrustVerdict v = mail::decideTrust(server, nullptr, settings, rt::deadlineIn(30000));
  EXPECT_EQ(v.source, S::TrustFile) << v.refusal;
  EXPECT_TRUE(v.materialReused);
  EXPECT_EQ(mail::trustMaterialBuilds() - builds, 1);
  // Preparing again for the same files loads nothing either.
  mail::prepareTrustMaterial(ahead);
  EXPECT_EQ(mail::trustMaterialBuilds() - builds, 1);

  // A decision that comes while the preparation still loads waits for it:
  // one load between the two, whichever came first.
  const std::string other = dir.file("prepared-other.pem");
  ASSERT_TRUE(rt::writeFile(other, rt::readFile(file("ca.pem"))));
  settings.trustFile = ahead.trustFile = other;
  builds = mail::trustMaterialBuilds();
  std::thread preparing([&] { mail::prepareTrustMaterial(ahead); });
  v = mail::decideTrust(server, nullptr, settings, rt::deadlineIn(30000));
  preparing.join();
  EXPECT_EQ(v.source, S::TrustFile) << v.refusal;
  EXPECT_EQ(mail::trustMaterialBuilds() - builds, 1);

  // Changed after the preparation: caFile (no longer the server's CA), then
  // the bundle (now the server's CA) are each read again by the next decision.
  struct Change {
    const char* what;
    std::string path;
    const char* content;
    S source;  // None: refused
  };
  const Change changes[] = {
      {"caFile holds another certificate", other, "selfsigned.pem", S::None},
      {"the bundle holds the server's CA", bundle, "ca.pem", S::RootBundle},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // A later time of last writing even where the file system counts in seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(rt::writeFile(change.path, rt::readFile(file(change.content))));
    builds = mail::trustMaterialBuilds();
    v = mail::decideTrust(server, nullptr, settings, rt::deadlineIn(30000));
    EXPECT_EQ(v.source, change.source) << mail::trustSourceName(v.source) << ": " << v.refusal;
    EXPECT_FALSE(v.materialReused);
    EXPECT_EQ(mail::trustMaterialBuilds() - builds, 1);
  }
  ossl::X509_free(server);
}
