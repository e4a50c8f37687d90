#include "notify/robot_notice.h"

#include "runtime/text_encoding.h"

namespace notify {

const char* const kNoticeKeyword = "留言";

namespace {

const char* const kCutMark = "…（全文见邮件）";

struct Parts {
  rt::Text head, message, tail;  // UTF-8
};

Parts partsOf(const Notice& n) {
  Parts p;
  p.head = "【" + n.cafe + "】" + n.seat + " 号机" + kNoticeKeyword + "\n类型：" + n.type + "\n姓名：" + n.name +
           "\n联系方式：" + n.contact + "\n" + kNoticeKeyword + "：";
  p.message = n.message;
  p.tail = "\n时间：" + n.time + (n.screenshotByMail ? "\n截图见邮件" : "");
  return p;
}

// The code point that starts at byte i, and where it ends (*end).
char32_t codePointAt(const rt::Text& text, std::size_t i, std::size_t* end) {
  *end = rt::characterEnd(text, i);
  const auto* b = reinterpret_cast<const unsigned char*>(text.data()) + i;
  switch (*end - i) {
    case 2: return static_cast<char32_t>(((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu));
    case 3: return static_cast<char32_t>(((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu));
    case 4:
      return static_cast<char32_t>(((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) |
                                   (b[3] & 0x3Fu));
    default: return b[0];
  }
}

// Where the character that ends at byte i starts.
std::size_t previousStart(const rt::Text& text, std::size_t i) {
  std::size_t at = i - 1;
  for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back) --at;
  return rt::characterEnd(text, at) == i ? at : i - 1;
}

// Code points that belong to the one before them: combining marks (of the
// scripts a guest may type: Latin, Arabic and Uyghur, Devanagari, Thai,
// Tibetan, Mongolian, Hangul jamo, kana sound marks, the keycap), joiners,
// variation selectors, skin-tone modifiers and tags.
bool extendsThePrevious(char32_t c) {
  static const struct {
    char32_t first, last;
  } kExtending[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
      {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
      {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0903},
      {0x093A, 0x093C}, {0x093E, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0E31, 0x0E31},
      {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37},
      {0x0F39, 0x0F39}, {0x0F3E, 0x0F3F}, {0x0F71, 0x0F84}, {0x0F86, 0x0F87}, {0x0F8D, 0x0FBC},
      {0x0FC6, 0x0FC6}, {0x1160, 0x11FF}, {0x180B, 0x180D}, {0x180F, 0x180F}, {0x1885, 0x1886},
      {0x18A9, 0x18A9}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D}, {0x20D0, 0x20FF},
      {0x302A, 0x302F}, {0x3099, 0x309A}, {0xD7B0, 0xD7FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
      {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
  };
  for (const auto& r : kExtending)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// True when the text may be cut before byte i (i on a character boundary).
bool mayCutBefore(const rt::Text& text, std::size_t i) {
  if (i == 0 || i >= text.size()) return true;
  std::size_t end;
  const char32_t next = codePointAt(text, i, &end);
  const std::size_t start = previousStart(text, i);
  const char32_t previous = codePointAt(text, start, &end);
  if (extendsThePrevious(next) || previous == 0x200D) return false;  // after a joiner comes what it joins
  if (!isRegionalIndicator(next) || !isRegionalIndicator(previous)) return true;
  // Regional indicators pair up from the start of their run: a cut goes between pairs.
  int before = 0;
  for (std::size_t at = i; at > 0;) {
    const std::size_t s = previousStart(text, at);
    if (!isRegionalIndicator(codePointAt(text, s, &end))) break;
    ++before;
    at = s;
  }
  return before % 2 == 0;
}

}  // namespace

std::size_t textCutPoint(const rt::Text& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t at = limit;
  // Back over continuation bytes to the start of the character cut in two.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  while (at > 0 && !mayCutBefore(text, at)) at = previousStart(text, at);
  return at;
}

Notice testNotice(const rt::Text& cafe, const rt::Text& seat, const rt::Text& time) {
  Notice n;
  n.cafe = cafe;
  n.seat = seat;
  n.type = "测试";
  n.name = "（设置检查）";
  n.contact = "（无）";
  n.message = "这是 Quillpost 的测试通知：收到它，说明这个机器人设置正确，客人的留言会同时发到这里。";
  n.time = time;
  return n;
}

rt::Text noticeText(const Notice& notice) {
  const Parts p = partsOf(notice);
  return p.head + p.message + p.tail;
}

rt::Text noticeText(const Notice& notice, std::size_t limit) {
  const Parts p = partsOf(notice);
  const rt::Text whole = p.head + p.message + p.tail;
  if (whole.size() <= limit) return whole;
  const rt::Text mark = kCutMark;
  const std::size_t fixed = p.head.size() + mark.size() + p.tail.size();
  if (fixed <= limit) return p.head + p.message.substr(0, textCutPoint(p.message, limit - fixed)) + mark + p.tail;
  if (mark.size() > limit) return whole.substr(0, textCutPoint(whole, limit));
  return whole.substr(0, textCutPoint(whole, limit - mark.size())) + mark;
}

}  // namespace notify
