// The COM functions of ole32.dll the program calls, bound by name from the
// system folder at their first call, so that COM is not loaded when the
// program starts, only when a picture or a shell verb first needs it.
// Windows only.
#pragma once
#include <windows.h>
#include <objbase.h>

#include "runtime/external_function.h"

namespace rt {
namespace com {

#define QP_OLE32_FUNCTION(name) inline const ExternalFunction<decltype(&::name)> name{"ole32.dll", #name};
QP_OLE32_FUNCTION(CoInitializeEx)
QP_OLE32_FUNCTION(CoUninitialize)
QP_OLE32_FUNCTION(CreateStreamOnHGlobal)
#undef QP_OLE32_FUNCTION

}  // namespace com
}  // namespace rt
