// The test CA and certificates of tests/servers/make_test_ca.sh, for the tests
// that need the files without a server of their own.
#pragma once
#include <string>

#include "mail/openssl_api.h"
#include "runtime/text.h"

namespace mail::test {

// The file of that name ("ca.pem", "server.pem", "server.key", ...) as this
// platform names it; "" when the certificates cannot be had here (under Wine
// they come from run_with_mail_server.sh).
std::string certificateFile(const std::string& name);

// The first certificate of a PEM file; null when there is none. The caller
// frees it (X509_free).
ossl::X509* readCertificate(const std::string& path);
// The first certificate of a PEM file in DER; empty when there is none.
rt::Bytes certificateDer(const std::string& path);

}  // namespace mail::test
