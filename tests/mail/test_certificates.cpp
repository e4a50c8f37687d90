#include "tests/mail/test_certificates.h"

#include "runtime/files.h"

namespace mail::test {
namespace {

const rt::ExternalFunction<ossl::Bio* (*)(const void*, int)> BIO_new_mem_buf{ossl::kCryptoLibrary, "BIO_new_mem_buf"};
const rt::ExternalFunction<ossl::X509* (*)(ossl::Bio*, ossl::X509**, void*, void*)> PEM_read_bio_X509{
    ossl::kCryptoLibrary, "PEM_read_bio_X509"};

}  // namespace

ossl::X509* readCertificate(const std::string& path) {
  const rt::Bytes pem = rt::readFile(path);
  ossl::Bio* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  ossl::X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  if (bio) ossl::BIO_free(bio);
  return x;
}

rt::Bytes certificateDer(const std::string& path) {
  ossl::X509* x = readCertificate(path);
  if (!x) return rt::Bytes();
  const int size = ossl::i2d_X509(x, nullptr);
  rt::Bytes der(size > 0 ? static_cast<std::size_t>(size) : 0);
  unsigned char* p = der.data();
  if (size > 0) ossl::i2d_X509(x, &p);
  ossl::X509_free(x);
  return der;
}

}  // namespace mail::test
