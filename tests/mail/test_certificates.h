// The test CA and certificates of tests/servers/make_test_ca.sh, for the tests
// that need the files without a server of their own.
#pragma once
#include <string>

namespace mail::test {

// The file of that name ("ca.pem", "server.pem", "server.key", ...) as this
// platform names it; "" when the certificates cannot be had here (under Wine
// they come from run_with_mail_server.sh).
std::string certificateFile(const std::string& name);

}  // namespace mail::test
