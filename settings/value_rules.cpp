#include "settings/value_rules.h"

#include <string>
#include <vector>

#include "common/web_address.h"
#include "mail/mail_address.h"
#include "mail/openssl_api.h"
#include "mail/trust_file.h"
#include "runtime/files.h"
#include "runtime/secret_wipe.h"
#include "settings/guest_config.h"
#include "common/password_file.h"

namespace settings {

const char* const kIniTitle = "Guest.ini";
const char* const kPasswordFileTitle = "密码文件 inc\\config.db";
const char* const kRootBundleTitle = "根证书 inc\\cacert.pem";

namespace {

const char* const kCrLf = "\r\n";

// ---- hints --------------------------------------------------------------

const char* const kHintNoIni =
    "找不到 Guest.ini：运行设置程序 qpconfig.exe，填好后点“保存”（它按 Guest.ini.sample 新建 Guest.ini）；或者把程序"
    "文件夹里的 Guest.ini.sample 复制一份，改名为 Guest.ini，用记事本按说明填写。";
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
const char* const kHintLongInterval =
    "留言间隔 的单位是秒，一般写 60 到 600（1 到 10 分钟）。超过一天（86400 秒）时客人发过一条留言后长时间不能"
    "再留言，多半是多打了数字：请改成想要的秒数。";
const char* const kHintNoCaFile =
    "caFile 指定的证书文件不存在：caFile 只在邮件服务器使用自建证书时才需要，写它的根证书（PEM 格式）的路径，"
    "可以写相对于程序文件夹的路径，例如 caFile=inc\\my-ca.pem；不需要时留空。";
const char* const kHintCaFileNotPem =
    "caFile 指定的文件不是 PEM 格式的证书（里面应有 -----BEGIN CERTIFICATE----- 这样的行）：请换成服务器根证书的 PEM 文件。";
const char* const kHintBadGroupAddress =
    "网吧Q群 的 url 要写一个 http:// 或 https:// 开头的网址（例如从浏览器地址栏复制的群链接）；客人点链接时程序只打开"
    "网址，别的内容（程序、文件、共享文件夹）一概不打开。不需要链接时把 title 和 url 都留空。";
const char* const kHintNoPassword =
    "还没有保存密码：在设置程序 qpconfig.exe 的 授权码/密码 一栏输入发信邮箱的授权码（或密码）后点“保存”，"
    "或者运行 pwdseal.exe 输入并保存。";
const char* const kHintNoPasswordInWindow =
    "在 授权码/密码 一栏填入发信邮箱的授权码（多数邮箱要在网页设置里开启 SMTP 后生成，不是登录密码），再点“保存”。";
const char* const kHintLongSender = "邮箱地址最长 254 个字符：请检查是不是把别的文字也粘贴进来了。";
const char* const kHintForeignPassword =
    "inc\\config.db 不能用本程序的密钥读出：它是别的版本或别的发布者的 pwdseal.exe 保存的，或者文件已损坏。"
    "请用本文件夹里的设置程序 qpconfig.exe（授权码/密码 一栏）或 pwdseal.exe 重新保存密码。";
const char* const kHintUnreadablePassword =
    "inc\\config.db 无法读取：检查这个文件的权限，或者用设置程序 qpconfig.exe（授权码/密码 一栏）或 pwdseal.exe "
    "重新保存密码。";
const char* const kHintNoBundle =
    "inc\\cacert.pem 不见了：它是程序自带的根证书，用来验证公共邮箱的服务器证书。请从程序包里把它复制回 inc 文件夹。";
const char* const kHintTlsLibraries =
    "从程序包里把 libssl-3.dll 和 libcrypto-3.dll 复制回程序文件夹（和 msgboard.exe 放在一起）。杀毒软件隔离了它们时，"
    "先在杀毒软件里恢复它们，并把程序文件夹加入信任。没有它们，留言发不出去。";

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

const char* encodingName(rt::IniEncoding encoding) {
  switch (encoding) {
    case rt::IniEncoding::Gbk: return "ANSI（GBK）";
    case rt::IniEncoding::Utf8: return "UTF-8";
    case rt::IniEncoding::Utf8WithBom: return "UTF-8（带 BOM）";
    case rt::IniEncoding::Utf16Le: return "Unicode（UTF-16 LE）";
    case rt::IniEncoding::Utf16Be: return "Unicode big endian（UTF-16 BE）";
  }
  return "?";
}

// Seconds as days, one decimal: "24855.1".
rt::Text days(long long seconds) {
  const long long tenths = (seconds * 10 + kLongestInterval / 2) / kLongestInterval;
  return number(tenths / 10) + "." + number(tenths % 10);
}

// At most a day, in minutes or hours: "10 分钟", "约 2 分钟", "约 2 小时".
rt::Text duration(long long seconds) {
  if (seconds < 60) return number(seconds) + " 秒";
  if (seconds < 3600) return (seconds % 60 ? "约 " : "") + number((seconds + 30) / 60) + " 分钟";
  return (seconds % 3600 ? "约 " : "") + number((seconds + 1800) / 3600) + " 小时";
}

rt::Text unreadableIniHint() {
  return "Guest.ini 被别的程序占用时（复制工具、网盘同步、正在编辑它的程序），程序等了 " +
         number(kHeldSettingsWaitMs / 1000) +
         " 秒仍然读不出：关掉那个程序再检查；否则检查 Guest.ini 的权限。读不出 Guest.ini 时，留言窗口没有标题，"
         "留言也发不出去。";
}

ValueVerdict good(const rt::Text& detail) { return ValueVerdict{true, detail, rt::Text()}; }
ValueVerdict bad(const rt::Text& detail, const rt::Text& hint) { return ValueVerdict{false, detail, hint}; }

using Kind = Finding::Kind;

Finding finding(Kind kind, const rt::Text& title, const rt::Text& key, const rt::Text& detail,
                const rt::Text& hint = rt::Text()) {
  return Finding{kind, title, key, detail, hint, rt::Text()};
}

// A value's verdict as a finding: a good one passes (or, note, is only told).
Finding valueFinding(const rt::Text& title, const rt::Text& key, const ValueVerdict& v, bool note = false) {
  return finding(v.good ? (note ? Kind::Note : Kind::Passed) : Kind::Failed, title, key, v.detail, v.hint);
}

Finding iniFinding(const SettingsUnderCheck& in) {
  const SettingValues& v = in.values;
  Finding f;
  if (!v.readError.empty()) {
    f = finding(Kind::Failed, kIniTitle, "", "无法读取 " + in.iniPath + "：" + v.readError + "（每一项都按默认值）",
                unreadableIniHint());
  } else if (!v.fileFound) {
    // The window's own nature: saving makes the file.
    f = in.fromWindow ? finding(Kind::Note, kIniTitle, "",
                                "还没有 " + in.iniPath + "：保存时按 Guest.ini.sample 新建（带着每一项的说明）")
                      : finding(Kind::Failed, kIniTitle, "", "找不到 " + in.iniPath + "（每一项都按默认值）", kHintNoIni);
  } else {
    f = finding(Kind::Passed, kIniTitle, "", "找到 " + in.iniPath + kCrLf + "编码：" + encodingName(v.encoding));
  }
  if (in.fromWindow)
    f.detail += kCrLf + rt::Text(in.unsaved ? "用的是设置窗口里的值：还没有保存，和 Guest.ini、inc\\config.db 里的不同"
                                            : "用的是设置窗口里的值：和已保存的相同");
  return f;
}

Finding passwordFinding(const SettingsUnderCheck& in) {
  const FolderState& s = in.folder;
  const rt::Text path = passwordFilePath(s.programFolder);
  if (in.typedPasswordLength >= 0) {
    Finding f = finding(Kind::Passed, kPasswordFileTitle, "",
                        "用的是设置窗口里输入的授权码（还没有保存）：" + number(in.typedPasswordLength) + " 位");
    f.loggedDetail = "用的是设置窗口里输入的授权码（还没有保存）";
    return f;
  }
  if (!s.passwordFileFound)
    return in.fromWindow ? finding(Kind::Failed, kPasswordFileTitle, "", "还没有保存授权码", kHintNoPasswordInWindow)
                         : finding(Kind::Failed, kPasswordFileTitle, "", "找不到 " + path, kHintNoPassword);
  if (!s.passwordFileError.empty())
    return finding(Kind::Failed, kPasswordFileTitle, "", "无法读取 " + path + "：" + s.passwordFileError,
                   kHintUnreadablePassword);
  if (s.passwordLength == 0)
    return finding(Kind::Failed, kPasswordFileTitle, "",
                   "有这个文件（" + number(s.passwordFileBytes) + " 字节），但读不出密码", kHintForeignPassword);
  Finding f = finding(Kind::Passed, kPasswordFileTitle, "", "用本程序的密钥读出了密码：已保存，" + number(s.passwordLength) + " 位");
  f.loggedDetail = "用本程序的密钥读出了密码：已保存";
  return f;
}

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
  // The longest address a mail server takes (RFC 5321: a path of 256 octets, "<" and ">" included).
  if (const int length = rt::characterCount(sender); length > kLongestAddress)
    return bad("发件邮箱有 " + number(length) + " 个字符，比最长的邮箱地址还长", kHintLongSender);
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
  // As the guest window reads it (like atoi); a minus sign is a number too,
  // which it takes as no limit.
  const long long seconds = rt::toInteger(interval);
  const bool whole = isDigits(interval) || (interval.size() > 1 && interval[0] == '-' && isDigits(interval.substr(1)));
  if (!interval.empty() && !whole)
    return bad("“" + interval + "”不是一个数字（程序会当作 " + number(seconds) + " 秒）", kHintBadInterval);
  // An interval above a day is a typo far more often than a wish: with
  // 2147483644 every guest of this computer would wait 68 years.
  if (seconds > kLongestInterval)
    return bad("留言间隔=" + number(seconds) + " 秒，约 " + days(seconds) +
                   " 天：这台电脑发过一条留言后，要等这么久才能再发",
               kHintLongInterval);
  if (seconds > 0)
    return good("留言间隔=" + number(seconds) + " 秒（" + duration(seconds) + "）：这台电脑两次留言至少相隔这么久");
  return good("不限制：客人可以接连留言");
}

ValueVerdict sslVerdict(const rt::Text& ssl) {
  const rt::Text shown = ssl == "1" || ssl == "0" ? "ssl=" + ssl : "ssl=" + ssl + "（不是 1，按 0 处理）";
  return good(ssl == "1" ? shown + "：一连上就用 TLS 加密（一般是 465 端口）"
                         : shown + "：先等服务器问候；它以明文问候时（一般是 587 端口）用 STARTTLS 加密，不问候时用 TLS");
}

ValueVerdict trustFileVerdict(const rt::Text& value, const rt::Text& resolvedPath) {
  if (value.empty()) return good("没有设置：只信任系统的根证书和程序自带的 inc\\cacert.pem（公共邮箱不需要设置）");
  if (!rt::fileExists(resolvedPath)) return bad("找不到 " + resolvedPath + "（caFile=" + value + "）", kHintNoCaFile);
  const int certificates = countOf(rt::textOfBytes(rt::readFile(resolvedPath)), "-----BEGIN CERTIFICATE-----");
  if (certificates == 0) return bad(resolvedPath + " 里没有 PEM 格式的证书", kHintCaFileNotPem);
  return good("找到 " + resolvedPath + "，" + number(certificates) + " 个证书");
}

ValueVerdict groupAddressVerdict(const rt::Text& url) {
  if (url.empty()) return good("没有设置");
  const rt::Text address = common::webAddressToOpen(url);
  if (address.empty()) return bad("“" + url + "”不是一个网址：客人点链接时什么也不会打开", kHintBadGroupAddress);
  return good("客人点链接时用默认浏览器打开 " + address);
}

rt::Text tlsLibrariesTitle() {
  return rt::Text("加密库 ") + mail::ossl::kSslLibrary + "、" + mail::ossl::kCryptoLibrary;
}

FolderState readFolderState(const rt::Text& programFolder) {
  FolderState s;
  s.programFolder = programFolder;
  const rt::Text path = passwordFilePath(programFolder);
  s.passwordFileFound = rt::fileExists(path);
  rt::Bytes sealed;
  if (s.passwordFileFound && !rt::readFile(path, &sealed)) {
    s.passwordFileError = rt::lastFileErrorText();
    if (s.passwordFileError.empty()) s.passwordFileError = "拒绝读取";
  } else if (s.passwordFileFound) {
    s.passwordFileBytes = static_cast<long long>(sealed.size());
    rt::Bytes clear = common::decryptPasswordFile(sealed);
    rt::Text password = rt::textOfBytes(clear);
    s.passwordLength = common::passwordCharacters(password);
    rt::wipeBytes(clear);
    rt::wipeText(password);
  }
  const rt::Text separator = rt::pathSeparator();
  const rt::Text bundle = programFolder + separator + "inc" + separator + "cacert.pem";
  if (rt::fileExists(bundle)) s.rootCertificates = countOf(rt::textOfBytes(rt::readFile(bundle)), "-----BEGIN CERTIFICATE-----");
  s.tlsLibraryProblem = mail::ossl::unavailableLibraries();
  return s;
}

std::vector<Finding> judgeSettings(const SettingsUnderCheck& in) {
  const SettingValues& v = in.values;
  std::vector<Finding> out;
  out.push_back(iniFinding(in));

  // The values that must be right for a message to go out.
  out.push_back(valueFinding("发件邮箱", "发件邮箱", senderVerdict(v["发件邮箱"])));
  out.push_back(valueFinding("SMTP邮件服务器", "SMTP邮件服务器", serverVerdict(v["SMTP邮件服务器"])));
  out.push_back(valueFinding("发件邮箱端口", "发件邮箱端口", portVerdict(v["发件邮箱端口"])));
  out.push_back(valueFinding("收件邮箱", "收件邮箱", recipientsVerdict(v["收件邮箱"])));
  out.push_back(valueFinding("留言间隔", "留言间隔", intervalVerdict(v["留言间隔"]), true));
  out.push_back(valueFinding("ssl", "ssl", sslVerdict(v["ssl"]), true));
  if (!v["url"].empty()) out.push_back(valueFinding("网吧Q群 url", "url", groupAddressVerdict(v["url"])));

  // The files beside the settings.
  out.push_back(passwordFinding(in));
  const rt::Text caFile = v["caFile"];
  out.push_back(valueFinding("caFile", "caFile",
                             trustFileVerdict(caFile, mail::resolveTrustFile(caFile, in.folder.programFolder)),
                             caFile.empty()));
  const rt::Text separator = rt::pathSeparator();
  const rt::Text bundle = in.folder.programFolder + separator + "inc" + separator + "cacert.pem";
  const int roots = in.folder.rootCertificates;
  if (roots < 0) out.push_back(finding(Kind::Failed, kRootBundleTitle, "", "找不到 " + bundle, kHintNoBundle));
  else if (roots == 0) out.push_back(finding(Kind::Failed, kRootBundleTitle, "", bundle + " 里没有证书", kHintNoBundle));
  else out.push_back(finding(Kind::Passed, kRootBundleTitle, "", "找到，" + number(roots) + " 个根证书"));
  if (in.folder.tlsLibraryProblem.empty())
    out.push_back(finding(Kind::Passed, tlsLibrariesTitle(), "", "可以载入，本程序要用的函数都有"));
  else
    out.push_back(finding(Kind::Failed, tlsLibrariesTitle(), "", in.folder.tlsLibraryProblem, kHintTlsLibraries));
  return out;
}

}  // namespace settings
