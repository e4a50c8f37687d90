// Code page 936 through iconv ("CP936": GBK with 0x80 as the euro sign, as
// Windows has it).
#include <iconv.h>

#include <cerrno>

#include "runtime/text_encoding.h"

namespace rt {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts what it can; on a sequence it cannot take, skips `skip` input
  // bytes and writes `replacement` instead.
  std::string run(const char* in, std::size_t size, std::size_t skip, const std::string& replacement) {
    std::string out;
    if (!ok()) return out;
    char buffer[4096];
    char* input = const_cast<char*>(in);
    std::size_t left = size;
    while (left > 0) {
      char* output = buffer;
      std::size_t room = sizeof buffer;
      const std::size_t r = iconv(cd_, &input, &left, &output, &room);
      out.append(buffer, static_cast<std::size_t>(output - buffer));
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
        const std::size_t n = left < skip ? left : skip;
        input += n;
        left -= n;
        out += replacement;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::u16string utf16FromGbk(const Text& text) {
  Converter c("UTF-16LE", "CP936");
  const std::string bytes = c.run(text.data(), text.size(), 1, std::string("\xFD\xFF", 2));
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

Text gbkFromUtf16(const std::u16string& text) {
  std::string bytes(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  Converter c("CP936", "UTF-16LE");
  return c.run(bytes.data(), bytes.size(), 2, "?");
}

}  // namespace rt
