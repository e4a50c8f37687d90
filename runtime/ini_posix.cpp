// A profile-file reader and writer with the rules of the Windows profile
// functions that the programs rely on: case-insensitive section and key names,
// blanks around names and values dropped, one pair of enclosing quotes removed,
// values cut to the caller's buffer.
#include <strings.h>

#include "runtime/files.h"
#include "runtime/ini.h"

namespace rt {
namespace {

Text trim(const Text& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

Text cutLeadingControls(const Text& s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  return s.substr(i);
}

bool sameName(const Text& a, const Text& b) { return strcasecmp(trim(a).c_str(), trim(b).c_str()) == 0; }

std::vector<Text> linesOf(const Text& path) {
  std::vector<Text> lines;
  Text content = textOfBytes(readFile(path));
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == Text::npos) end = content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  for (auto& l : lines)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  return lines;
}

bool isSectionLine(const Text& line, Text* name) {
  Text t = trim(line);
  if (t.size() < 2 || t[0] != '[') return false;
  std::size_t close = t.find(']');
  if (close == Text::npos) return false;
  *name = t.substr(1, close - 1);
  return true;
}

}  // namespace

Text readIni(const Text& file, const Text& section, const Text& key, const Text& defaultValue) {
  Text f = cutLeadingControls(file), s = cutLeadingControls(section), k = cutLeadingControls(key);
  if (f.empty() || s.empty() || k.empty()) return Text();
  bool inSection = false;
  Text value = trim(defaultValue);
  for (const Text& line : linesOf(f)) {
    Text name;
    if (isSectionLine(line, &name)) {
      inSection = sameName(name, s);
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find('=');
    if (eq == Text::npos || !sameName(line.substr(0, eq), k)) continue;
    value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    break;
  }
  if (value.size() > 10239) value.resize(10239);
  return value;
}

bool writeIni(const Text& file, const Text& section, const char* key, const char* value) {
  std::vector<Text> lines = fileExists(file) ? linesOf(file) : std::vector<Text>();
  std::vector<Text> out;
  bool inSection = false, sectionSeen = false, done = false;
  for (const Text& line : lines) {
    Text name;
    if (isSectionLine(line, &name)) {
      if (inSection && !done && key && value) {
        out.push_back(Text(key) + "=" + value);
        done = true;
      }
      inSection = sameName(name, section);
      sectionSeen = sectionSeen || inSection;
      if (inSection && !key) continue;
      out.push_back(line);
      continue;
    }
    if (inSection) {
      if (!key) continue;
      std::size_t eq = line.find('=');
      if (eq != Text::npos && sameName(line.substr(0, eq), key)) {
        if (value && !done) out.push_back(Text(key) + "=" + value);
        done = true;
        continue;
      }
    }
    out.push_back(line);
  }
  if (key && value && !done) {
    if (!sectionSeen) out.push_back("[" + section + "]");
    if (inSection || !sectionSeen) {
      out.push_back(Text(key) + "=" + value);
    } else {
      // The section exists but not at the end: put the key right after its header.
      for (std::size_t i = 0; i < out.size(); ++i) {
        Text name;
        if (isSectionLine(out[i], &name) && sameName(name, section)) {
          out.insert(out.begin() + static_cast<long>(i) + 1, Text(key) + "=" + value);
          break;
        }
      }
    }
  }
  Text content;
  for (const Text& l : out) content += l + "\r\n";
  return writeFile(file, toBytes(content));
}

}  // namespace rt
