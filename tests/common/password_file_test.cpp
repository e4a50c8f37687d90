#include <gtest/gtest.h>

#include <cstdint>

#include "common/des_cipher.h"
#include "common/password_file.h"

namespace {

const rt::Text kKey = "harbour";

rt::Bytes bytesOf(std::initializer_list<int> values) {
  rt::Bytes b;
  for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

// A file whose plain record the test chooses: the length field and the size.
rt::Bytes sealRecord(std::int32_t lengthField, std::size_t size) {
  rt::Bytes record(size, 'x');
  const std::uint32_t l = static_cast<std::uint32_t>(lengthField);
  for (int i = 0; i < 4; ++i) record[i] = static_cast<std::uint8_t>(l >> (8 * i));
  common::DesCipher des(common::passwordFileKey(kKey));
  for (std::size_t o = 0; o + 8 <= size; o += 8) des.encryptBytes(record.data() + o);
  return record;
}

}  // namespace

TEST(PasswordFile, KeyIsTheFoldedKeyTextWithEveryByteBitReversed) {
  // "harbour" = 68 61 72 62 6F 75 72, one zero byte of padding.
  EXPECT_EQ(common::passwordFileKey("harbour"), (common::DesKey{0x16, 0x86, 0x4E, 0x46, 0xF6, 0xAE, 0x4E, 0x00}));
  // Bytes past the eighth fold back onto the first ones.
  EXPECT_EQ(common::passwordFileKey("\x01\x31" "345678" "\x01"), (common::DesKey{0x00, 0x8C, 0xCC, 0x2C, 0xAC, 0x6C, 0xEC, 0x1C}));
  EXPECT_EQ(common::passwordFileKey(""), common::DesKey{});
}

TEST(PasswordFile, MatchesFilesOfExistingInstallationsByteForByte) {
  // Sealed independently with `openssl enc -des-ecb -nopad -K 16864E46F6AE4E00`.
  EXPECT_EQ(common::encryptPasswordFile(rt::toBytes("abc"), kKey), bytesOf({0xe2, 0x32, 0x1d, 0xa9, 0x0b, 0x47, 0x47, 0x6e}));
  const rt::Bytes gbk = rt::toBytes("\xC3\xDC\xC2\xEB\xB2\xE2\xCA\xD4" "Ab1!");  // 密码测试Ab1!
  const rt::Bytes sealed = bytesOf({0x34, 0xc9, 0xa4, 0xd8, 0x05, 0xd0, 0x0f, 0x29,
                                    0x34, 0xb5, 0x19, 0xc5, 0x4d, 0xcb, 0x32, 0x58});
  EXPECT_EQ(common::encryptPasswordFile(gbk, kKey), sealed);
  EXPECT_EQ(common::decryptPasswordFile(sealed, kKey), gbk);
}

// inc\config.db as the first release (1.0.0, whose texts were GBK inside)
// sealed 密码测试Ab1!: its sealpass, under code page 936, wrote these bytes.
// This build opens it unchanged: the GBK bytes the login sends, and the
// characters the check counts.
TEST(PasswordFile, AFileSealedByTheFirstReleaseOpensUnchanged) {
  const rt::Bytes sealedBy100 = bytesOf({0x34, 0xc9, 0xa4, 0xd8, 0x05, 0xd0, 0x0f, 0x29,
                                         0x34, 0xb5, 0x19, 0xc5, 0x4d, 0xcb, 0x32, 0x58});
  const rt::Bytes clear = common::decryptPasswordFile(sealedBy100);
  EXPECT_EQ(clear, rt::toBytes("\xC3\xDC\xC2\xEB\xB2\xE2\xCA\xD4" "Ab1!"));
  EXPECT_EQ(common::passwordCharacters(rt::Text(clear.begin(), clear.end())), 8);
  // And what this build seals for the same password is the same file.
  EXPECT_EQ(common::encryptPasswordFile(clear), sealedBy100);
}

TEST(PasswordFile, RoundTripsEveryLengthWithTheRecordSize) {
  for (int length = 1; length <= 40; ++length) {
    SCOPED_TRACE(length);
    rt::Bytes password;
    for (int i = 0; i < length; ++i) password.push_back(static_cast<std::uint8_t>(0x80 + i * 7));
    const rt::Bytes file = common::encryptPasswordFile(password, kKey);
    EXPECT_EQ(file.size(), static_cast<std::size_t>((length + 4 + 7) / 8 * 8));
    EXPECT_EQ(common::decryptPasswordFile(file, kKey), password);
  }
}

TEST(PasswordFile, SizesAndPadding) {
  const struct { int length; std::size_t size; } table[] = {{4, 8}, {5, 16}, {12, 16}, {13, 24}};
  common::DesCipher des(common::passwordFileKey(kKey));
  for (const auto& row : table) {
    SCOPED_TRACE(row.length);
    rt::Bytes file = common::encryptPasswordFile(rt::Bytes(static_cast<std::size_t>(row.length), 'p'), kKey);
    ASSERT_EQ(file.size(), row.size);
    for (std::size_t o = 0; o < file.size(); o += 8) des.decryptBytes(file.data() + o);
    EXPECT_EQ(file[0], row.length);
    EXPECT_EQ(file[1] | file[2] | file[3], 0);
    for (std::size_t i = 4 + row.length; i < file.size(); ++i) EXPECT_EQ(file[i], 0) << "padding byte " << i;
  }
}

TEST(PasswordFile, EmptyPasswordIsAnEmptyFileAndBack) {
  EXPECT_TRUE(common::encryptPasswordFile(rt::Bytes(), kKey).empty());
  EXPECT_TRUE(common::decryptPasswordFile(rt::Bytes(), kKey).empty());
}

TEST(PasswordFile, RefusesFilesThatFailTheLengthChecks) {
  const struct { const char* what; rt::Bytes file; } table[] = {
      {"12 bytes", rt::Bytes(12, 0x55)},
      {"7 bytes", rt::Bytes(7, 0x55)},
      {"17 bytes", rt::Bytes(17, 0x55)},
      {"length 0", sealRecord(0, 8)},
      {"negative length", sealRecord(-1, 16)},
      {"most negative length", sealRecord(INT32_MIN, 16)},
      {"length beyond the record", sealRecord(5, 8)},
      {"length of the whole record", sealRecord(16, 16)},
      {"8 padding bytes", sealRecord(4, 16)},
      {"12 padding bytes", sealRecord(8, 24)},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(common::decryptPasswordFile(row.file, kKey).empty());
  }
  // The limits just inside: 7 padding bytes, no padding.
  EXPECT_EQ(common::decryptPasswordFile(sealRecord(5, 16), kKey), rt::Bytes(5, 'x'));
  EXPECT_EQ(common::decryptPasswordFile(sealRecord(12, 16), kKey), rt::Bytes(12, 'x'));
}

TEST(PasswordFile, WrongKeyTextDoesNotGiveThePassword) {
  const rt::Bytes password = rt::toBytes("secret-mailbox-password");
  const rt::Bytes file = common::encryptPasswordFile(password, kKey);
  EXPECT_NE(common::decryptPasswordFile(file, "harbor"), password);
}

TEST(PasswordFile, KeyTextsDifferingOnlyInTopBitsGiveTheSameKey) {
  // After bit reversal the top bit of each folded byte is the DES parity bit.
  const rt::Text flipped = "\xE8" "a" "\xF2" "bo" "\xF5" "r";  // h, r, u with the top bit set
  EXPECT_NE(common::passwordFileKey(flipped), common::passwordFileKey(kKey));
  const rt::Bytes password = rt::toBytes("same key");
  EXPECT_EQ(common::encryptPasswordFile(password, flipped), common::encryptPasswordFile(password, kKey));
  EXPECT_EQ(common::decryptPasswordFile(common::encryptPasswordFile(password, kKey), flipped), password);
}
