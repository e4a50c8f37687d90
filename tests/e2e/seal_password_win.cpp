// sealpass PASSWORD FILE: writes FILE as inc\config.db holding PASSWORD (taken
// as bytes of the ANSI code page), with the key text of this build. For the
// end-to-end tests, which give msgboard a mailbox password as pwdseal would.
#include <cstdio>
#include <cstring>

#include "common/password_file.h"
#include "runtime/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sealpass PASSWORD FILE\n");
    return 2;
  }
  const rt::Bytes password(argv[1], argv[1] + std::strlen(argv[1]));
  return rt::writeFile(argv[2], common::encryptPasswordFile(password)) ? 0 : 1;
}
