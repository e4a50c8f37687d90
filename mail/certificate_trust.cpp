#include "mail/certificate_trust.h"

#include <algorithm>
#include <vector>

#include "mail/chain_engine.h"
#include "mail/system_roots.h"
#include "runtime/files.h"

namespace mail {
namespace {

// A verify result of no check at all: the store or the context could not be made.
constexpr long kNotVerified = -1;

rt::Text nameText(ossl::X509Name* name) {
  if (!name) return rt::Text();
  char text[512] = {};
  return ossl::X509_NAME_oneline(name, text, sizeof text) ? rt::Text(text) : rt::Text();
}

rt::Bytes derOf(ossl::X509* x) {
  const int size = ossl::i2d_X509(x, nullptr);
  if (size <= 0) return rt::Bytes();
  rt::Bytes der(static_cast<std::size_t>(size));
  unsigned char* p = der.data();
  ossl::i2d_X509(x, &p);
  return der;
}

// An OpenSSL certificate store, freed with this value.
class Store {
 public:
  Store() : store_(ossl::X509_STORE_new()) {}
  ~Store() {
    if (store_) ossl::X509_STORE_free(store_);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ossl::X509Store* get() const { return store_; }

 private:
  ossl::X509Store* store_;
};

// What the server sent, as OpenSSL and Windows each take it.
struct Sent {
  ossl::X509* leaf = nullptr;
  ossl::Stack* chain = nullptr;
  std::vector<rt::Bytes> der;  // the leaf first, then the rest of the chain as sent
};

// One complete verification of the sent chain against the store, with the
// server name and the purpose of a TLS server. kVerifyOk only when the check
// ran to its end and succeeded; *path then holds the verified chain (DER,
// the leaf first, the trust anchor last).
long verify(ossl::X509Store* store, const Sent& sent, const rt::Text& serverName, std::vector<rt::Bytes>* path) {
  long result = kNotVerified;
  ossl::X509StoreContext* context = store ? ossl::X509_STORE_CTX_new() : nullptr;
  if (context) {
    if (ossl::X509_STORE_CTX_init(context, store, sent.leaf, sent.chain) == 1) {
      ossl::X509VerifyParam* param = ossl::X509_STORE_CTX_get0_param(context);
      const bool named = isAddressLiteral(serverName)
                             ? ossl::X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str()) == 1
                             : ossl::X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), 0) == 1;
      ossl::X509_STORE_CTX_set_purpose(context, ossl::kPurposeSslServer);
      if (named) {
        const int verified = ossl::X509_verify_cert(context);
        const long error = ossl::X509_STORE_CTX_get_error(context);
        // Success counts only with the error slot agreeing: a check that
        // stopped early says so in one of the two.
        if (verified == 1 && error == ossl::kVerifyOk) {
          result = ossl::kVerifyOk;
          if (path) {
            path->clear();
            ossl::Stack* chain = ossl::X509_STORE_CTX_get0_chain(context);
            const int count = chain ? ossl::OPENSSL_sk_num(chain) : 0;
            for (int i = 0; i < count; ++i)
              path->push_back(derOf(static_cast<ossl::X509*>(ossl::OPENSSL_sk_value(chain, i))));
            if (path->empty()) result = kNotVerified;
          }
        } else {
          result = verified == 1 || error == ossl::kVerifyOk ? kNotVerified : error;
        }
      }
    }
    ossl::X509_STORE_CTX_free(context);
  }
  ossl::ERR_clear_error();
  return result;
}

// The check of one PEM file alone. *unreadable when the file did not load.
long verifyAgainstFile(const rt::Text& file, const Sent& sent, const rt::Text& serverName, bool* unreadable,
                       std::vector<rt::Bytes>* path) {
  Store store;
  *unreadable = store.get() && ossl::X509_STORE_load_file(store.get(), file.c_str()) != 1;
  ossl::ERR_clear_error();
  if (*unreadable) return kNotVerified;
  return verify(store.get(), sent, serverName, path);
}

rt::Text verifyErrorText(long code) {
  if (code < 0) return "the check could not run to its end";
  return ossl::X509_verify_cert_error_string(code);
}

// The first certificate of either list that the system distrusts, by its
// subject; "" when none.
rt::Text distrustedAmong(const std::vector<rt::Bytes>& path, const std::vector<rt::Bytes>& sent) {
  const std::vector<rt::Bytes> distrusted = distrustedCertificates();
  if (distrusted.empty()) return rt::Text();
  for (const std::vector<rt::Bytes>* list : {&path, &sent})
    for (const rt::Bytes& der : *list) {
      if (std::find(distrusted.begin(), distrusted.end(), der) == distrusted.end()) continue;
      const unsigned char* p = der.data();
      ossl::X509* x = ossl::d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      rt::Text subject = x ? nameText(ossl::X509_get_subject_name(x)) : rt::Text();
      if (x) ossl::X509_free(x);
      return subject.empty() ? rt::Text("?") : subject;
    }
  return rt::Text();
}

TrustVerdict decide(const Sent& sent, const TrustSettings& settings, rt::Deadline deadline) {
  TrustVerdict verdict;
  verdict.subject = nameText(ossl::X509_get_subject_name(sent.leaf));
  verdict.issuer = nameText(ossl::X509_get_issuer_name(sent.leaf));
  auto refuse = [&](const rt::Text& why, CertificateProblem problem) {
    verdict.source = TrustSource::None;
    verdict.refusal = why;
    verdict.problem = problem;
    return verdict;
  };
  // Whichever source vouched: nothing the system distrusts in the chain.
  auto vouch = [&](TrustSource source, const std::vector<rt::Bytes>& path) {
    const rt::Text distrusted = distrustedAmong(path, sent.der);
    if (!distrusted.empty())
      return refuse("the system distrusts a certificate of the chain (" + distrusted + ")", CertificateProblem::Other);
    verdict.source = source;
    return verdict;
  };
  std::vector<rt::Bytes> path;

  // 1. The system's roots and the operator's caFile, one store.
  long first = kNotVerified;
  {
    Store store;
    if (!settings.skipSystemRoots) addSystemRoots(store.get());  // a machine without roots may still trust caFile
    if (!settings.trustFile.empty() && (!store.get() || ossl::X509_STORE_load_file(store.get(), settings.trustFile.c_str()) != 1)) {
      ossl::ERR_clear_error();
      return refuse("the trusted certificates of " + settings.trustFile + " cannot be read", CertificateProblem::Other);
    }
    first = verify(store.get(), sent, settings.serverName, &path);
  }
  if (first == ossl::kVerifyOk) {
    // Which of the two holds the root, for the log.
    bool unreadable = false;
    const bool byFile = !settings.trustFile.empty() &&
                        verifyAgainstFile(settings.trustFile, sent, settings.serverName, &unreadable, nullptr) ==
                            ossl::kVerifyOk;
    return vouch(byFile ? TrustSource::TrustFile : TrustSource::SystemRoots, path);
  }
  rt::Text refusal = verifyErrorText(first);
  // A wrong name, an expired certificate...: no other source is asked.
  if (first != kNotVerified && !lacksTrustedIssuer(first)) return refuse(refusal, certificateProblemOf(first));

  // 2. The bundle beside the program: no network either.
  CertificateProblem problem = CertificateProblem::UntrustedIssuer;
  if (!settings.rootBundle.empty() && rt::fileExists(settings.rootBundle)) {
    bool unreadable = false;
    const long bundle = verifyAgainstFile(settings.rootBundle, sent, settings.serverName, &unreadable, &path);
    if (bundle == ossl::kVerifyOk) return vouch(TrustSource::RootBundle, path);
    refusal += "; root bundle: " + (unreadable ? rt::Text("cannot be read") : verifyErrorText(bundle));
    if (!unreadable && bundle >= 0) {
      problem = certificateProblemOf(bundle);
      // Issued for another name: no chain engine makes it the server's.
      if (problem == CertificateProblem::WrongName) return refuse(refusal, problem);
    }
  }

  // 3. The chain engine, last and within its own budget.
  const long long budget = std::min(std::max(settings.chainEngineMilliseconds, 0LL), kChainEngineMostMilliseconds);
  rt::Text why;
  const ChainVerdict windows =
      checkWithChainEngine(sent.der, settings.serverName, rt::earlier(rt::deadlineIn(budget), deadline), &why, &path);
  if (windows == ChainVerdict::Trusted) return vouch(TrustSource::WindowsChainEngine, path);
  if (!why.empty()) refusal += "; Windows chain engine: " + why;
  // The last source that verified the certificate tells what is wrong with it.
  return refuse(refusal, problem);
}

}  // namespace

bool isAddressLiteral(const rt::Text& name) {
  if (name.find(':') != rt::Text::npos) return true;
  for (char c : name)
    if ((c < '0' || c > '9') && c != '.') return false;
  return !name.empty();
}

bool lacksTrustedIssuer(long verifyResult) {
  switch (verifyResult) {
    case ossl::kVerifyUnableToGetIssuerCert:
    case ossl::kVerifyUnableToGetIssuerLocally:
    case ossl::kVerifyUnableToVerifyLeafSignature:
    case ossl::kVerifyDepthZeroSelfSigned:
    case ossl::kVerifySelfSignedInChain:
      return true;
    default:
      return false;
  }
}

CertificateProblem certificateProblemOf(long verifyResult) {
  if (lacksTrustedIssuer(verifyResult)) return CertificateProblem::UntrustedIssuer;
  switch (verifyResult) {
    case ossl::kVerifyHostnameMismatch:
    case ossl::kVerifyIpAddressMismatch:
      return CertificateProblem::WrongName;
    case ossl::kVerifyCertHasExpired:
      return CertificateProblem::Expired;
    case ossl::kVerifyCertNotYetValid:
      return CertificateProblem::NotYetValid;
    default:
      return CertificateProblem::Other;
  }
}

TrustVerdict decideTrust(ossl::X509* leaf, ossl::Stack* chain, const TrustSettings& settings, rt::Deadline deadline) {
  const rt::Clock::time_point start = rt::Clock::now();
  TrustVerdict verdict;
  if (!leaf) {
    verdict.refusal = "the server sent no certificate";
    verdict.problem = CertificateProblem::Other;
    return verdict;
  }
  if (settings.serverName.empty()) {
    verdict.refusal = "no server name to check the certificate against";
    verdict.problem = CertificateProblem::Other;
    return verdict;
  }
  ossl::initialise();
  Sent sent;
  sent.leaf = leaf;
  sent.chain = chain;
  sent.der.push_back(derOf(leaf));
  const int count = chain ? ossl::OPENSSL_sk_num(chain) : 0;
  for (int i = 0; i < count; ++i) {
    rt::Bytes der = derOf(static_cast<ossl::X509*>(ossl::OPENSSL_sk_value(chain, i)));
    if (!der.empty() && der != sent.der.front()) sent.der.push_back(std::move(der));
  }
  verdict = decide(sent, settings, deadline);
  verdict.milliseconds = rt::millisecondsSince(start);
  return verdict;
}

}  // namespace mail
