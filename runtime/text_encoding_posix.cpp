// GBK and GB 18030 through iconv ("CP936": GBK with 0x80 as the euro sign,
// as Windows has it).
#include <iconv.h>

#include <cerrno>

#include "runtime/secret_wipe.h"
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

  // Converts the bytes into *out. On a sequence it cannot take: with
  // replacement given, skips one input byte and writes the replacement
  // instead; without, stops and returns false.
  bool run(const char* in, std::size_t size, const std::string* replacement, std::string* out) {
    if (!ok()) return false;
    char buffer[4096];
    char* input = const_cast<char*>(in);
    std::size_t left = size;
    while (left > 0) {
      char* output = buffer;
      std::size_t room = sizeof buffer;
      const std::size_t r = iconv(cd_, &input, &left, &output, &room);
      out->append(buffer, static_cast<std::size_t>(output - buffer));
      if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // A sequence it cannot take, or one cut short at the end.
      if (!replacement) return false;
      ++input;
      --left;
      *out += *replacement;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool gbkFromUtf8(const Text& text, Text* gbk) {
  wipeText(*gbk);
  Converter c("CP936", "UTF-8");
  Text out;
  if (!c.run(text.data(), text.size(), nullptr, &out)) {
    wipeText(out);
    return false;
  }
  gbk->swap(out);
  return true;
}

bool gbkFromUtf16(const char16_t* units, std::size_t size, Text* gbk) {
  Text utf8 = utf8FromUtf16(units, size);
  const bool ok = gbkFromUtf8(utf8, gbk);
  wipeText(utf8);
  if (!ok) wipeText(*gbk);
  return ok;
}

Text utf8FromGb18030(const char* bytes, std::size_t size) {
  Converter c("UTF-8", "GB18030");
  const std::string replacement = "\xEF\xBF\xBD";
  Text out;
  c.run(bytes, size, &replacement, &out);
  return out;
}

}  // namespace rt
