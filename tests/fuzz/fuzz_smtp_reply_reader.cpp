// The reply reader under arbitrary server bytes in arbitrary pieces: replies
// come out whole, in order, within the limits, and nothing is lost or invented.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mail/smtp_reply_reader.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A complete reply: lines ended by LF, all but the last continued with "-".
void checkReply(const std::string& reply) {
  check(!reply.empty() && reply.back() == '\n');
  check(reply.size() <= mail::SmtpReplyReader::kMostBytes);
  std::size_t start = 0, lines = 0;
  while (start < reply.size()) {
    const std::size_t lf = reply.find('\n', start);
    check(lf != std::string::npos);
    ++lines;
    const bool continues = lf - start > 3 && reply[start + 3] == '-';
    check(continues == (lf + 1 != reply.size()));
    start = lf + 1;
  }
  check(lines <= mail::SmtpReplyReader::kMostLines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the piece size, the rest is what the server sent.
  const std::size_t piece = data[0] % 17 + 1;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  mail::SmtpReplyReader reader;
  std::string taken;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::string chunk = input.substr(at, piece);
    auto state = reader.feed(chunk.data(), chunk.size());
    while (state == mail::SmtpReplyReader::State::Complete) {
      const std::string reply = reader.takeReply();
      checkReply(reply);
      taken += reply;
      state = reader.state();
    }
    if (state == mail::SmtpReplyReader::State::TooLarge) {
      check(input.size() - taken.size() > 0);
      return 0;
    }
  }
  // What was taken is exactly the start of the input; the rest is still held.
  check(input.compare(0, taken.size(), taken) == 0);
  check(reader.holdsBytes() == (taken.size() < input.size()));
  check(reader.takeReply().empty());
  return 0;
}
