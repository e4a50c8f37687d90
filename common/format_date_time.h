// Date-times as text in one of ten fixed layouts.
#pragma once
#include "runtime/clock.h"
#include "runtime/text.h"

namespace common {

// Style 1 "2019/05/01 14:03:09", 2 "2019-05-01_140309", 3 "20190501_140309",
// 4 "14:03:09", 5 "140309", 6 "2019-05-01", 7 "2019-5-1", 8 "14:03",
// 9 "20190501140309"; omitted or any other value "2019-05-01 14:03:09".
// Years are never padded. The moment defaults to now.
rt::Text formatDateTime();
rt::Text formatDateTime(int style);
rt::Text formatDateTime(int style, rt::DateTime moment);

}  // namespace common
