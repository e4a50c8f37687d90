#include "tests/mail/test_certificates.h"

#include "tests/mail/mail_servers.h"

namespace mail::test {

std::string certificateFile(const std::string& name) {
  static const Certificates made;  // once for the whole test program
  return made.file(name);
}

}  // namespace mail::test
