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

// Equal names, ASCII letters in either case (the bytes of other characters,
// all above 0x7F in UTF-8, are compared as they are).
bool sameName(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line of a profile file, as UTF-8. "[", "]", "=" and ";" are never a
// byte of another character there.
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
      if (line[k] == ']') {
        parsed.kind = ParsedLine::Section;
        parsed.name = trimBlanks(line.substr(i + 1, k - i - 1));
        return parsed;
      }
    }
  }
  // A line that starts with ";" is a comment, whatever it holds.
  if (i < line.size() && line[i] == ';') return parsed;
  const std::size_t equals = line.find('=');
  if (equals == Text::npos) return parsed;
  parsed.kind = ParsedLine::Key;
  parsed.name = trimBlanks(line.substr(0, equals));
  parsed.value = trimBlanks(line.substr(equals + 1));
  return parsed;
}

// The value as the profile functions hand it out: one pair of enclosing
// quotes dropped, cut to the buffer (of UTF-8 bytes) without splitting a
// character.
Text profileValue(Text value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (value.size() >= kValueBufferSize) value = leftText(value, static_cast<int>(kValueBufferSize - 1));
  return value;
}

bool encodeAs(Encoding encoding, const Text& text, Bytes* out) {
  out->clear();
  switch (encoding) {
    case Encoding::Gbk: {
      Text gbk;
      if (!gbkFromUtf8(text, &gbk)) return false;
      *out = toBytes(gbk);
      return true;
    }
    case Encoding::Utf8:
    case Encoding::Utf8WithBom:
      *out = toBytes(text);
      return true;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      const std::u16string units = utf16FromUtf8(text);
      out->reserve(units.size() * 2);
      for (char16_t u : units) {
        const auto low = static_cast<std::uint8_t>(u & 0xFF), high = static_cast<std::uint8_t>(u >> 8);
        out->push_back(encoding == Encoding::Utf16Le ? low : high);
        out->push_back(encoding == Encoding::Utf16Le ? high : low);
      }
      return true;
    }
  }
  return false;
}

// A profile file's bytes, cut into lines in the file's own code units.
class ProfileBytes {
 public:
  struct Line {
    std::size_t begin = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // where its line end (CR LF or LF) starts
    std::size_t end = 0;         // after its line end
    Text text;                   // the content as UTF-8
  };

  explicit ProfileBytes(const Bytes& bytes) : bytes_(bytes) {
    detectEncoding();
    cutLines();
  }

  Encoding encoding() const { return encoding_; }
  const std::vector<Line>& lines() const { return lines_; }
  std::size_t bodyEnd() const { return bodyEnd_; }
  std::size_t unitSize() const { return unit_; }
  // The line end that the file uses (that of its first line); CR LF when it has none.
  Bytes lineEnd() const { return encode(crlf_ ? "\r\n" : "\n"); }
  bool endsWithLineEnd() const { return lines_.empty() || lines_.back().end != lines_.back().contentEnd; }

  // A text in the file's encoding; false when that encoding cannot hold it
  // (a GBK file and a character GBK lacks).
  bool encode(const Text& text, Bytes* out) const { return encodeAs(encoding_, text, out); }
  Bytes encode(const Text& text) const {
    Bytes out;
    encode(text, &out);
    return out;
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
      line.text = decode(line.begin, line.contentEnd);
      lines_.push_back(std::move(line));
      begin = at < bodyEnd_ ? at + unit_ : at;
    }
  }

  Text decode(std::size_t begin, std::size_t end) const {
    const char* text = reinterpret_cast<const char*>(bytes_.data()) + begin;
    switch (encoding_) {
      case Encoding::Gbk:
        // Read as GB 18030, GBK's superset: every character such a file can hold.
        return utf8FromGb18030(text, end - begin);
      case Encoding::Utf8:
      case Encoding::Utf8WithBom:
        return validUtf8(Text(text, end - begin));
      case Encoding::Utf16Le:
      case Encoding::Utf16Be: {
        std::u16string units;
        for (std::size_t at = begin; at < end; at += 2) units.push_back(static_cast<char16_t>(unitAt(at)));
        return utf8FromUtf16(units);
      }
    }
    return Text();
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
  IniEncoding encoding = IniEncoding::Gbk;
};

std::shared_ptr<IniReader::Lines> IniReader::linesOf(const Bytes& content) {
  auto lines = std::make_shared<Lines>();
  lines->named = true;
  const ProfileBytes profile(content);
  lines->lines = parseLines(profile.lines());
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
// describes; section and key are trimmed already. False, with *updated as
// old, when the file's encoding cannot hold the value (or the new key line).
bool withIniValue(const Bytes& old, const Text& s, const Text& k, const Text& value, Bytes* updated) {
  const ProfileBytes profile(old);
  const auto& lines = profile.lines();
  const KeyPlace place = findKey(parseLines(lines), s, k);
  Bytes piece;

  Bytes out;
  if (place.keyLine >= 0) {
    const ProfileBytes::Line& line = lines[static_cast<std::size_t>(place.keyLine)];
    if (!profile.encode(value, &piece)) return false;
    const std::size_t keep = profile.valueStart(line);
    out.assign(old.begin(), old.begin() + static_cast<long>(keep));
    append(out, piece);
    out.insert(out.end(), old.begin() + static_cast<long>(line.contentEnd), old.end());
  } else if (place.insertAfter >= 0) {
    const ProfileBytes::Line& line = lines[static_cast<std::size_t>(place.insertAfter)];
    if (!profile.encode(k + "=" + value, &piece)) return false;
    out.assign(old.begin(), old.begin() + static_cast<long>(line.end));
    const bool lastWithoutLineEnd = line.end == line.contentEnd;
    if (lastWithoutLineEnd) append(out, profile.lineEnd());
    append(out, piece);
    if (!lastWithoutLineEnd) append(out, profile.lineEnd());
    out.insert(out.end(), old.begin() + static_cast<long>(line.end), old.end());
  } else {
    Bytes header;
    if (!profile.encode("[" + s + "]", &header) || !profile.encode(k + "=" + value, &piece)) return false;
    out.assign(old.begin(), old.begin() + static_cast<long>(profile.bodyEnd()));
    if (!profile.endsWithLineEnd()) append(out, profile.lineEnd());
    append(out, header);
    append(out, profile.lineEnd());
    append(out, piece);
    append(out, profile.lineEnd());
    out.insert(out.end(), old.begin() + static_cast<long>(profile.bodyEnd()), old.end());
  }
  *updated = std::move(out);
  return true;
}

}  // namespace

bool writeIni(const Text& file, const Text& section, const Text& key, const Text& value) {
  const Text f = cutLeadingControls(file), s = trimBlanks(cutLeadingControls(section)),
             k = trimBlanks(cutLeadingControls(key));
  if (f.empty() || s.empty() || k.empty()) return false;
  if (!fileExists(f)) {
    Bytes created;
    if (!encodeAs(Encoding::Gbk, "[" + s + "]\r\n" + k + "=" + value + "\r\n", &created)) return false;
    return writeFile(f, created);
  }

  Bytes old;
  if (!readFile(f, &old)) return false;  // never rewrite what could not be read whole
  Bytes updated;
  if (!withIniValue(old, s, k, value, &updated)) return false;

  std::size_t first = 0;
  while (first < old.size() && first < updated.size() && old[first] == updated[first]) ++first;
  if (first == old.size() && first == updated.size()) return true;
  return rewriteFileFrom(f, first, Bytes(updated.begin() + static_cast<long>(first), updated.end()));
}

bool iniWithValues(const Bytes& content, const std::vector<IniValue>& values, Bytes* updated,
                   std::vector<Text>* notHeld) {
  Bytes result = content;
  bool held = true;
  for (const IniValue& v : values) {
    const Text s = trimBlanks(cutLeadingControls(v.section)), k = trimBlanks(cutLeadingControls(v.key));
    if (s.empty() || k.empty()) continue;
    // Only a value that reads differently changes: an unchanged one keeps its bytes (quotes, blanks).
    const std::vector<ParsedLine> parsed = parseLines(ProfileBytes(result).lines());
    const KeyPlace place = findKey(parsed, s, k);
    if (place.keyLine >= 0 && profileValue(parsed[static_cast<std::size_t>(place.keyLine)].value) == v.value) continue;
    if (!withIniValue(result, s, k, v.value, &result)) {
      held = false;
      if (notHeld) notHeld->push_back(v.key);
    }
  }
  if (held) *updated = std::move(result);
  return held;
}

Bytes iniWithValues(const Bytes& content, const std::vector<IniValue>& values) {
  Bytes updated = content;
  iniWithValues(content, values, &updated, nullptr);
  return updated;
}

Bytes iniAsUtf8WithBom(const Bytes& content) {
  const ProfileBytes profile(content);
  Bytes out{0xEF, 0xBB, 0xBF};
  for (const ProfileBytes::Line& line : profile.lines()) {
    append(out, toBytes(line.text));
    // The line's own end, as it was.
    for (std::size_t at = line.contentEnd; at < line.end; at += profile.unitSize())
      out.push_back(content[at + (profile.encoding() == Encoding::Utf16Le ? 0 : profile.unitSize() - 1)]);
  }
  return out;
}

const char* const kIniTemporarySuffix = ".saving";

Text iniWithValuesNow(const Text& file, const std::vector<IniValue>& values, const Bytes& whenMissing, Bytes* updated,
                      bool* changed, long long heldWaitMilliseconds, IniStorage storage, std::vector<Text>* notHeld) {
  if (notHeld) notHeld->clear();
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
  Bytes start = exists ? old : whenMissing;
  if (storage == IniStorage::Utf8WithBom && iniEncoding(start) != IniEncoding::Utf8WithBom)
    start = iniAsUtf8WithBom(start);
  std::vector<Text> lacking;
  if (!iniWithValues(start, values, updated, &lacking)) {
    // Nothing is written in place of a character (no "?"): the caller may
    // save the file as UTF-8 instead.
    Text keys;
    for (const Text& k : lacking) keys += (keys.empty() ? "“" : "、“") + k + "”";
    if (notHeld) *notHeld = lacking;
    const std::size_t slash = f.find_last_of(pathSeparator());
    return (slash == Text::npos ? f : f.substr(slash + 1)) + " 是 ANSI（GBK）编码的文件，存不下" + keys +
           "里的一些字符（例如表情符号、生僻字）";
  }
  *changed = !exists || *updated != old;
  return Text();
}

Text writeIniValues(const Text& file, const std::vector<IniValue>& values, const Bytes& whenMissing,
                    long long heldWaitMilliseconds, IniStorage storage, std::vector<Text>* notHeld) {
  Bytes updated;
  bool changed = false;
  const Text problem =
      iniWithValuesNow(file, values, whenMissing, &updated, &changed, heldWaitMilliseconds, storage, notHeld);
  if (!problem.empty() || !changed) return problem;
  const Text f = cutLeadingControls(file);
  return writeFileReplacing(f, f + kIniTemporarySuffix, updated, heldWaitMilliseconds);
}

}  // namespace rt
