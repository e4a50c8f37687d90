#include "runtime/ini.h"

#include <memory>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/text_encoding.h"

namespace rt {
namespace {

constexpr std::size_t kValueBufferSize = 10240;

using Encoding = IniEncoding;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Text trimBlanks(const Text& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

Text cutLeadingControls(const Text& s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  return s.substr(i);
}

// Equal names, ASCII letters in either case; the two bytes of a double-byte
// character are compared as they are (a trail byte may look like a letter).
bool sameName(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (isLeadByte(x) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line of a profile file, read as GBK.
struct ParsedLine {
  enum Kind { Other, Section, Key } kind = Other;
  Text name;
  Text value;
};

ParsedLine parseLine(const Text& line) {
  ParsedLine parsed;
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '[') {
    for (std::size_t k = i + 1; k < line.size(); ++k) {
      if (isLeadByte(static_cast<unsigned char>(line[k]))) {
        ++k;
        continue;
      }
      if (line[k] == ']') {
        parsed.kind = ParsedLine::Section;
        parsed.name = trimBlanks(line.substr(i + 1, k - i - 1));
        return parsed;
      }
    }
  }
  // A line that starts with ";" is a comment, whatever it holds.
  if (i < line.size() && line[i] == ';') return parsed;
  // "=" (0x3D) is never the second byte of a double-byte character.
  const std::size_t equals = line.find('=');
  if (equals == Text::npos) return parsed;
  parsed.kind = ParsedLine::Key;
  parsed.name = trimBlanks(line.substr(0, equals));
  parsed.value = trimBlanks(line.substr(equals + 1));
  return parsed;
}

// The value as the profile functions hand it out: one pair of enclosing
// quotes dropped, cut to the buffer without splitting a character.
Text profileValue(Text value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (value.size() >= kValueBufferSize) {
    std::size_t keep = 0;
    while (keep < kValueBufferSize - 1) {
      const std::size_t step = isLeadByte(static_cast<unsigned char>(value[keep])) ? 2 : 1;
      if (keep + step > kValueBufferSize - 1) break;
      keep += step;
    }
    value.resize(keep);
  }
  return value;
}

// A profile file's bytes, cut into lines in the file's own code units.
class ProfileBytes {
 public:
  struct Line {
    std::size_t begin = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // where its line end (CR LF or LF) starts
    std::size_t end = 0;         // after its line end
    Text text;                   // the content as GBK
    bool fitsGbk = true;         // GBK holds every character of the content
  };

  explicit ProfileBytes(const Bytes& bytes) : bytes_(bytes) {
    detectEncoding();
    cutLines();
  }

  Encoding encoding() const { return encoding_; }
  const std::vector<Line>& lines() const { return lines_; }
  std::size_t bodyEnd() const { return bodyEnd_; }
  // The line end that the file uses (that of its first line); CR LF when it has none.
  Bytes lineEnd() const { return encode(crlf_ ? "\r\n" : "\n"); }
  bool endsWithLineEnd() const { return lines_.empty() || lines_.back().end != lines_.back().contentEnd; }

  // A GBK text in the file's encoding.
  Bytes encode(const Text& text) const {
    switch (encoding_) {
      case Encoding::Gbk:
        return toBytes(text);
      case Encoding::Utf8:
      case Encoding::Utf8WithBom:
        return toBytes(utf8FromUtf16(utf16FromGbk(text)));
      case Encoding::Utf16Le:
      case Encoding::Utf16Be: {
        const std::u16string units = utf16FromGbk(text);
        Bytes out;
        out.reserve(units.size() * 2);
        for (char16_t u : units) {
          const auto low = static_cast<std::uint8_t>(u & 0xFF), high = static_cast<std::uint8_t>(u >> 8);
          out.push_back(encoding_ == Encoding::Utf16Le ? low : high);
          out.push_back(encoding_ == Encoding::Utf16Le ? high : low);
        }
        return out;
      }
    }
    return {};
  }

  // Offset just after the line's first "=" and the blanks after it: the part
  // of a key line that stays when its value is replaced.
  std::size_t valueStart(const Line& line) const {
    std::size_t at = line.begin;
    while (at < line.contentEnd && unitAt(at) != '=') at += unit_;
    if (at < line.contentEnd) at += unit_;
    while (at < line.contentEnd && (unitAt(at) == ' ' || unitAt(at) == '\t')) at += unit_;
    return at;
  }

 private:
  unsigned unitAt(std::size_t at) const {
    if (unit_ == 1) return bytes_[at];
    return encoding_ == Encoding::Utf16Le ? bytes_[at] | (bytes_[at + 1] << 8) : (bytes_[at] << 8) | bytes_[at + 1];
  }

  void detectEncoding() {
    const std::size_t n = bytes_.size();
    if (n >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB && bytes_[2] == 0xBF) {
      encoding_ = Encoding::Utf8WithBom;
      bodyStart_ = 3;
    } else if (n >= 2 && bytes_[0] == 0xFF && bytes_[1] == 0xFE) {
      encoding_ = Encoding::Utf16Le;
      bodyStart_ = 2;
    } else if (n >= 2 && bytes_[0] == 0xFE && bytes_[1] == 0xFF) {
      encoding_ = Encoding::Utf16Be;
      bodyStart_ = 2;
    } else {
      bool ascii = true;
      for (std::uint8_t b : bytes_) ascii = ascii && b < 0x80;
      const char* text = reinterpret_cast<const char*>(bytes_.data());
      encoding_ = !ascii && isUtf8(text, n) ? Encoding::Utf8 : Encoding::Gbk;
    }
    unit_ = encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be ? 2 : 1;
    // A last odd byte of a UTF-16 file belongs to no character.
    bodyEnd_ = bodyStart_ + (n - bodyStart_) / unit_ * unit_;
  }

  void cutLines() {
    bool firstLineEnd = true;
    std::size_t begin = bodyStart_;
    while (begin < bodyEnd_) {
      std::size_t at = begin;
      while (at < bodyEnd_ && unitAt(at) != '\n') at += unit_;
      Line line;
      line.begin = begin;
      line.contentEnd = at;
      line.end = at < bodyEnd_ ? at + unit_ : at;
      if (at < bodyEnd_ && at > begin && unitAt(at - unit_) == '\r') line.contentEnd = at - unit_;
      if (at < bodyEnd_ && firstLineEnd) {
        crlf_ = line.contentEnd != at;
        firstLineEnd = false;
      }
      line.text = decode(line.begin, line.contentEnd, &line.fitsGbk);
      lines_.push_back(std::move(line));
      begin = at < bodyEnd_ ? at + unit_ : at;
    }
  }

  Text decode(std::size_t begin, std::size_t end, bool* fitsGbk) const {
    const char* text = reinterpret_cast<const char*>(bytes_.data()) + begin;
    std::u16string units;
    switch (encoding_) {
      case Encoding::Gbk:
        return Text(text, end - begin);
      case Encoding::Utf8:
      case Encoding::Utf8WithBom:
        units = utf16FromUtf8(text, end - begin);
        break;
      case Encoding::Utf16Le:
      case Encoding::Utf16Be:
        for (std::size_t at = begin; at < end; at += 2) units.push_back(static_cast<char16_t>(unitAt(at)));
        break;
    }
    Text gbk = gbkFromUtf16(units);
    // A character GBK lacks came out as "?".
    *fitsGbk = utf16FromGbk(gbk) == units;
    return gbk;
  }

  const Bytes& bytes_;
  Encoding encoding_ = Encoding::Gbk;
  std::size_t unit_ = 1;
  std::size_t bodyStart_ = 0;
  std::size_t bodyEnd_ = 0;
  bool crlf_ = true;
  std::vector<Line> lines_;
};

// Where readIni finds a key: the index of its line, -1 when none. Also the
// line after which a new key of that section goes (-1: no such section).
struct KeyPlace {
  long keyLine = -1;
  long insertAfter = -1;
};

std::vector<ParsedLine> parseLines(const std::vector<ProfileBytes::Line>& lines) {
  std::vector<ParsedLine> parsed;
  parsed.reserve(lines.size());
  for (const ProfileBytes::Line& line : lines) parsed.push_back(parseLine(line.text));
  return parsed;
}

KeyPlace findKey(const std::vector<ParsedLine>& lines, const Text& section, const Text& key) {
  KeyPlace place;
  bool inSection = false, firstSection = false, sectionSeen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine& parsed = lines[i];
    if (parsed.kind == ParsedLine::Section) {
      inSection = sameName(parsed.name, section);
      firstSection = inSection && !sectionSeen;
      if (firstSection) place.insertAfter = static_cast<long>(i);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection || parsed.kind != ParsedLine::Key) continue;
    if (sameName(parsed.name, key)) {
      place.keyLine = static_cast<long>(i);
      return place;
    }
    if (firstSection) place.insertAfter = static_cast<long>(i);
  }
  return place;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

struct IniReader::Lines {
  bool named = false;  // the file's name was not empty
  std::vector<ParsedLine> lines;
  Text readError;
  std::vector<bool> fitsGbk;  // by line
  IniEncoding encoding = IniEncoding::Gbk;
};

std::shared_ptr<IniReader::Lines> IniReader::linesOf(const Bytes& content) {
  auto lines = std::make_shared<Lines>();
  lines->named = true;
  const ProfileBytes profile(content);
  lines->lines = parseLines(profile.lines());
  for (const ProfileBytes::Line& line : profile.lines()) lines->fitsGbk.push_back(line.fitsGbk);
  lines->encoding = profile.encoding();
  return lines;
}

IniReader::IniReader(const Text& file, long long heldWaitMilliseconds) {
  const Text f = cutLeadingControls(file);
  Bytes bytes;
  Text readError;
  if (!f.empty()) readIniBytes(f, &bytes, &readError, heldWaitMilliseconds);
  auto lines = linesOf(bytes);
  lines->named = !f.empty();
  lines->readError = readError;
  lines_ = std::move(lines);
}

IniReader::IniReader(const Bytes& content) : lines_(linesOf(content)) {}

const Text& IniReader::readError() const { return lines_->readError; }

bool IniReader::fitsGbk(const Text& section, const Text& key) const {
  const Text s = trimBlanks(cutLeadingControls(section)), k = trimBlanks(cutLeadingControls(key));
  if (!lines_->named || s.empty() || k.empty()) return true;
  const KeyPlace place = findKey(lines_->lines, s, k);
  return place.keyLine < 0 || lines_->fitsGbk[static_cast<std::size_t>(place.keyLine)];
}

bool IniReader::has(const Text& section, const Text& key) const {
  const Text s = trimBlanks(cutLeadingControls(section)), k = trimBlanks(cutLeadingControls(key));
  if (!lines_->named || s.empty() || k.empty()) return false;
  return findKey(lines_->lines, s, k).keyLine >= 0;
}

IniEncoding IniReader::encoding() const { return lines_->encoding; }

Text IniReader::read(const Text& section, const Text& key, const Text& defaultValue) const {
  const Text s = trimBlanks(cutLeadingControls(section)), k = trimBlanks(cutLeadingControls(key));
  if (!lines_->named || s.empty() || k.empty()) return Text();
  const KeyPlace place = findKey(lines_->lines, s, k);
  if (place.keyLine < 0) {
    Text value = defaultValue;
    while (!value.empty() && isBlank(value.back())) value.pop_back();
    return profileValue(value);
  }
  return profileValue(lines_->lines[static_cast<std::size_t>(place.keyLine)].value);
}

Text readIni(const Text& file, const Text& section, const Text& key, const Text& defaultValue) {
  return IniReader(file).read(section, key, defaultValue);
}

bool hasIniKey(const Text& file, const Text& section, const Text& key) {
  const Text f = cutLeadingControls(file), s = trimBlanks(cutLeadingControls(section)),
             k = trimBlanks(cutLeadingControls(key));
  if (f.empty() || s.empty() || k.empty()) return false;
  const Bytes bytes = readFile(f);
  const ProfileBytes profile(bytes);
  return findKey(parseLines(profile.lines()), s, k).keyLine >= 0;
}

IniEncoding iniEncoding(const Bytes& content) { return ProfileBytes(content).encoding(); }

namespace {

// The bytes of a profile file with key in section set to value, as writeIni
// describes; section and key are trimmed already.
Bytes withIniValue(const Bytes& old, const Text& s, const Text& k, const Text& value) {
  const ProfileBytes profile(old);
  const auto& lines = profile.lines();
  const KeyPlace place = findKey(parseLines(lines), s, k);

  Bytes updated;
  if (place.keyLine >= 0) {
    const ProfileBytes::Line& line = lines[static_cast<std::size_t>(place.keyLine)];
    const std::size_t keep = profile.valueStart(line);
    updated.assign(old.begin(), old.begin() + static_cast<long>(keep));
    append(updated, profile.encode(value));
    updated.insert(updated.end(), old.begin() + static_cast<long>(line.contentEnd), old.end());
  } else if (place.insertAfter >= 0) {
    const ProfileBytes::Line& line = lines[static_cast<std::size_t>(place.insertAfter)];
    updated.assign(old.begin(), old.begin() + static_cast<long>(line.end));
    const bool lastWithoutLineEnd = line.end == line.contentEnd;
    if (lastWithoutLineEnd) append(updated, profile.lineEnd());
    append(updated, profile.encode(k + "=" + value));
    if (!lastWithoutLineEnd) append(updated, profile.lineEnd());
    updated.insert(updated.end(), old.begin() + static_cast<long>(line.end), old.end());
  } else {
    updated.assign(old.begin(), old.begin() + static_cast<long>(profile.bodyEnd()));
    if (!profile.endsWithLineEnd()) append(updated, profile.lineEnd());
    append(updated, profile.encode("[" + s + "]"));
    append(updated, profile.lineEnd());
    append(updated, profile.encode(k + "=" + value));
    append(updated, profile.lineEnd());
    updated.insert(updated.end(), old.begin() + static_cast<long>(profile.bodyEnd()), old.end());
  }
  return updated;
}

}  // namespace

bool writeIni(const Text& file, const Text& section, const Text& key, const Text& value) {
  const Text f = cutLeadingControls(file), s = trimBlanks(cutLeadingControls(section)),
             k = trimBlanks(cutLeadingControls(key));
  if (f.empty() || s.empty() || k.empty()) return false;
  if (!fileExists(f)) return writeFile(f, toBytes("[" + s + "]\r\n" + k + "=" + value + "\r\n"));

  Bytes old;
  if (!readFile(f, &old)) return false;  // never rewrite what could not be read whole
  const Bytes updated = withIniValue(old, s, k, value);

  std::size_t first = 0;
  while (first < old.size() && first < updated.size() && old[first] == updated[first]) ++first;
  if (first == old.size() && first == updated.size()) return true;
  return rewriteFileFrom(f, first, Bytes(updated.begin() + static_cast<long>(first), updated.end()));
}

Bytes iniWithValues(const Bytes& content, const std::vector<IniValue>& values) {
  Bytes updated = content;
  for (const IniValue& v : values) {
    const Text s = trimBlanks(cutLeadingControls(v.section)), k = trimBlanks(cutLeadingControls(v.key));
    if (s.empty() || k.empty()) continue;
    // Only a value that reads differently changes: an unchanged one keeps its bytes (quotes, blanks).
    const std::vector<ParsedLine> parsed = parseLines(ProfileBytes(updated).lines());
    const KeyPlace place = findKey(parsed, s, k);
    if (place.keyLine >= 0 && profileValue(parsed[static_cast<std::size_t>(place.keyLine)].value) == v.value) continue;
    updated = withIniValue(updated, s, k, v.value);
  }
  return updated;
}

const char* const kIniTemporarySuffix = ".saving";

Text iniWithValuesNow(const Text& file, const std::vector<IniValue>& values, const Bytes& whenMissing, Bytes* updated,
                      bool* changed, long long heldWaitMilliseconds) {
  const Text f = cutLeadingControls(file);
  if (f.empty()) return "没有文件名";
  for (const IniValue& v : values)
    if (v.value.find_first_of("\r\n") != Text::npos) return "值“" + v.key + "”里有换行，设置文件的一项只能占一行";

  // Read now, not when the values were shown: what another program wrote
  // since (msgboard's lastTime) is kept.
  Bytes old;
  Text why;
  const bool exists = fileExists(f);
  if (exists && !readIniBytes(f, &old, &why, heldWaitMilliseconds)) return "无法读取 " + f + "：" + why;
  *updated = iniWithValues(exists ? old : whenMissing, values);
  *changed = !exists || *updated != old;
  return Text();
}

Text writeIniValues(const Text& file, const std::vector<IniValue>& values, const Bytes& whenMissing,
                    long long heldWaitMilliseconds) {
  Bytes updated;
  bool changed = false;
  const Text problem = iniWithValuesNow(file, values, whenMissing, &updated, &changed, heldWaitMilliseconds);
  if (!problem.empty() || !changed) return problem;
  const Text f = cutLeadingControls(file);
  return writeFileReplacing(f, f + kIniTemporarySuffix, updated, heldWaitMilliseconds);
}

}  // namespace rt
