// The group label opens the room's group page in the default browser.
#include "guest/main_window_handlers.h"
#include "guest/process_globals.h"
#include "guest/web_address.h"
#include "runtime/shell_open.h"

namespace guest {

void openGroupPage() {
  // Only a web address goes to the shell: anything else in Guest.ini (a
  // program, a document, a share) would be started by it as well.
  const rt::Text& url = config().groupUrl;
  if (qp::isWebAddress(url)) rt::shellOpen(rt::kVerbOpen, url, "", "", rt::kShowNormal);
}

}  // namespace guest
