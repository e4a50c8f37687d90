#include "mail/certificate_trust.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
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

// A store of one PEM file alone. *unreadable when the file did not load.
void loadFile(Store& store, const rt::Text& file, bool* unreadable) {
  *unreadable = !store.get() || ossl::X509_STORE_load_file(store.get(), file.c_str()) != 1;
  ossl::ERR_clear_error();
}

// What the stores were built from: the settings, and each file as it was then.
struct MaterialOrigin {
  rt::Text trustFile;
  rt::Text rootBundle;
  bool skipSystemRoots = false;
  std::vector<rt::Bytes> partlyDistrustedRoots;
  long long trustFileSize = -1, trustFileTime = -1;
  long long bundleSize = -1, bundleTime = -1;

  explicit MaterialOrigin(const TrustSettings& settings)
      : trustFile(settings.trustFile),
        rootBundle(settings.rootBundle),
        skipSystemRoots(settings.skipSystemRoots),
        partlyDistrustedRoots(settings.partlyDistrustedRoots) {
    if (!trustFile.empty()) {
      trustFileSize = rt::fileSize(trustFile);
      trustFileTime = rt::fileWriteTime(trustFile);
    }
    if (!rootBundle.empty()) {
      bundleSize = rt::fileSize(rootBundle);
      bundleTime = rt::fileWriteTime(rootBundle);
    }
  }
  bool operator==(const MaterialOrigin& o) const {
    return trustFile == o.trustFile && rootBundle == o.rootBundle && skipSystemRoots == o.skipSystemRoots &&
           partlyDistrustedRoots == o.partlyDistrustedRoots &&
           trustFileSize == o.trustFileSize && trustFileTime == o.trustFileTime && bundleSize == o.bundleSize &&
           bundleTime == o.bundleTime;
  }
};

// The stores the first two sources verify against. Built once and only read
// afterwards (OpenSSL's stores take concurrent verifications).
struct TrustMaterial {
  explicit TrustMaterial(const MaterialOrigin& from) : origin(from) {}
  MaterialOrigin origin;
  Store first;                      // the system's roots and caFile
  std::vector<rt::Bytes> partlyDistrusted;  // the system's roots left out of it, which Windows distrusts in part
  bool trustFileUnreadable = false;
  Store trustFileAlone;             // caFile alone: which of the two holds the root
  bool bundlePresent = false;
  bool bundleUnreadable = false;
  Store bundle;
};

std::shared_ptr<const TrustMaterial> buildMaterial(const MaterialOrigin& origin) {
  auto m = std::make_shared<TrustMaterial>(origin);
  // A machine without roots may still trust caFile.
  if (!origin.skipSystemRoots) addSystemRoots(m->first.get(), &m->partlyDistrusted, origin.partlyDistrustedRoots);
  if (!origin.trustFile.empty()) {
    m->trustFileUnreadable =
        !m->first.get() || ossl::X509_STORE_load_file(m->first.get(), origin.trustFile.c_str()) != 1;
    ossl::ERR_clear_error();
    if (!m->trustFileUnreadable) {
      bool unreadable = false;
      loadFile(m->trustFileAlone, origin.trustFile, &unreadable);
      m->trustFileUnreadable = unreadable;
    }
  }
  m->bundlePresent = !origin.rootBundle.empty() && rt::fileExists(origin.rootBundle);
  if (m->bundlePresent) loadFile(m->bundle, origin.rootBundle, &m->bundleUnreadable);
  return m;
}

std::atomic<long long> materialBuilds{0};

// The process's material for these settings, built when none fits.
// *reused tells which. Built under the lock: a decision that comes while the
// same material is being built (ahead of time, by prepareTrustMaterial)
// waits for it and finds it.
std::shared_ptr<const TrustMaterial> materialFor(const TrustSettings& settings, bool* reused) {
  // A few sets of settings are kept (the mail's and a robot's may differ).
  constexpr std::size_t kKept = 4;
  static std::mutex mutex;
  static std::vector<std::shared_ptr<const TrustMaterial>> kept;
  const MaterialOrigin origin(settings);
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if ((*it)->origin == origin) {
      *reused = true;
      std::shared_ptr<const TrustMaterial> found = *it;
      kept.erase(it);
      kept.push_back(found);  // the most recent last
      return found;
    }
  *reused = false;
  std::shared_ptr<const TrustMaterial> built = buildMaterial(origin);
  ++materialBuilds;
  if (kept.size() >= kKept) kept.erase(kept.begin());
  kept.push_back(built);
  return built;
}

rt::Text verifyErrorText(long code) {
  if (code < 0) return "检查没能进行到底";
  return ossl::X509_verify_cert_error_string(code);
}

// A certificate's subject, from its DER; "?" when it cannot be read.
rt::Text subjectOf(const rt::Bytes& der) {
  const unsigned char* p = der.data();
  ossl::X509* x = ossl::d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  rt::Text subject = x ? nameText(ossl::X509_get_subject_name(x)) : rt::Text();
  if (x) ossl::X509_free(x);
  return subject.empty() ? rt::Text("?") : subject;
}

// The first certificate of either list that the system distrusts, by its
// subject; "" when none.
rt::Text distrustedAmong(const std::vector<rt::Bytes>& path, const std::vector<rt::Bytes>& sent) {
  const std::vector<rt::Bytes> distrusted = distrustedCertificates();
  if (distrusted.empty()) return rt::Text();
  for (const std::vector<rt::Bytes>* list : {&path, &sent})
    for (const rt::Bytes& der : *list) {
      if (std::find(distrusted.begin(), distrusted.end(), der) == distrusted.end()) continue;
      return subjectOf(der);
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
      return refuse("证书链里有系统不信任的证书（" + distrusted + "）", CertificateProblem::Other);
    verdict.source = source;
    return verdict;
  };
  std::vector<rt::Bytes> path;
  bool reused = false;
  const std::shared_ptr<const TrustMaterial> material = materialFor(settings, &reused);
  verdict.materialReused = reused;

  // 1. The system's roots and the operator's caFile, one store.
  if (material->trustFileUnreadable)
    return refuse("无法读取 " + settings.trustFile + " 里的受信任证书", CertificateProblem::Other);
  const long first = verify(material->first.get(), sent, settings.serverName, &path);
  if (first == ossl::kVerifyOk) {
    // Which of the two holds the root, for the log.
    const bool byFile = !settings.trustFile.empty() &&
                        verify(material->trustFileAlone.get(), sent, settings.serverName, nullptr) == ossl::kVerifyOk;
    return vouch(byFile ? TrustSource::TrustFile : TrustSource::SystemRoots, path);
  }
  rt::Text refusal = verifyErrorText(first);
  // A wrong name, an expired certificate...: no other source is asked.
  if (first != kNotVerified && !lacksTrustedIssuer(first)) return refuse(refusal, certificateProblemOf(first));

  // 2. The bundle beside the program: no network either.
  CertificateProblem problem = CertificateProblem::UntrustedIssuer;
  if (material->bundlePresent) {
    const bool unreadable = material->bundleUnreadable;
    const long bundle = unreadable ? kNotVerified : verify(material->bundle.get(), sent, settings.serverName, &path);
    const auto& limited = material->partlyDistrusted;
    if (bundle == ossl::kVerifyOk && std::find(limited.begin(), limited.end(), path.back()) == limited.end())
      return vouch(TrustSource::RootBundle, path);
    if (bundle == ossl::kVerifyOk)
      // Its root is one Windows distrusts in part: the bundle's copy of it
      // would vouch without those limits, the chain engine applies them.
      refusal += "；程序自带的根证书：它的根证书（" + subjectOf(path.back()) + "）Windows 只在一定限制下信任，交给 Windows 证书链检查";
    else
      refusal += "；程序自带的根证书：" + (unreadable ? rt::Text("无法读取") : verifyErrorText(bundle));
    if (!unreadable && bundle > 0) {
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
  if (!why.empty()) refusal += "；Windows 证书链检查：" + why;
  // The last source that verified the certificate tells what is wrong with it.
  return refuse(refusal, problem);
}

}  // namespace

long long trustMaterialBuilds() { return materialBuilds.load(); }

void prepareTrustMaterial(const TrustSettings& settings) {
  ossl::initialise();
  bool reused = false;
  materialFor(settings, &reused);
}

rt::Text programRootBundle() {
  const rt::Text separator = rt::pathSeparator();
  return rt::runDirectory() + separator + "inc" + separator + "cacert.pem";
}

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
    verdict.refusal = "服务器没有发来证书";
    verdict.problem = CertificateProblem::Other;
    return verdict;
  }
  if (settings.serverName.empty()) {
    verdict.refusal = "没有可用来核对证书的服务器名";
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
