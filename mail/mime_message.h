// The text of one mail message: header, base64 body, base64 attachments in a
// multipart/mixed body with the boundary "#BOUNDARY#", and the end-of-data
// mark. The texts given are UTF-8; the message carries them in one charset:
// GBK when GBK holds every one of them (the subject, the body, every name),
// byte for byte the message this program has always sent, otherwise UTF-8. Free
// text travels as encoded words, RFC 2231 parameters or base64 in that charset.
#pragma once
#include <functional>
#include <vector>

#include "mail/mail_address.h"
#include "mail/mail_attachment.h"
#include "runtime/text.h"

namespace mail {

struct MimeMessage {
  MailAddress sender;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc;  // may be empty
  rt::Text subject;
  MailAddress replyTo;
  rt::Text body;
  const std::vector<MailAttachment>* attachments = nullptr;  // may be null: none
  rt::Text date;       // value of the Date header
  rt::Text messageId;  // value of the Message-ID header, angle brackets included
};

// Where a message gets its Date and Message-ID; replaceable so that whole
// messages can be compared byte for byte.
struct MessageStamp {
  std::function<rt::Text()> date;                              // default: currentMailDate
  std::function<rt::Text(const rt::Text& domain)> messageId;  // default: newMessageId
};
MessageStamp defaultMessageStamp();

// "<" + random and time digits + "@" + domain + ">".
rt::Text newMessageId(const rt::Text& domain);
// The part of an address after its last "@" ("localhost" when there is none).
rt::Text domainOf(const rt::Text& address);

// The whole message, ending with CR LF "." CR LF. Header lines stay below 78
// characters (an address longer than a line is the one exception), encoded
// words hold at most 75 characters and are cut only between whole
// characters, the body is base64 in 76-column lines, attachments in 64-column
// lines.
rt::Text buildMimeMessage(const MimeMessage& message);

// Takes the message piece by piece, in order; false stops the writing.
using MimeSink = std::function<bool(const char* data, std::size_t size)>;
// The bytes of buildMimeMessage, handed to write in pieces: the header and
// the body, then each attachment's base64 at most 64 KiB at a time (with the
// lines before it), then the rest. The whole text is never held at once.
// False when write refused a piece.
bool writeMimeMessage(const MimeMessage& message, const MimeSink& write);

}  // namespace mail
