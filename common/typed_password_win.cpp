#include "common/typed_password.h"

#include "common/password_file.h"
#include "runtime/secret_wipe.h"

namespace common {

bool sealTypedPassword(rt::UnitId window, rt::UnitId edit, rt::Bytes* sealed) {
  sealed->clear();
  rt::Text password;
  const bool fits = rt::readSecretGbk(window, edit, &password);
  rt::Bytes clear(password.begin(), password.end());
  rt::wipeText(password);
  if (fits && !clear.empty()) *sealed = encryptPasswordFile(clear);
  rt::wipeBytes(clear);
  return fits;
}

}  // namespace common
