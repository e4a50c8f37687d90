// The check of the guest's three inputs before a send.
#pragma once
#include "runtime/text.h"

namespace guest {

// True when the text holds nothing but blanks: spaces, tabs, line breaks and
// the full-width space of Chinese input methods ("　", U+3000).
bool isBlankInput(const rt::Text& text);

// The prompt for the first of name, contact and message that is empty or
// blank ("请填写 … 后再发送留言"), "" when all three are filled in.
rt::Text missingInputPrompt(const rt::Text& name, const rt::Text& contact, const rt::Text& message);

}  // namespace guest
