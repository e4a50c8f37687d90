// Collects one complete SMTP reply from bytes that arrive in any pieces.
//
// A reply is a run of lines ended by LF; it ends with a line whose fourth byte
// is not "-" ("250 ok", a bare "250", and also a malformed line, so a confused
// server fails its step at once instead of after the time-out). Bytes after the
// end of a reply are kept for the next one.
#pragma once
#include <cstddef>

#include "runtime/text.h"

namespace mail {

class SmtpReplyReader {
 public:
  static constexpr std::size_t kMostLines = 100;
  static constexpr std::size_t kMostBytes = 64 * 1024;

  enum class State { NeedMore, Complete, TooLarge };

  // Adds received bytes and tells whether a whole reply is at hand.
  State feed(const char* data, std::size_t size);
  // Looks at what is held without adding anything.
  State state();
  // The complete reply as received, line ends included; it is taken out.
  // Only after feed or state gave Complete.
  rt::Text takeReply();
  // True while bytes are held that no reply has taken yet.
  bool holdsBytes() const { return !held_.empty(); }
  // Forgets everything held.
  void clear();

 private:
  rt::Text held_;
  std::size_t scanned_ = 0;  // bytes of held_ already seen to be continuation lines
  std::size_t lines_ = 0;
  std::size_t end_ = 0;      // end of the complete reply, 0 while none
};

}  // namespace mail
