#pragma once
// Pictures of what a user sees, for looking at without a desktop. Each takes `devicePixelRatio`
// device pixels per point, makes `dir` when missing, and on failure returns false and says why in
// `error`. Main thread only; need the application object.
#include <string>
#include <vector>

#include <QImage>

#include "platform/ui/AttributedString.h"

class QWidget;

namespace corvella {

class AppDelegate;
struct OnboardingServices;

// The pictures' file names, and where a picture called `name` goes in `dir`.
inline constexpr const char* kStatusBarPicture = "statusbar.png";
inline constexpr const char* kDashboardPicture = "dashboard.png";
inline constexpr const char* kSettingsPicture = "settings.png";
inline constexpr const char* kOnboardingPicture = "onboarding.png";
inline constexpr const char* kHistoryPicture = "history.png";
std::string snapshotPath(const std::string& dir, const std::string& name);

// `dir`/statusbar.png: the title as the status strip shows it.
bool writeStatusBarSnapshot(const ui::AttributedString& title, const std::string& dir, std::string* error = nullptr,
                            double devicePixelRatio = 1);

// The dashboard's column of cards as the open menu shows them, top to bottom: as wide as the
// widest card, their heights summed, no margins, on the dashboard's background.
QImage renderDashboard(const std::vector<QWidget*>& cards, double devicePixelRatio = 1);

// `dir`/dashboard.png: renderDashboard of the cards.
bool writeDashboardSnapshot(const std::vector<QWidget*>& cards, const std::string& dir, std::string* error = nullptr,
                            double devicePixelRatio = 1);

// Writes `dir`/settings.png: the settings window's 290 × 290 content as the controller would build
// it now. No window is shown; the login item is only read.
bool writeSettingsSnapshot(AppDelegate& app, const std::string& dir, std::string* error = nullptr,
                           double devicePixelRatio = 1);

// Writes `dir`/onboarding.png: the first-launch window's 620 × 610 content after its one reading.
// No window is shown; nothing is posted or stored.
bool writeOnboardingSnapshot(const OnboardingServices& services, const std::string& dir, std::string* error = nullptr,
                             double devicePixelRatio = 1);

// Writes `dir`/history.png: the history window as the controller would open it now (its first
// range, read from the controller's history source; the charts say so where nothing is kept).
// No window is shown.
bool writeHistorySnapshot(AppDelegate& app, const std::string& dir, std::string* error = nullptr,
                          double devicePixelRatio = 1);

}  // namespace corvella
