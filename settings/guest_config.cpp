#include "settings/guest_config.h"

#include "mail/trust_file.h"
#include "runtime/files.h"
#include "runtime/secret_wipe.h"
#include "common/password_file.h"
#include "settings/value_rules.h"

namespace settings {

rt::Text guestIniPath(const rt::Text& programFolder) { return programFolder + rt::pathSeparator() + "Guest.ini"; }

rt::Text passwordFilePath(const rt::Text& programFolder) {
  const rt::Text separator = rt::pathSeparator();
  return programFolder + separator + "inc" + separator + "config.db";
}

std::vector<rt::Text> splitMessageTypes(const rt::Text& text) { return rt::splitText(text, "|", -1); }

rt::Text senderPassword(const GuestConfig& settings) {
  rt::Bytes clear = common::decryptPasswordFile(settings.sealedPassword);
  rt::Text password = rt::textOfBytes(clear);
  rt::wipeBytes(clear);
  return password;
}

GuestConfig guestConfig(const SettingValues& values, const rt::Text& programFolder, const rt::Bytes& sealedPassword) {
  const rt::Text separator = rt::pathSeparator();
  GuestConfig c;
  c.iniPath = guestIniPath(programFolder);
  c.backgroundPath = programFolder + separator + "inc" + separator + "bg.jpg";
  c.iniReadError = values.readError;
  c.programTitle = values["程序标题"];
  c.cafeName = values["网吧名字"];
  c.senderMailbox = values["发件邮箱"];
  c.smtpServer = values["SMTP邮件服务器"];
  c.sealedPassword = sealedPassword;
  c.smtpPort = rt::toInteger(values["发件邮箱端口"]);
  c.recipients = recipientList(values["收件邮箱"]);
  c.useSsl = values["ssl"] == "1";
  c.attachScreenshot = values["isSendimg"] == "1";
  c.messageTypesText = values["留言类型"];
  c.messageTypes = splitMessageTypes(c.messageTypesText);
  c.sendIntervalSeconds = rt::toInteger(values["留言间隔"]);
  c.lastTime = values["lastTime"];
  c.announcement = values["公告"];
  c.successPrompt = values["留言成功提示"];
  c.failurePrompt = values["留言失败提示"];
  c.groupTitle = values["title"];
  c.groupUrl = values["url"];
  c.caFile = mail::resolveTrustFile(values["caFile"], programFolder);
  return c;
}

GuestConfig readSettings(const rt::Text& programFolder) {
  return guestConfig(readSettingValues(guestIniPath(programFolder)), programFolder,
                     rt::readFile(passwordFilePath(programFolder)));
}

}  // namespace settings
