#pragma once
// The application controller: start-up, the monitoring cycle and its metric state, the status
// title, the dashboard, the thermal alert, quitting. Main thread only, like everything it owns.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>

#include "app/StatusTitle.h"
#include "platform/Dispatch.h"
#include "platform/Services.h"
#include "platform/ui/AttributedString.h"
#include "sampling/MetricState.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsWindow.h"

class QComboBox;
class QWidget;

namespace corvella {

namespace platform {
class StatusItem;
class PowerSourceNotification;
}  // namespace platform

class OnboardingWindowController;

class AppDelegate {
public:
    // Loads the reading choices from the services' user defaults.
    explicit AppDelegate(platform::Services services = platform::Services::current());
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- Stored fields, in declaration order -------------------------------------------------
    std::shared_ptr<platform::StatusItem> statusItem;
    std::unique_ptr<OnboardingWindowController> onboardingWC;
    MonitorSettings settings;
    // The metric fields (thermalState, memPercent … hasBattery), kept as one value that the title
    // and the dashboard are drawn from.
    MetricState metrics;
    std::shared_ptr<platform::PowerSourceNotification> powerSource;
    std::optional<std::string> lastFreedMsg;
    ui::Rgba neutralText;
    ui::Rgba warnOrange;
    ui::Rgba critRed;
    ui::Rgba okGreen;
    bool isOptimizingMemory = false;
    // The settings window once built; absent before the first opening and after a language change.
    std::unique_ptr<SettingsWindow> settingsWindow;
    // The reading check boxes of the most recently built settings window, tags 0–3.
    std::vector<QPointer<TaggedCheckBox>> settingCheckboxes;

    // --- Start-up, the cycle, the end ------------------------------------------------------------
    // `firstLaunchAllowed` false (terminal mode) starts monitoring at once and leaves the
    // first-launch flag and the login item untouched.
    void applicationDidFinishLaunching(bool firstLaunchAllowed = true);
    void startMonitoring();
    void setupBatteryMonitoring();
    void updateAll();
    void updateThermal();
    void updateMemory();
    void updateDisk();
    void refreshBattery();
    void thermalStateChanged();
    void sendThermalAlert();
    void caffeineStatusChanged();
    void applicationWillTerminate();
    void quit();

    // --- Battery ---------------------------------------------------------------------------------
    void fetchBattery();

    // --- Status title ----------------------------------------------------------------------------
    // Queues a title build on the main queue.
    void updateStatusTitle();
    // The title as the current state gives it (what the queued build sets).
    ui::AttributedString buildStatusTitle() const;
    TitlePalette palette() const;
    ui::AttributedString makeSegment(const std::string& symbol, const std::string& text, const ui::Rgba& color,
                                     bool showDot = false, bool isCrit = false) const;
    QImage symbolImage(const std::string& name, const ui::Rgba& color) const;
    ThermalInfo thermalInfo() const;
    bool colorForMem(double percent) const;
    bool colorForDisk(double percent) const;
    std::string formatBatteryMenuBar() const;

    // --- Dashboard -------------------------------------------------------------------------------
    void updateMenuDetails();
    // Opens the dashboard as a click on the status item does (another copy of the program asks
    // for it); nothing before monitoring has started.
    void showDashboard();

    // --- Settings window -------------------------------------------------------------------------
    // Builds the window when there is none, then centres it, raises it and activates it.
    void openSettings();
    // The actions of its controls; each sender shows the state the user chose.
    void toggleSetting(TaggedCheckBox& sender);
    void toggleLaunchAtLogin(QCheckBox& sender);
    void languageChanged(QComboBox& sender);
    void restoreSettings();
    // A new settings window showing the current choices, wired to the actions above. Reads the
    // login item's status; changes nothing.
    std::unique_ptr<SettingsWindow> makeSettingsWindow();

    // Ends the application (the event loop's quit in the program); set by the entry.
    std::function<void()> terminate;
    // Makes the first-launch window; replaceable so tests can look at what is shown.
    std::function<std::unique_ptr<OnboardingWindowController>()> makeOnboarding;

    const platform::Services& services() const { return services_; }
    // Queues `work` on the main queue; it is dropped if the controller has gone by the time it runs.
    void onMainQueue(std::function<void(AppDelegate&)> work);

private:
    platform::Services services_;
    // What queued work holds instead of the controller: reset when the controller goes away.
    std::shared_ptr<AppDelegate*> self_;
    std::vector<std::shared_ptr<platform::Timer>> timers_;
    std::vector<std::uint64_t> observers_;
};

// The power-source change callback: `context` is the controller.
void PowerSourceCallback(void* context);

}  // namespace corvella
