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
  p.head = utf8FromGbk("【" + n.cafe + "】" + n.seat + " 号机" + kNoticeKeyword + "\n类型：" + n.type + "\n姓名：" +
                       n.name + "\n联系方式：" + n.contact + "\n" + kNoticeKeyword + "：");
  p.message = utf8FromGbk(n.message);
  p.tail = utf8FromGbk("\n时间：" + n.time + (n.screenshotByMail ? "\n截图见邮件" : ""));
  return p;
}

}  // namespace

rt::Text utf8FromGbk(const rt::Text& text) { return rt::utf8FromUtf16(rt::utf16FromGbk(text)); }

rt::Text gbkFromUtf8(const rt::Text& text) { return rt::gbkFromUtf16(rt::utf16FromUtf8(text.data(), text.size())); }

std::size_t utf8CutPoint(const rt::Text& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t at = limit;
  // Back over continuation bytes to the start of the character cut in two.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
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
  const rt::Text mark = utf8FromGbk(kCutMark);
  const std::size_t fixed = p.head.size() + mark.size() + p.tail.size();
  if (fixed <= limit) return p.head + p.message.substr(0, utf8CutPoint(p.message, limit - fixed)) + mark + p.tail;
  if (mark.size() > limit) return whole.substr(0, utf8CutPoint(whole, limit));
  return whole.substr(0, utf8CutPoint(whole, limit - mark.size())) + mark;
}

}  // namespace notify
