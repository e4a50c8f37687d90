#include "common/product_info.h"

#include "common/product_info_values.h"

namespace common {

const char* productName() { return QP_PRODUCT_NAME_TEXT; }
const char* productVersion() { return QP_PRODUCT_VERSION_TEXT; }
const char* makerName() { return QP_MAKER_NAME_TEXT; }
const char* makerInstantMessaging() { return QP_MAKER_INSTANT_MESSAGING_TEXT; }
const char* makerEmail() { return QP_MAKER_EMAIL_TEXT; }
const char* makerWebAddress() { return QP_MAKER_WEB_ADDRESS_TEXT; }

}  // namespace common
