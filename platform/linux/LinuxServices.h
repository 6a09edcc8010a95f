#pragma once
// The real service set of the program on a Linux desktop.
#include "platform/Services.h"

namespace corvella::platform {

// Made on the main thread once the QApplication exists. `statusBar` is left for the caller, which
// knows whether the title goes to the screen or the terminal, and so is `workspace`, whose
// application names follow the interface language.
Services makeLinuxServices(const Roots& roots);

}  // namespace corvella::platform
