// The key text built into the programs against a config.db that the
// openssl tool seals here, outside the project's code: the default build
// must open the files of existing installations ("harbour").
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/files.h"
#include "common/password_file.h"
#include "tests/support/test_support.h"

namespace {

// The DES key of a key text, worked out here on its own: the text's bytes
// folded onto eight, each byte's bits reversed; as hex for openssl.
std::string keyHex(const std::string& keyText) {
  unsigned char key[8] = {};
  for (std::size_t i = 0; i < keyText.size(); ++i) key[i % 8] ^= static_cast<unsigned char>(keyText[i]);
  std::string hex;
  char digits[3];
  for (unsigned char b : key) {
    unsigned char r = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (b & (1u << bit)) r |= static_cast<unsigned char>(0x80u >> bit);
    std::snprintf(digits, sizeof digits, "%02X", r);
    hex += digits;
  }
  return hex;
}

}  // namespace

TEST(InstalledPasswordFile, DefaultKeyTextOpensAFileSealedByTheOpensslTool) {
  ASSERT_EQ(keyHex("harbour"), "16864E46F6AE4E00");
  const std::string password = "Mailbox-Pass1\xC3\xDC\xC2\xEB";  // 17 bytes, 密码 in GBK at the end
  // The plain record: length (little-endian), the bytes, zeros to 24.
  std::string record(24, '\0');
  record[0] = static_cast<char>(password.size());
  record.replace(4, password.size(), password);

  qptest::TempFolder dir;
  const std::string plain = dir.file("record.bin"), sealed = dir.file("config.db");
  ASSERT_TRUE(rt::writeFile(plain, rt::Bytes(record.begin(), record.end())));
  const std::string command = "openssl enc -des-ecb -provider legacy -provider default -nopad -K " +
                              keyHex("harbour") + " -in '" + plain + "' -out '" + sealed + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const rt::Bytes file = rt::readFile(sealed);
  ASSERT_EQ(file.size(), 24u);

  // The build's own key text (no key passed): a build whose default changed
  // could no longer read any installed config.db.
  EXPECT_EQ(common::decryptPasswordFile(file), rt::Bytes(password.begin(), password.end()))
      << "this build seals inc\\config.db with the key text \"" << common::passwordKeyText()
      << "\", not the default \"harbour\" of existing installations";
  EXPECT_EQ(common::encryptPasswordFile(rt::Bytes(password.begin(), password.end())), file);
}
