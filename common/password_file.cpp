#include "common/password_file.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "runtime/secret_wipe.h"
#include "common/password_key.h"

namespace common {
namespace {

std::uint8_t reverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i, b >>= 1) r = static_cast<std::uint8_t>((r << 1) | (b & 1u));
  return r;
}

}  // namespace

const char* const kPasswordNotGbk =
    "密码里有不能保存的字符（例如表情符号、生僻字或中文以外的文字）。邮箱的授权码只由英文字母和数字组成，"
    "请重新输入。密码没有保存，原来的 inc\\config.db 保持不变。";

int passwordCharacters(const rt::Text& gbkPassword) {
  // Counted in place, no decoded copy of the password made: a byte 0x81-0xFE
  // leads a character of two bytes, or of four when a digit follows it
  // (GB 18030's four-byte form).
  int count = 0;
  for (std::size_t i = 0; i < gbkPassword.size(); ++count) {
    const unsigned char b = static_cast<unsigned char>(gbkPassword[i]);
    if (b < 0x81 || b > 0xFE || i + 1 >= gbkPassword.size()) {
      ++i;
      continue;
    }
    const unsigned char next = static_cast<unsigned char>(gbkPassword[i + 1]);
    i += next >= 0x30 && next <= 0x39 ? 4 : 2;
  }
  return count;
}

const rt::Text& passwordKeyText() {
  static const rt::Text text = QP_PASSWORD_KEY_TEXT;
  return text;
}

DesKey passwordFileKey(const rt::Text& keyText) {
  DesKey key{};
  for (std::size_t i = 0; i < keyText.size() && keyText[i] != '\0'; ++i)
    key[i % 8] ^= static_cast<std::uint8_t>(keyText[i]);
  for (auto& b : key) b = reverseBits(b);
  return key;
}

rt::Bytes encryptPasswordFile(const rt::Bytes& password, const rt::Text& keyText) {
  const std::size_t length = password.size();
  if (length == 0 || length > 0x7FFFFFF0u) return rt::Bytes();
  const std::size_t size = (length + 4 + 7) / 8 * 8;
  try {
    rt::Bytes record(size, 0);
    const std::uint32_t l = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i) record[i] = static_cast<std::uint8_t>(l >> (8 * i));
    std::copy(password.begin(), password.end(), record.begin() + 4);
    const DesCipher des(passwordFileKey(keyText));
    for (std::size_t offset = 0; offset < size; offset += 8) des.encryptBytes(record.data() + offset);
    return record;
  } catch (const std::bad_alloc&) {
    return rt::Bytes();
  }
}

rt::Bytes decryptPasswordFile(const rt::Bytes& file, const rt::Text& keyText) {
  const std::size_t size = file.size();
  if (size == 0 || size % 8 != 0) return rt::Bytes();
  try {
    rt::Bytes record(file);
    const DesCipher des(passwordFileKey(keyText));
    for (std::size_t offset = 0; offset < size; offset += 8) des.decryptBytes(record.data() + offset);
    const std::int32_t length = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(record[0]) | static_cast<std::uint32_t>(record[1]) << 8 |
        static_cast<std::uint32_t>(record[2]) << 16 | static_cast<std::uint32_t>(record[3]) << 24);
    // The length must fit the record and leave at most 7 padding bytes.
    const long long l = length, n = static_cast<long long>(size);
    rt::Bytes password;
    if (l > 0 && l <= n - 4 && n < l + 12) password.assign(record.begin() + 4, record.begin() + 4 + length);
    rt::wipeBytes(record);  // the clear record goes; the caller wipes its copy
    return password;
  } catch (const std::bad_alloc&) {
    return rt::Bytes();
  }
}

}  // namespace common
