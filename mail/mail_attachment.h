// A file sent with a message.
#pragma once
#include "runtime/text.h"

namespace mail {

struct MailAttachment {
  rt::Text name;   // file name as written into the message (fileNameOf of what it was added under)
  rt::Bytes data;  // the file's bytes, a private copy
};

// The part of a path after its last "\" (natively also after the last "/"):
// the whole text when there is none, "" when the path ends with one.
rt::Text fileNameOf(const rt::Text& path);

}  // namespace mail
