// The DES block cipher (FIPS 46-3): the standard tables and key schedule,
// one 64-bit block at a time. The first byte of a block or key is its most
// significant byte; the low bit of each key byte is the parity bit DES ignores.
#pragma once
#include <array>
#include <cstdint>

namespace common {

using DesKey = std::array<std::uint8_t, 8>;

class DesCipher {
 public:
  explicit DesCipher(const DesKey& key);

  std::uint64_t encryptBlock(std::uint64_t block) const;
  std::uint64_t decryptBlock(std::uint64_t block) const;

  // In place, on the 8 bytes at block.
  void encryptBytes(std::uint8_t* block) const;
  void decryptBytes(std::uint8_t* block) const;

 private:
  std::uint64_t crypt(std::uint64_t block, bool decrypt) const;

  std::array<std::uint64_t, 16> subkeys_{};  // 48 bits each
};

}  // namespace common
