#include "mail/smtp_extensions.h"

#include <vector>

namespace mail {
namespace {

rt::Text upper(rt::Text text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The words of each line of an EHLO reply after its "250-" or "250 ".
std::vector<std::vector<rt::Text>> extensionsOf(const rt::Text& ehloReply) {
  std::vector<std::vector<rt::Text>> lines;
  std::size_t start = 0;
  while (start < ehloReply.size()) {
    std::size_t end = ehloReply.find('\n', start);
    if (end == rt::Text::npos) end = ehloReply.size();
    rt::Text line = ehloReply.substr(start, end - start);
    start = end + 1;
    if (line.size() < 4) continue;
    std::vector<rt::Text> words;
    rt::Text word;
    for (std::size_t i = 4; i <= line.size(); ++i) {
      const char c = i < line.size() ? line[i] : ' ';
      if (c == ' ' || c == '=' || c == '\r' || c == '\t') {
        if (!word.empty()) words.push_back(upper(word));
        word.clear();
      } else {
        word += c;
      }
    }
    if (!words.empty()) lines.push_back(words);
  }
  return lines;
}

}  // namespace

bool offersExtension(const rt::Text& ehloReply, const char* keyword) {
  for (const auto& words : extensionsOf(ehloReply))
    if (words[0] == keyword) return true;
  return false;
}

bool offersAuthMechanism(const rt::Text& ehloReply, const char* mechanism) {
  for (const auto& words : extensionsOf(ehloReply))
    if (words[0] == "AUTH")
      for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i] == mechanism) return true;
  return false;
}

rt::Text firstLine(const rt::Text& reply) {
  const std::size_t end = reply.find_first_of("\r\n");
  return reply.substr(0, end);
}

}  // namespace mail
