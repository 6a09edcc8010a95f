#pragma once
// Pictures of what a user sees, for looking at without a desktop.
#include <string>

#include "platform/ui/AttributedString.h"

namespace corvella {

class AppDelegate;
struct OnboardingServices;

// Writes `dir`/statusbar.png: the title as the status strip shows it, `devicePixelRatio` pixels
// per point. Makes `dir` when missing. On failure returns false and says why in `error`.
// Main thread only; needs the application object.
bool writeStatusBarSnapshot(const ui::AttributedString& title, const std::string& dir, std::string* error = nullptr,
                            double devicePixelRatio = 2);

// Writes `dir`/settings.png: the settings window's 290 × 290 content as the controller would build
// it now. No window is shown; the login item is only read.
bool writeSettingsSnapshot(AppDelegate& app, const std::string& dir, std::string* error = nullptr,
                           double devicePixelRatio = 1);

// Writes `dir`/onboarding.png: the first-launch window's 620 × 610 content after its one reading.
// No window is shown; nothing is posted or stored.
bool writeOnboardingSnapshot(const OnboardingServices& services, const std::string& dir, std::string* error = nullptr,
                             double devicePixelRatio = 1);

}  // namespace corvella
