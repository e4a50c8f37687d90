#include "mail/certificate_trust.h"

#include <vector>

#include "mail/chain_engine.h"
#include "runtime/files.h"

namespace mail {
namespace {

struct PeerCertificates {
  ossl::X509* leaf = nullptr;     // owned
  ossl::Stack* chain = nullptr;   // the connection's; the leaf first
  ~PeerCertificates() {
    if (leaf) ossl::X509_free(leaf);
  }
};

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

// OpenSSL's check of the chain against the certificates of one PEM file only.
// kVerifyOk or OpenSSL's verify error; *unreadable when the file did not load.
long verifyAgainstFile(const rt::Text& file, const PeerCertificates& peer, const rt::Text& serverName,
                       bool* unreadable) {
  *unreadable = false;
  ossl::X509Store* store = ossl::X509_STORE_new();
  if (!store) return -1;
  long result = -1;
  if (ossl::X509_STORE_load_file(store, file.c_str()) != 1) {
    *unreadable = true;
  } else if (ossl::X509StoreContext* context = ossl::X509_STORE_CTX_new()) {
    if (ossl::X509_STORE_CTX_init(context, store, peer.leaf, peer.chain) == 1) {
      ossl::X509VerifyParam* param = ossl::X509_STORE_CTX_get0_param(context);
      const bool named = isAddressLiteral(serverName)
                             ? ossl::X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str()) == 1
                             : ossl::X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), 0) == 1;
      ossl::X509_STORE_CTX_set_purpose(context, ossl::kPurposeSslServer);
      if (named) result = ossl::X509_verify_cert(context) == 1 ? ossl::kVerifyOk : ossl::X509_STORE_CTX_get_error(context);
    }
    ossl::X509_STORE_CTX_free(context);
  }
  ossl::X509_STORE_free(store);
  ossl::ERR_clear_error();
  return result;
}

rt::Text verifyErrorText(long code) {
  if (code < 0) return "cannot run the check";
  return ossl::X509_verify_cert_error_string(code);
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

TrustVerdict decideTrust(ossl::Ssl* ssl, const TrustSettings& settings, rt::Deadline deadline) {
  TrustVerdict verdict;
  PeerCertificates peer;
  peer.leaf = ossl::SSL_get1_peer_certificate(ssl);
  peer.chain = ossl::SSL_get_peer_cert_chain(ssl);
  if (!peer.leaf) {
    verdict.refusal = "the server sent no certificate";
    verdict.problem = CertificateProblem::Other;
    return verdict;
  }
  verdict.subject = nameText(ossl::X509_get_subject_name(peer.leaf));
  verdict.issuer = nameText(ossl::X509_get_issuer_name(peer.leaf));

  const long openssl = ossl::SSL_get_verify_result(ssl);
  if (openssl == ossl::kVerifyOk) {
    // Which of the two files of this source holds the root, for the log.
    bool unreadable = false;
    verdict.source = !settings.trustFile.empty() &&
                             verifyAgainstFile(settings.trustFile, peer, settings.serverName, &unreadable) ==
                                 ossl::kVerifyOk
                         ? TrustSource::TrustFile
                         : TrustSource::SystemRoots;
    return verdict;
  }
  rt::Text refusal = verifyErrorText(openssl);
  if (!lacksTrustedIssuer(openssl)) {
    verdict.refusal = refusal;  // a wrong name, an expired certificate...: no other source is asked
    verdict.problem = certificateProblemOf(openssl);
    return verdict;
  }

  std::vector<rt::Bytes> chain;
  const int count = peer.chain ? ossl::OPENSSL_sk_num(peer.chain) : 0;
  for (int i = 0; i < count; ++i)
    chain.push_back(derOf(static_cast<ossl::X509*>(ossl::OPENSSL_sk_value(peer.chain, i))));
  if (chain.empty()) chain.push_back(derOf(peer.leaf));
  rt::Text why;
  const ChainVerdict windows = checkWithChainEngine(chain, settings.serverName, deadline, &why);
  if (windows == ChainVerdict::Trusted) {
    verdict.source = TrustSource::WindowsChainEngine;
    return verdict;
  }
  if (windows == ChainVerdict::Refused) refusal += "; Windows chain engine: " + why;

  // The last source that looked at the certificate tells what is wrong with it.
  CertificateProblem problem = CertificateProblem::UntrustedIssuer;
  if (!settings.rootBundle.empty() && rt::fileExists(settings.rootBundle)) {
    bool unreadable = false;
    const long bundle = verifyAgainstFile(settings.rootBundle, peer, settings.serverName, &unreadable);
    if (bundle == ossl::kVerifyOk) {
      verdict.source = TrustSource::RootBundle;
      return verdict;
    }
    refusal += "; root bundle: " + (unreadable ? rt::Text("cannot be read") : verifyErrorText(bundle));
    if (!unreadable && bundle >= 0) problem = certificateProblemOf(bundle);
  }
  verdict.refusal = refusal;
  verdict.problem = problem;
  return verdict;
}

}  // namespace mail
