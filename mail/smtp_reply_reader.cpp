#include "mail/smtp_reply_reader.h"

namespace mail {

SmtpReplyReader::State SmtpReplyReader::feed(const char* data, std::size_t size) {
  held_.append(data, size);  // past a complete reply: kept for the next one
  return state();
}

SmtpReplyReader::State SmtpReplyReader::state() {
  if (end_ != 0) return State::Complete;
  while (scanned_ < held_.size()) {
    const std::size_t lf = held_.find('\n', scanned_);
    if (lf == rt::Text::npos) break;
    const std::size_t start = scanned_;
    scanned_ = lf + 1;
    ++lines_;
    if (scanned_ > kMostBytes) return State::TooLarge;
    const bool continues = lf - start > 3 && held_[start + 3] == '-';
    if (!continues) {
      end_ = scanned_;
      return State::Complete;
    }
    if (lines_ >= kMostLines) return State::TooLarge;
  }
  // An unfinished line already past the limit can never make a reply.
  if (held_.size() > kMostBytes) return State::TooLarge;
  return State::NeedMore;
}

rt::Text SmtpReplyReader::takeReply() {
  if (state() != State::Complete) return rt::Text();
  rt::Text reply = held_.substr(0, end_);
  held_.erase(0, end_);
  scanned_ = 0;
  lines_ = 0;
  end_ = 0;
  return reply;
}

void SmtpReplyReader::clear() {
  held_.clear();
  scanned_ = 0;
  lines_ = 0;
  end_ = 0;
}

}  // namespace mail
