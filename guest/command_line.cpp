#include "guest/command_line.h"

#include <vector>

namespace guest {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

rt::Text lowerAscii(rt::Text text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

ProgramMode programModeOf(const rt::Text& arguments) {
  std::vector<rt::Text> words;
  std::size_t at = 0;
  while (at < arguments.size()) {
    while (at < arguments.size() && isBlank(arguments[at])) ++at;
    const std::size_t start = at;
    while (at < arguments.size() && !isBlank(arguments[at])) ++at;
    if (at > start) words.push_back(lowerAscii(arguments.substr(start, at - start)));
  }
  if (words.empty() || (words[0] != "/check" && words[0] != "-check")) return ProgramMode::Guest;
  return words.size() >= 2 && words[1] == "send" ? ProgramMode::CheckSend : ProgramMode::Check;
}

}  // namespace guest
