// The form of msgboard's main window.
#pragma once
#include "runtime/form.h"

namespace guest {

const rt::WindowForm& mainWindowForm();

}  // namespace guest
