// Mail addresses as the operator writes them: "name <box@host>" or a bare box,
// several separated by "," or ";".
#pragma once
#include <vector>

#include "runtime/text.h"

namespace mail {

struct MailAddress {
  rt::Text name;     // exactly the bytes before "<", blanks included; may be empty
  rt::Text address;  // never empty in a parsed list; no blanks around it
};

// Empties `list`, then appends one entry per separated part that holds an
// address. Blanks (space, tab) at the end of a part and around an address are
// dropped; a name keeps its blanks. The last byte of a part with "<" is taken
// as its ">" without being looked at. Nothing checks the form of an address.
void parseAddressList(const rt::Text& text, std::vector<MailAddress>& list);

// True for a mailbox of the form local@domain as servers take it: one "@",
// a local part and a domain that are not empty, no blank, control character
// or any of ( ) < > [ ] , ; : " \, and a domain of labels separated by single
// dots. Characters beyond ASCII are left to the server.
bool isMailboxAddress(const rt::Text& address);

}  // namespace mail
