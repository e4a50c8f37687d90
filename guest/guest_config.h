// msgboard's settings: Guest.ini beside the program and the mailbox password
// of inc\config.db. Texts are GBK.
#pragma once
#include <vector>

#include "runtime/text.h"

namespace qp {

struct GuestConfig {
  rt::Text iniPath;         // <program folder>\Guest.ini
  rt::Text backgroundPath;  // <program folder>\inc\bg.jpg
  rt::Text programTitle;
  rt::Text cafeName;
  rt::Text senderMailbox;
  rt::Text smtpServer;
  rt::Text senderPassword;  // inc\config.db, decrypted
  int smtpPort = 0;
  rt::Text recipients;      // ";"-separated
  bool useSsl = false;
  bool attachScreenshot = false;
  rt::Text messageTypesText;
  std::vector<rt::Text> messageTypes;
  int sendIntervalSeconds = 0;
  rt::Text lastTime;
  rt::Text announcement;
  rt::Text successPrompt;
  rt::Text failurePrompt;
  rt::Text groupTitle;
  rt::Text groupUrl;
  rt::Text caFile;          // extra trusted CA (PEM) for the mail server; "" = none
};

}  // namespace qp
