#pragma once
// Pictures of what a user sees, for looking at without a desktop.
#include <string>

#include "platform/ui/AttributedString.h"

namespace corvella {

// Writes `dir`/statusbar.png: the title as the status strip shows it, `devicePixelRatio` pixels
// per point. Makes `dir` when missing. On failure returns false and says why in `error`.
// Main thread only; needs the application object.
bool writeStatusBarSnapshot(const ui::AttributedString& title, const std::string& dir, std::string* error = nullptr,
                            double devicePixelRatio = 2);

}  // namespace corvella
