// Guest.ini.sample as the package holds it (GBK, CR LF): where a missing
// Guest.ini starts from, so that the saved file carries the sample's comments.
#pragma once
#include "runtime/text.h"

namespace settings {

const rt::Bytes& guestIniSample();

}  // namespace settings
