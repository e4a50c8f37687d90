#include "tests/mail/test_certificates.h"

#include "tests/mail/wine_servers.h"

namespace mail::test {

std::string certificateFile(const std::string& name) {
  const std::string folder = winetest::variable("QP_MAIL_CERTS");
  return folder.empty() ? std::string() : winetest::windowsPath(folder) + "\\" + name;
}

}  // namespace mail::test
