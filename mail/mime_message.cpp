#include "mail/mime_message.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "mail/base64.h"
#include "mail/mail_date.h"
#include "runtime/text_encoding.h"

namespace mail {
namespace {

constexpr std::size_t kLongestLine = 77;  // header lines stay below 78 characters
constexpr std::size_t kLongestWord = 75;  // longest encoded word
constexpr const char* kCrlf = "\r\n";
constexpr const char* kBoundary = "#BOUNDARY#";

// The one charset of a message's texts. GBK when it holds every one of them,
// as every mail of this program has been (labelled GBK, not gb2312: names
// with characters outside GB2312, 喆, 镕, 堃 ..., would reach the reader as
// "?"); otherwise UTF-8, so that the reader gets every character the guest
// typed.
class Charset {
 public:
  explicit Charset(bool gbk) : gbk_(gbk) {}
  const char* label() const { return gbk_ ? "GBK" : "UTF-8"; }
  // "=?" label "?B?" and "?=" around an encoded word's base64.
  std::size_t wordFrame() const { return 7 + rt::Text(label()).size(); }
  // A text's bytes in the charset.
  rt::Text bytes(const rt::Text& text) const {
    if (!gbk_) return text;
    rt::Text gbk;
    rt::gbkFromUtf8(text, &gbk);
    return gbk;
  }
  // The bytes of each character of the text, in order: where a text may be cut.
  std::vector<rt::Text> characters(const rt::Text& text) const {
    std::vector<rt::Text> out;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t end = rt::characterEnd(text, i);
      out.push_back(bytes(text.substr(i, end - i)));
      i = end;
    }
    return out;
  }
  rt::Text encodedWord(const rt::Text& bytes) const {
    return rt::Text("=?") + label() + "?B?" + base64Encode(bytes) + "?=";
  }

 private:
  bool gbk_;
};

// GBK when it holds every text of the message, UTF-8 otherwise.
Charset charsetOf(const MimeMessage& m) {
  bool gbk = rt::fitsGbk(m.subject) && rt::fitsGbk(m.body) && rt::fitsGbk(m.sender.name) && rt::fitsGbk(m.replyTo.name);
  for (const auto* list : {&m.to, &m.cc})
    for (const MailAddress& a : *list) gbk = gbk && rt::fitsGbk(a.name);
  if (m.attachments)
    for (const MailAttachment& a : *m.attachments) gbk = gbk && rt::fitsGbk(a.name);
  return Charset(gbk);
}

// Builds one header field, folding at the places where white space or a list
// comma allows it.
class HeaderLine {
 public:
  HeaderLine(const rt::Text& start, const Charset& charset) : text_(start), column_(start.size()), charset_(charset) {}

  // Appends a token after a separator ("", " " or ","); a token that does not
  // fit goes on a new line, the fold standing for the blank.
  void add(const rt::Text& token, const char* separator) {
    const rt::Text sep = separator;
    if (column_ + sep.size() + token.size() <= kLongestLine || sep.empty()) {
      raw(sep + token);
      return;
    }
    if (sep == ",") text_ += ",";
    fold();
    raw(token);
  }

  // Appends a text as encoded words, each of whole characters; `reserve`
  // characters must still fit after the last one.
  void addEncoded(const rt::Text& text, const char* separator, std::size_t reserve = 0) {
    const std::vector<rt::Text> characters = charset_.characters(text);
    const std::size_t frame = charset_.wordFrame();
    const std::size_t sepSize = rt::Text(separator).size();
    std::size_t i = 0;
    bool first = true;
    while (i < characters.size()) {
      const std::size_t used = column_ + (first ? sepSize : 1) + reserve;
      std::size_t room = used < kLongestLine ? kLongestLine - used : 0;
      if (room < frame + 4) room = kLongestLine - 1 - reserve;  // goes on a fresh line
      if (room > kLongestWord) room = kLongestWord;
      const std::size_t mostBytes = (room - frame) / 4 * 3;
      rt::Text word = characters[i++];
      while (i < characters.size() && word.size() + characters[i].size() <= mostBytes) word += characters[i++];
      add(charset_.encodedWord(word), first ? separator : " ");
      first = false;
    }
  }

  void raw(const rt::Text& text) {
    text_ += text;
    column_ += text.size();
  }
  void fold() {
    text_ += "\r\n ";
    column_ = 1;
  }
  std::size_t column() const { return column_; }
  rt::Text finish() const { return text_ + kCrlf; }
  const Charset& charset() const { return charset_; }

 private:
  rt::Text text_;
  std::size_t column_;
  const Charset& charset_;
};

// A name (as encoded words) and an address in angle brackets, or the bare address.
void addMailbox(HeaderLine& line, const MailAddress& a, const char* separator) {
  if (a.name.empty()) {
    line.add(a.address, separator);
    return;
  }
  line.addEncoded(a.name, separator);
  line.add("<" + a.address + ">", " ");
}

rt::Text mailboxLine(const char* field, const MailAddress& a, const Charset& charset) {
  HeaderLine line(field, charset);
  addMailbox(line, a, "");
  return line.finish();
}

rt::Text listLine(const char* field, const std::vector<MailAddress>& list, const Charset& charset) {
  HeaderLine line(field, charset);
  const char* separator = "";
  for (const MailAddress& a : list) {
    addMailbox(line, a, separator);
    separator = ",";
  }
  return line.finish();
}

rt::Text wrapped(const rt::Text& oneLine, std::size_t width) {
  rt::Text out;
  out.reserve(oneLine.size() + oneLine.size() / width * 2 + 2);
  for (std::size_t i = 0; i < oneLine.size(); i += width) {
    out.append(oneLine, i, width);
    out += kCrlf;
  }
  return out;
}

bool isAttributeCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return rt::Text("!#$&+-.^_`|~").find(static_cast<char>(c)) != rt::Text::npos;
}

// A parameter value that can go as a quoted string: printable ASCII.
bool isPlainValue(const rt::Text& value) {
  for (char c : value)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

rt::Text quoted(const rt::Text& value) {
  rt::Text out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One parameter: a quoted string for a printable ASCII value that fits the
// line, otherwise the RFC 2231 form in the message's charset, cut into
// numbered pieces when one line would be too long; pieces end between whole
// characters. Encoded words
// are never put inside a quoted parameter: RFC 2047 does not allow them there.
void addParameter(HeaderLine& line, const rt::Text& attribute, const rt::Text& value, std::size_t reserve) {
  if (isPlainValue(value)) {
    const rt::Text plain = attribute + "=" + quoted(value);
    if (line.column() + plain.size() + reserve <= kLongestLine) {
      line.raw(plain);
      return;
    }
  }
  const char* charset = line.charset().label();
  std::vector<rt::Text> characters;
  for (const rt::Text& character : line.charset().characters(value)) {
    rt::Text encoded;
    for (const char byte : character) {
      const unsigned char c = static_cast<unsigned char>(byte);
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += isAttributeCharacter(c) ? rt::Text(1, static_cast<char>(c)) : rt::Text(hex);
    }
    characters.push_back(encoded);
  }
  rt::Text whole;
  for (const rt::Text& c : characters) whole += c;
  const rt::Text single = attribute + "*=" + charset + "''" + whole;
  if (line.column() + single.size() + reserve <= kLongestLine) {
    line.raw(single);
    return;
  }
  std::size_t next = 0;
  for (int piece = 0; next < characters.size() || piece == 0; ++piece) {
    if (piece > 0) {
      line.raw(";");
      line.fold();
    }
    line.raw(attribute + "*" + rt::toText(piece) + "*=" + (piece == 0 ? rt::Text(charset) + "''" : rt::Text()));
    bool any = false;
    while (next < characters.size() &&
           (!any || line.column() + characters[next].size() + 1 + reserve <= kLongestLine)) {
      line.raw(characters[next++]);
      any = true;
    }
  }
}

// The base64 of an attachment goes in parts of this many bytes: 1024 lines of
// 64 characters each, the same lines as the whole gives.
constexpr std::size_t kAttachmentPiece = 48 * 1024;

// An attachment's part up to its base64, which follows it.
rt::Text attachmentHead(const MailAttachment& a, const Charset& charset) {
  rt::Text part = rt::Text(kCrlf) + kCrlf + "--" + kBoundary + kCrlf;
  HeaderLine type("Content-Type: application/octet-stream;", charset);
  type.fold();
  addParameter(type, "name", a.name, 0);
  part += type.finish();
  part += "Content-Transfer-Encoding: base64\r\n";
  HeaderLine disposition("Content-Disposition: attachment;", charset);
  disposition.fold();
  addParameter(disposition, "filename", a.name, 0);
  part += disposition.finish();
  part += kCrlf;
  return part;
}

}  // namespace

rt::Text domainOf(const rt::Text& address) {
  const std::size_t at = address.rfind('@');
  if (at == rt::Text::npos || at + 1 >= address.size()) return "localhost";
  return address.substr(at + 1);
}

rt::Text newMessageId(const rt::Text& domain) {
  static thread_local std::mt19937_64 generator{std::random_device{}() ^
                                                static_cast<unsigned long long>(
                                                    std::chrono::system_clock::now().time_since_epoch().count())};
  const unsigned long long random = generator();
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  char text[64];
  std::snprintf(text, sizeof text, "<%llx.%016llx@", static_cast<unsigned long long>(seconds), random);
  return text + domain + ">";
}

MessageStamp defaultMessageStamp() { return MessageStamp{currentMailDate, newMessageId}; }

bool writeMimeMessage(const MimeMessage& m, const MimeSink& write) {
  const bool multipart = m.attachments && !m.attachments->empty();
  const Charset charset = charsetOf(m);
  const char* const kCharset = charset.label();
  rt::Text out;
  out.reserve(1024 + m.body.size() * 4 / 3);

  out += mailboxLine("From: ", m.sender, charset);
  out += listLine("To: ", m.to, charset);
  if (!m.cc.empty()) out += listLine("Cc: ", m.cc, charset);
  if (m.subject.empty()) {
    out += "Subject: \r\n";
  } else {
    HeaderLine subject("Subject: ", charset);
    subject.addEncoded(m.subject, "");
    out += subject.finish();
  }
  out += mailboxLine("Reply-To: ", m.replyTo, charset);
  out += "Date: " + m.date + kCrlf;
  out += "Message-ID: " + m.messageId + kCrlf;
  out += "MIME-Version: 1.0\r\n";

  const rt::Text body = m.body.empty() ? rt::Text(kCrlf) : wrapped(base64Encode(charset.bytes(m.body)), 76);
  if (!multipart) {
    out += rt::Text("Content-type: text/plain; charset=\"") + kCharset + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += body;
  } else {
    out += rt::Text("Content-type: multipart/mixed; boundary=\"") + kBoundary + "\"\r\n\r\n";
    out += rt::Text(kCrlf) + "--" + kBoundary + kCrlf + "Content-Type: text/plain; charset=\"" + kCharset + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += body;
    // Each attachment's base64 goes out piece by piece, never whole.
    for (const MailAttachment& a : *m.attachments) {
      out += attachmentHead(a, charset);
      for (std::size_t at = 0; at < a.data.size(); at += kAttachmentPiece) {
        const std::size_t size = a.data.size() - at < kAttachmentPiece ? a.data.size() - at : kAttachmentPiece;
        out += base64Encode(a.data.data() + at, size, true);
        if (!write(out.data(), out.size())) return false;
        out.clear();
      }
      out += kCrlf;
    }
    out += rt::Text(kCrlf) + "--" + kBoundary + "--";
  }
  out += "\r\n.\r\n";
  return write(out.data(), out.size());
}

rt::Text buildMimeMessage(const MimeMessage& m) {
  std::size_t size = 1024 + m.body.size() * 4 / 3;
  if (m.attachments)
    for (const MailAttachment& a : *m.attachments) size += a.data.size() / 48 * 66 + 600;
  rt::Text text;
  text.reserve(size);
  writeMimeMessage(m, [&](const char* data, std::size_t length) {
    text.append(data, length);
    return true;
  });
  return text;
}

}  // namespace mail
