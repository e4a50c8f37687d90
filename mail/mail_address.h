// Mail addresses as the operator writes them: "name <box@host>" or a bare box,
// several separated by "," or ";".
#pragma once
#include <vector>

#include "runtime/text.h"

namespace mail {

struct MailAddress {
  rt::Text name;     // exactly the bytes before "<", blanks included; may be empty
  rt::Text address;  // never empty in a parsed list
};

// Empties `list`, then appends one entry per separated part that holds an
// address. Parts are not trimmed; the byte before the end of a part with "<"
// is taken as its ">" without being looked at. Nothing checks the form of an
// address.
void parseAddressList(const rt::Text& text, std::vector<MailAddress>& list);

}  // namespace mail
