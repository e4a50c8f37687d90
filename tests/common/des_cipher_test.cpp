#include <gtest/gtest.h>

#include <cstdint>

#include "common/des_cipher.h"

namespace {

common::DesKey keyOf(std::uint64_t v) {
  common::DesKey k{};
  for (int i = 7; i >= 0; --i, v >>= 8) k[i] = static_cast<std::uint8_t>(v);
  return k;
}

struct KnownAnswer {
  std::uint64_t key, plain, cipher;
  const char* source;
};

// Published known answers: the FIPS 81 ECB example and entries of the NBS
// validation tables (SP 500-20: variable plaintext, variable key, permutation
// and substitution tests).
const KnownAnswer kKnownAnswers[] = {
    {0x0123456789ABCDEFull, 0x4E6F772069732074ull, 0x3FA40E8A984D4815ull, "FIPS 81 'Now is t'"},
    {0x0101010101010101ull, 0x8000000000000000ull, 0x95F8A5E5DD31D900ull, "variable plaintext 1"},
    {0x0101010101010101ull, 0x4000000000000000ull, 0xDD7F121CA5015619ull, "variable plaintext 2"},
    {0x0101010101010101ull, 0x2000000000000000ull, 0x2E8653104F3834EAull, "variable plaintext 3"},
    {0x8001010101010101ull, 0x0000000000000000ull, 0x95A8D72813DAA94Dull, "variable key 1"},
    {0x4001010101010101ull, 0x0000000000000000ull, 0x0EEC1487DD8C26D5ull, "variable key 2"},
    {0x2001010101010101ull, 0x0000000000000000ull, 0x7AD16FFB79C45926ull, "variable key 3"},
    {0x1046913489980131ull, 0x0000000000000000ull, 0x88D55E54F54C97B4ull, "permutation 1"},
    {0x7CA110454A1A6E57ull, 0x01A1D6D039776742ull, 0x690F5B0D9A26939Bull, "substitution 1"},
    {0x0131D9619DC1376Eull, 0x5CD54CA83DEF57DAull, 0x7A389D10354BD271ull, "substitution 2"},
};

}  // namespace

TEST(DesCipher, MatchesPublishedKnownAnswers) {
  for (const auto& v : kKnownAnswers) {
    SCOPED_TRACE(v.source);
    common::DesCipher des(keyOf(v.key));
    EXPECT_EQ(des.encryptBlock(v.plain), v.cipher);
    EXPECT_EQ(des.decryptBlock(v.cipher), v.plain);
  }
}

TEST(DesCipher, ByteFormTakesTheFirstByteAsMostSignificant) {
  common::DesCipher des(keyOf(0x0123456789ABCDEFull));
  std::uint8_t block[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
  des.encryptBytes(block);
  const std::uint8_t expected[8] = {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], expected[i]) << "byte " << i;
  des.decryptBytes(block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), "Now is t");
}

TEST(DesCipher, IgnoresTheParityBitOfEveryKeyByte) {
  const std::uint64_t key = 0x0123456789ABCDEFull;
  const std::uint64_t plain = 0x0011223344556677ull;
  const std::uint64_t expected = common::DesCipher(keyOf(key)).encryptBlock(plain);
  for (int byte = 0; byte < 8; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(common::DesCipher(keyOf(key ^ (1ull << (8 * byte)))).encryptBlock(plain), expected);
    EXPECT_NE(common::DesCipher(keyOf(key ^ (2ull << (8 * byte)))).encryptBlock(plain), expected);
  }
}
