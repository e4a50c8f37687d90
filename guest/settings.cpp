#include "guest/settings.h"

#include <mutex>
#include <utility>

#include "mail/trust_file.h"
#include "pwdtool/password_file.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/secret_wipe.h"

namespace guest {
namespace {

const char* const kConfigSection = "config";
const char* const kGroupSection = "网吧Q群";

// Recipients are separated by "|" in Guest.ini; the mail session wants ";".
// Semicolons typed by the operator (ASCII or full-width) are dropped first.
rt::Text recipientList(const rt::Text& value) {
  rt::Text list = rt::replaceText(value, ";", "", 1, -1, true);
  list = rt::replaceText(list, "；", "", 1, -1, true);
  return rt::replaceText(list, "|", ";", 1, -1, true);
}

}  // namespace

std::vector<rt::Text> splitMessageTypes(const rt::Text& text) { return rt::splitText(text, "|", -1); }

rt::Text senderPassword(const GuestConfig& settings) {
  rt::Bytes clear = pwdtool::decryptPasswordFile(settings.sealedPassword);
  rt::Text password = rt::textOfBytes(clear);
  rt::wipeBytes(clear);
  return password;
}

rt::Text readIniText(const rt::Text& file, const rt::Text& section, const rt::Text& key,
                     const rt::Text& defaultValue) {
  return rt::readIni(file, section, key, defaultValue);
}

GuestConfig readSettings(const rt::Text& programFolder) {
  const rt::Text separator = rt::pathSeparator();
  GuestConfig c;
  c.iniPath = programFolder + separator + "Guest.ini";
  c.backgroundPath = programFolder + separator + "inc" + separator + "bg.jpg";
  // Guest.ini is read once for all its keys.
  const rt::IniReader ini(c.iniPath, kHeldSettingsWaitMs);
  c.iniReadError = ini.readError();
  auto value = [&](const char* key, const char* defaultValue = "") {
    return ini.read(kConfigSection, key, defaultValue);
  };

  c.programTitle = value("程序标题");
  c.cafeName = value("网吧名字");
  c.senderMailbox = value("发件邮箱");
  c.smtpServer = value("SMTP邮件服务器");
  c.sealedPassword = rt::readFile(programFolder + separator + "inc" + separator + "config.db");
  c.smtpPort = rt::toInteger(value("发件邮箱端口"));
  c.recipients = recipientList(value("收件邮箱"));
  c.useSsl = value("ssl", "1") == "1";
  c.attachScreenshot = value("isSendimg", "0") == "1";
  c.messageTypesText = value("留言类型");
  c.sendIntervalSeconds = rt::toInteger(value("留言间隔"));
  c.lastTime = value("lastTime");
  c.messageTypes = splitMessageTypes(c.messageTypesText);
  c.announcement = value("公告");
  c.successPrompt = value("留言成功提示");
  c.failurePrompt = value("留言失败提示");
  c.groupTitle = ini.read(kGroupSection, "title", "");
  c.groupUrl = ini.read(kGroupSection, "url", "");
  c.caFile = mail::resolveTrustFile(value("caFile"), programFolder);
  return c;
}

namespace {

// Always a valid object, so that a late reader during the end of the program
// finds empty texts rather than freed memory.
GuestConfig g_config;
std::mutex g_configLock;

}  // namespace

GuestConfig& config() { return g_config; }

GuestConfig configCopy() {
  std::lock_guard<std::mutex> lock(g_configLock);
  return g_config;
}

void storeLastTime(const rt::Text& lastTime) {
  std::lock_guard<std::mutex> lock(g_configLock);
  g_config.lastTime = lastTime;
}

void clearConfig() {
  // Swapping with an empty record hands the texts to `released`, which frees
  // them after the lock is let go.
  GuestConfig released;
  std::lock_guard<std::mutex> lock(g_configLock);
  std::swap(g_config, released);
}

}  // namespace guest
