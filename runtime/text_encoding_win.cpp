#include <windows.h>

#include "runtime/text_encoding.h"

namespace rt {
namespace {

constexpr UINT kGbk = 936;

}  // namespace

std::u16string utf16FromGbk(const Text& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(kGbk, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(kGbk, 0, text.data(), size, reinterpret_cast<wchar_t*>(&out[0]), n);
  return out;
}

Text gbkFromUtf16(const std::u16string& text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(kGbk, 0, wide, size, nullptr, 0, "?", nullptr);
  if (n <= 0) return {};
  Text out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kGbk, 0, wide, size, &out[0], n, "?", nullptr);
  return out;
}

}  // namespace rt
