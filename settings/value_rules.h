// The rules for the values of Guest.ini that must be right for a message to
// go out, with the words the operator reads when one is not: the settings
// check (msgboard.exe /check) and the settings program (qpconfig.exe, as the
// operator types) both judge a value here. A value is the text as Guest.ini
// holds it (GBK).
#pragma once
#include "runtime/text.h"

namespace settings {

// A rule's finding: good, or not, with what was found and, when not, one
// plain-Chinese hint.
struct ValueVerdict {
  bool good = true;
  rt::Text detail;
  rt::Text hint;
};

// 发件邮箱: filled in, and one mailbox address.
ValueVerdict senderVerdict(const rt::Text& sender);
// SMTP邮件服务器: filled in.
ValueVerdict serverVerdict(const rt::Text& server);
// 发件邮箱端口: digits only, 1 to 65535.
ValueVerdict portVerdict(const rt::Text& port);
// 收件邮箱 ("|"-separated): at least one address, each a mailbox address.
ValueVerdict recipientsVerdict(const rt::Text& recipients);
// 留言间隔: empty (no limit) or digits only.
ValueVerdict intervalVerdict(const rt::Text& interval);
// caFile: empty, or a file (path resolved as the programs resolve it) that
// holds at least one PEM certificate.
ValueVerdict trustFileVerdict(const rt::Text& value, const rt::Text& resolvedPath);
// A text shown to guests or mailed, named by its key: GBK holds all of it.
ValueVerdict gbkVerdict(const rt::Text& key, bool fitsGbk);

// The recipients of Guest.ini's "|"-separated list as the mail session takes
// them (";"-separated); semicolons typed by the operator (ASCII or
// full-width) are dropped first.
rt::Text recipientList(const rt::Text& value);

// True for a port text that the programs can use.
bool isUsablePort(const rt::Text& port);

}  // namespace settings
