#include "settings/value_rules.h"

#include <string>
#include <vector>

#include "mail/mail_address.h"
#include "runtime/files.h"

namespace settings {
namespace {

const char* const kCrLf = "\r\n";

const char* const kHintNoSender = "填写 发件邮箱：发信用的邮箱地址，它也是登录 SMTP 服务器的账号。";
const char* const kHintBadSender = "发件邮箱 要写一个完整的邮箱地址，例如 service@example.com，前后不要有别的文字。";
const char* const kHintNoServer = "填写 SMTP邮件服务器，例如 smtp.qq.com（见使用说明第二部分的表）。";
const char* const kHintBadPort =
    "发件邮箱端口 只能写一个数字（1 到 65535）：ssl=1 时一般是 465，ssl=0 时一般是 587。";
const char* const kHintNoRecipients = "填写 收件邮箱：接收留言的邮箱地址，有多个时用竖线 | 分隔。";
const char* const kHintBadRecipient =
    "收件邮箱 里每个地址都要是完整的邮箱地址。多个地址只能用竖线 | 分隔：分号（; 或 ；）会被去掉，"
    "前后两个地址就连成了一个错误的地址。";
const char* const kHintBadInterval = "留言间隔 只能写一个数字（秒），例如 60；0 或留空表示不限制。";
const char* const kHintNoCaFile =
    "caFile 指定的证书文件不存在：caFile 只在邮件服务器使用自建证书时才需要，写它的根证书（PEM 格式）的路径，"
    "可以写相对于程序文件夹的路径，例如 caFile=inc\\my-ca.pem；不需要时留空。";
const char* const kHintCaFileNotPem =
    "caFile 指定的文件不是 PEM 格式的证书（里面应有 -----BEGIN CERTIFICATE----- 这样的行）：请换成服务器根证书的 PEM 文件。";
const char* const kHintNotGbk =
    "这段文字里有 GBK 编码表示不了的字符（例如表情符号、部分生僻字），它们在客人的屏幕上和邮件里会变成“?”：请换成常用字或删掉。";

rt::Text number(long long value) { return std::to_string(value); }

bool isDigits(const rt::Text& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int countOf(const rt::Text& text, const rt::Text& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != rt::Text::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

ValueVerdict good(const rt::Text& detail) { return ValueVerdict{true, detail, rt::Text()}; }
ValueVerdict bad(const rt::Text& detail, const rt::Text& hint) { return ValueVerdict{false, detail, hint}; }

}  // namespace

rt::Text recipientList(const rt::Text& value) {
  rt::Text list = rt::replaceText(value, ";", "", 1, -1, true);
  list = rt::replaceText(list, "；", "", 1, -1, true);
  return rt::replaceText(list, "|", ";", 1, -1, true);
}

bool isUsablePort(const rt::Text& port) {
  const int value = rt::toInteger(port);
  return isDigits(port) && port.size() <= 5 && value >= 1 && value <= 65535;
}

ValueVerdict senderVerdict(const rt::Text& sender) {
  if (sender.empty()) return bad("没有填写", kHintNoSender);
  if (!mail::isMailboxAddress(sender)) return bad("“" + sender + "”不是一个邮箱地址", kHintBadSender);
  return good(sender);
}

ValueVerdict serverVerdict(const rt::Text& server) {
  if (server.empty()) return bad("没有填写", kHintNoServer);
  return good(server);
}

ValueVerdict portVerdict(const rt::Text& port) {
  if (port.empty()) return bad("没有填写", kHintBadPort);
  if (!isUsablePort(port))
    return bad("“" + port + "”不是一个可用的端口号（程序会当作 " + number(rt::toInteger(port)) + "）", kHintBadPort);
  return good(number(rt::toInteger(port)));
}

ValueVerdict recipientsVerdict(const rt::Text& recipients) {
  std::vector<mail::MailAddress> list;
  mail::parseAddressList(recipientList(recipients), list);
  if (list.empty()) return bad("没有填写", kHintNoRecipients);
  rt::Text found, wrong;
  for (const mail::MailAddress& a : list) {
    found += (found.empty() ? "" : kCrLf) + a.address;
    if (!mail::isMailboxAddress(a.address)) wrong += (wrong.empty() ? "" : kCrLf) + ("“" + a.address + "”不是一个邮箱地址");
  }
  if (!wrong.empty()) return bad(wrong, kHintBadRecipient);
  return good(found);
}

ValueVerdict intervalVerdict(const rt::Text& interval) {
  if (interval.empty()) return good("没有填写：不限制");
  if (!isDigits(interval))
    return bad("“" + interval + "”不是一个数字（程序会当作 " + number(rt::toInteger(interval)) + " 秒）", kHintBadInterval);
  const int seconds = rt::toInteger(interval);
  return good(seconds == 0 ? rt::Text("0：不限制") : number(seconds) + " 秒");
}

ValueVerdict trustFileVerdict(const rt::Text& value, const rt::Text& resolvedPath) {
  if (value.empty()) return good("没有设置：只信任系统的根证书和程序自带的 inc\\cacert.pem（公共邮箱不需要设置）");
  if (!rt::fileExists(resolvedPath)) return bad("找不到 " + resolvedPath + "（caFile=" + value + "）", kHintNoCaFile);
  const int certificates = countOf(rt::textOfBytes(rt::readFile(resolvedPath)), "-----BEGIN CERTIFICATE-----");
  if (certificates == 0) return bad(resolvedPath + " 里没有 PEM 格式的证书", kHintCaFileNotPem);
  return good("找到 " + resolvedPath + "，" + number(certificates) + " 个证书");
}

ValueVerdict gbkVerdict(const rt::Text& key, bool fitsGbk) {
  if (fitsGbk) return good(rt::Text());
  return bad(key + " 里有 GBK 表示不了的字符，显示为“?”", kHintNotGbk);
}

}  // namespace settings
