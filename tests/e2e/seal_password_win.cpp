// sealpass PASSWORD FILE: writes FILE as inc\config.db holding PASSWORD (its
// GBK bytes, as pwdseal seals a typed password), with the key text of this
// build. For the end-to-end tests, which give msgboard a mailbox password as
// pwdseal would. The arguments are taken in UTF-16: a FILE in a folder named
// in any script works on any code page.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "common/password_file.h"
#include "runtime/files.h"
#include "runtime/text_encoding.h"

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 3) {
    std::fprintf(stderr, "usage: sealpass PASSWORD FILE\n");
    return 2;
  }
  rt::Text password;
  if (!rt::gbkFromUtf8(rt::textOfWide(argv[1]), &password)) {
    std::fprintf(stderr, "sealpass: the password holds a character GBK lacks\n");
    return 2;
  }
  const rt::Text file = rt::textOfWide(argv[2]);
  LocalFree(argv);
  return rt::writeFile(file, common::encryptPasswordFile(rt::toBytes(password))) ? 0 : 1;
}
