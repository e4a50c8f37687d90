#include "guest/group_page.h"

#include "common/web_address.h"
#include "guest/settings.h"
#include "runtime/shell_open.h"

namespace guest {

void openGroupPage() {
  // Only a web address goes to the shell: anything else in Guest.ini (a
  // program, a document, a share) would be started by it as well. An address
  // written without its scheme, as operators copy it from a browser, gets http://.
  const rt::Text address = common::webAddressToOpen(config().groupUrl);
  if (!address.empty()) rt::shellOpen(rt::kVerbOpen, address, "", "", rt::kShowNormal);
}

}  // namespace guest
