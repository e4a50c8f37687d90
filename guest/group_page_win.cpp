#include "guest/group_page.h"

#include "guest/settings.h"
#include "guest/web_address.h"
#include "runtime/shell_open.h"

namespace guest {

void openGroupPage() {
  // Only a web address goes to the shell: anything else in Guest.ini (a
  // program, a document, a share) would be started by it as well.
  const rt::Text& url = config().groupUrl;
  if (isWebAddress(url)) rt::shellOpen(rt::kVerbOpen, url, "", "", rt::kShowNormal);
}

}  // namespace guest
