#include "notify/webhook_address.h"

#include "runtime/secret_wipe.h"

namespace notify {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

rt::Text lowered(rt::Text text) {
  for (char& c : text) c = lower(c);
  return text;
}

bool startsWith(const rt::Text& text, const char* prefix) { return text.compare(0, rt::Text(prefix).size(), prefix) == 0; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Printable ASCII that may stand in an address as it is (RFC 3986 and the
// "%" of its escapes); a blank, a quote, "<>\^`{|}" or any other byte may not.
bool isAddressCharacter(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

bool isDigits(const rt::Text& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

RobotKind kindOf(const rt::Text& host, const rt::Text& path) {
  static const char kFeishuHook[] = "/open-apis/bot/v2/hook/";
  const bool feishuPath = startsWith(path, kFeishuHook) && path.size() > sizeof kFeishuHook - 1;
  if (host == "qyapi.weixin.qq.com" && path == "/cgi-bin/webhook/send") return RobotKind::WeCom;
  if (host == "oapi.dingtalk.com" && path == "/robot/send") return RobotKind::DingTalk;
  if (host == "open.feishu.cn" && feishuPath) return RobotKind::Feishu;
  if (host == "open.larksuite.com" && feishuPath) return RobotKind::Lark;
  return RobotKind::Generic;
}

}  // namespace

const char* robotKindName(RobotKind kind) {
  switch (kind) {
    case RobotKind::WeCom: return "企业微信";
    case RobotKind::DingTalk: return "钉钉";
    case RobotKind::Feishu: return "飞书";
    case RobotKind::Lark: return "Lark";
    default: return "其他网址";
  }
}

bool robotTakesSecret(RobotKind kind) {
  return kind == RobotKind::DingTalk || kind == RobotKind::Feishu || kind == RobotKind::Lark;
}

Webhook::~Webhook() {
  rt::wipeText(address);
  rt::wipeText(path);
}

Webhook parseWebhook(const rt::Text& given) {
  Webhook w;
  std::size_t begin = 0, end = given.size();
  while (begin < end && isBlank(given[begin])) ++begin;
  while (end > begin && isBlank(given[end - 1])) --end;
  // The copies of the address (and so of its key) go with the call.
  rt::Text address = given.substr(begin, end - begin);
  const rt::WipedAtExit addressCopy(address);
  auto refuse = [&](const char* why) {
    w.problem = why;
    return w;
  };
  if (address.empty()) return refuse("没有填写机器人地址");
  const rt::Text scheme = lowered(address.substr(0, address.find("://")));
  if (address.find("://") == rt::Text::npos) return refuse("机器人地址应以 https:// 开头");
  if (scheme != "https") return refuse("只接受 https:// 开头的机器人地址（不加密的 http:// 等不接受）");
  for (unsigned char c : address)
    if (!isAddressCharacter(c)) return refuse("机器人地址中有不能用的字符（空格、引号、中文或 <>\\^`{|} 等）");
  const std::size_t fragment = address.find('#');
  if (fragment != rt::Text::npos) address.erase(fragment);

  const std::size_t authorityStart = scheme.size() + 3;
  std::size_t authorityEnd = address.find_first_of("/?", authorityStart);
  if (authorityEnd == rt::Text::npos) authorityEnd = address.size();
  rt::Text authority = address.substr(authorityStart, authorityEnd - authorityStart);
  const rt::WipedAtExit authorityCopy(authority);  // it may name a user and a password
  const std::size_t at = authority.rfind('@');
  if (at != rt::Text::npos) authority.erase(0, at + 1);
  rt::Text host = authority, port;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == rt::Text::npos) return refuse("机器人地址的主机名写错了");
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return refuse("机器人地址的主机名写错了");
      port = authority.substr(close + 2);
      if (!isDigits(port)) return refuse("机器人地址的端口号写错了");
    }
  } else if (const std::size_t colon = authority.find(':'); colon != rt::Text::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!isDigits(port)) return refuse("机器人地址的端口号写错了");
  }
  if (!port.empty() && (port.size() > 5 || std::stol(port) < 1 || std::stol(port) > 65535))
    return refuse("机器人地址的端口号写错了");
  if (host.empty() || host == "[]") return refuse("机器人地址中没有主机名");

  const std::size_t query = address.find('?', authorityEnd);
  w.path = authorityEnd < address.size() && address[authorityEnd] == '/'
               ? address.substr(authorityEnd, (query == rt::Text::npos ? address.size() : query) - authorityEnd)
               : rt::Text("/");
  w.host = lowered(host);
  w.kind = kindOf(w.host, w.path);
  w.address = address;
  w.valid = true;
  return w;
}

}  // namespace notify
