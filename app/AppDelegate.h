#pragma once
// The application controller: start-up, the monitoring cycle and its metric state, the status
// title, the dashboard, the thermal alert, quitting. Main thread only, like everything it owns.
// One class, one file per concern: AppDelegate.cpp (start-up, the cycle, the end),
// AppDelegateTitle.cpp (the status title), AppDelegateDashboard.cpp (the cards and their
// actions), AppDelegateSettings.cpp (the settings window's actions), AppDelegateHistory.cpp (the
// history window), AppDelegatePower.cpp (the battery). The title itself is built by the plain functions of
// StatusTitle.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QImage>
#include <QPointer>

#include "app/present/StatusTitle.h"
#include "history/History.h"
#include "historywindow/HistoryWindow.h"
#include "platform/Dispatch.h"
#include "platform/Services.h"
#include "platform/ui/AttributedString.h"
#include "sampling/MetricState.h"
#include "sampling/Rates.h"
#include "sampling/ReadingModel.h"
#include "settings/MonitorSettings.h"
#include "settingswindow/SettingsWindow.h"

class QComboBox;
class QWidget;

namespace corvella {

namespace platform {
class StatusItem;
class PowerSourceNotification;
}  // namespace platform
namespace history {
class Source;
}  // namespace history

class OnboardingWindowController;
class ProcessHelper;
class CaffeineManager;
class MemoryOptimizer;
class CorvHeaderCardView;
class CorvProcessorCardView;
class CorvMemoryCardView;
class CorvBatteryCardView;
class CorvTopAppsCardView;
class CorvCaffeineCardView;
class CorvFooterCardView;
namespace platform {
class RunningApplication;
}

class AppDelegate {
public:
    explicit AppDelegate(platform::Services services);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // --- Stored fields, in declaration order -------------------------------------------------
    std::shared_ptr<platform::StatusItem> statusItem;
    std::unique_ptr<OnboardingWindowController> onboardingWC;
    MonitorSettings settings;
    // The metric fields (thermalState, memPercent … hasBattery), kept as one value: the dashboard
    // is drawn from it, the title and the panel from snapshots of it.
    MetricState metrics;
    std::shared_ptr<platform::PowerSourceNotification> powerSource;
    std::optional<std::string> lastFreedMsg;
    ui::Rgba neutralText;
    ui::Rgba warnOrange;
    ui::Rgba critRed;
    ui::Rgba okGreen;
    bool isOptimizingMemory = false;
    // False for a one-shot reading that shows no application: the cycle then lists no processes.
    bool samplesApplications = true;
    // The dashboard's cards: each made on first use, 330 points wide, and kept for the whole run.
    // Declared after the status item so they go before the menu that shows them.
    std::unique_ptr<CorvHeaderCardView> headerCard;
    std::unique_ptr<CorvProcessorCardView> processorCard;
    std::unique_ptr<CorvMemoryCardView> memoryCard;
    std::unique_ptr<CorvBatteryCardView> batteryCard;
    std::unique_ptr<CorvTopAppsCardView> topAppsCard;
    std::unique_ptr<CorvCaffeineCardView> caffeineCard;
    std::unique_ptr<CorvFooterCardView> footerCard;
    // The settings window once built; absent before the first opening and after a language change.
    std::unique_ptr<SettingsWindow> settingsWindow;
    // The history window once opened; kept (hidden when closed) for the rest of the run.
    std::unique_ptr<HistoryWindow> historyWindow;

    // --- Start-up, the cycle, the end ------------------------------------------------------------
    // `firstLaunchAllowed` false (terminal mode) starts monitoring at once and leaves the
    // first-launch flag and the login item untouched.
    void applicationDidFinishLaunching(bool firstLaunchAllowed = true);
    void startMonitoring();
    void setupBatteryMonitoring();
    // One cycle: every reading, then one publish.
    void updateAll();
    // One reading outside the cycle (a thermal notification, a clean-up, a power-source change, the
    // disk every five minutes): read, then a queued title build and a menu rebuild.
    void updateThermal();
    void updateMemory();
    void updateDisk();
    void refreshBattery();
    void thermalStateChanged();
    // Processor load and network throughput since the last call into `metrics`, nothing shown:
    // part of every cycle, and of a one-shot reading's second look.
    void readRates();
    void sendThermalAlert();
    void caffeineStatusChanged();
    void applicationWillTerminate();
    void quit();

    // --- Battery ---------------------------------------------------------------------------------
    void fetchBattery();

    // --- Status title ----------------------------------------------------------------------------
    // Queues a title build on the main queue.
    void updateStatusTitle();
    // The title as the current state gives it (what the queued build sets): these and the ones
    // below draw a snapshot of `metrics`.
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
    // Rebuilds the status item's menu from the cards that apply; nothing without a status item.
    void updateMenuDetails();
    // Opens the dashboard as a click on the status item does (another copy of the program asks
    // for it); nothing before monitoring has started.
    void showDashboard();
    // The cards that apply, top to bottom, each made on first use, given the current state and
    // wired to the actions below: what the menu shows and what the dashboard picture is made of.
    std::vector<QWidget*> prepareDashboardCards();
    // Just before the menu opens: rebuilds it from the last reading, taking no new one.
    void menuWillOpen();
    // The memory card's button: one clean-up at a time, its report shown for 3 seconds.
    void optimizeMemoryAction();
    // The top-apps card's button: asks the application to quit, refreshes everything 0.4 s later;
    // when the request could not be delivered (the process has gone), refreshes at once.
    void quitApplicationAction(const std::shared_ptr<platform::RunningApplication>& app);
    // The keep-awake card's buttons.
    void selectKeepAwakeTimer(std::int64_t minutes);
    void turnOffKeepAwake();

    // The instances the controller and its cards work with, made once by the program's entry (or
    // a test) and handed in; they must outlive the controller. One left unset is made from the
    // controller's services on first use and kept by the controller.
    struct Instances {
        ProcessHelper* processes = nullptr;
        CaffeineManager* caffeine = nullptr;
        MemoryOptimizer* optimizer = nullptr;
    };
    Instances instances;
    ProcessHelper& processHelper() const;
    CaffeineManager& caffeineManager() const;
    MemoryOptimizer& memoryOptimizer() const;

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
    // Takes in settings written outside the program since the last look (by hand, by another
    // program) and shows them: title, dashboard, the settings window's boxes, and the language of
    // everything. Runs with every cycle and before a change is saved. True when something changed.
    bool takeOutsideSettings();

    // --- History window --------------------------------------------------------------------------
    // Builds the window on first use, then shows the latest history in it, raises it and
    // activates it. Its check boxes act through toggleSetting, as the settings window's do.
    void openHistory();
    // A history window on `historySource` showing the current choices, wired to toggleSetting.
    std::unique_ptr<HistoryWindow> makeHistoryWindow();

    // --- The cycle's readings, published once ---------------------------------------------------
    // Each cycle samples the processes, the thermal state, the memory and the battery into
    // `metrics`, then builds one snapshot of them and hands it to every subscriber: the title and
    // the panel's readings (one queued build), the dashboard (one rebuild), then whatever was added
    // (the metrics export). Main thread; a subscriber must not add subscribers.
    using CycleSubscriber = std::function<void(const ReadingSnapshot&)>;
    // Adds a subscriber after those already there; none is ever replaced.
    void subscribeToCycle(CycleSubscriber subscriber);
    // Names the gauges a subscriber shows or keeps. A gauge is read when the status bar shows it
    // or some subscriber wants it, and left unread otherwise.
    using SensorWanted = std::function<bool(const ReadingDescriptor&)>;
    void wantSensors(SensorWanted wanted);
    // Whether the cycle reads the gauge.
    bool sensorWanted(const ReadingDescriptor& gauge) const;
    // The last published snapshot; before the first cycle, one with no readings.
    const ReadingSnapshot& lastSnapshot() const { return *snapshot_; }
    // Builds the snapshot from `metrics` and hands it to every subscriber, in the order added.
    void publishCycle();

    // The readings' history (the hour in memory, the day and the month from the file) that the
    // history window reads; set by the entry, nullptr where none is kept (one-shot runs, tests).
    // Owned by the entry, which keeps it until after the controller has gone.
    history::Source* historySource = nullptr;

    // Ends the application (the event loop's quit in the program); set by the entry.
    std::function<void()> terminate;
    // Makes the first-launch window; replaceable so tests can look at what is shown.
    std::function<std::unique_ptr<OnboardingWindowController>()> makeOnboarding;

    const platform::Services& services() const { return services_; }
    // Queues `work` on the main queue; it is dropped if the controller has gone by the time it runs.
    void onMainQueue(std::function<void(AppDelegate&)> work);
    // The same, `seconds` later.
    void onMainQueueAfter(double seconds, std::function<void(AppDelegate&)> work);
    // Wraps `work` so that it runs only while the controller exists: what the cards' callbacks hold.
    std::function<void()> weakly(std::function<void(AppDelegate&)> work) const;
    // The same for a callback that takes arguments: weakly<std::int64_t>(…).
    template <typename... Args>
    std::function<void(Args...)> weakly(std::type_identity_t<std::function<void(AppDelegate&, Args...)>> work) const {
        std::weak_ptr<AppDelegate*> weak = self_;
        return [weak, work = std::move(work)](Args... args) {
            if (const auto self = weak.lock()) work(**self, std::move(args)...);
        };
    }

private:
    // Readings into `metrics`, nothing shown.
    void readThermal();
    void readMemory();
    // Sets the title and the panel's readings drawn from `snapshot`, when there is a status item.
    void showTitle(const ReadingSnapshot& snapshot);

    // The settings and history windows, where there are, show `settings`.
    void showSettingsInWindow();
    // The interface language just chosen reaches the texts and the workspace's application names.
    void takeLanguage();
    // The settings window, when there is one, closes and goes.
    void closeSettingsWindow();

    platform::Services services_;
    // What queued work holds instead of the controller: reset when the controller goes away.
    std::shared_ptr<AppDelegate*> self_;
    std::vector<std::shared_ptr<platform::Timer>> timers_;
    std::vector<std::uint64_t> observers_;
    std::vector<CycleSubscriber> subscribers_;
    std::vector<SensorWanted> wanted_;
    std::shared_ptr<const ReadingSnapshot> snapshot_ = std::make_shared<const ReadingSnapshot>();
    std::uint64_t cycles_ = 0;
    ReadingRates rates_;
    // What the controller made for itself where `instances` named nothing.
    struct Owned {
        std::unique_ptr<ProcessHelper> processes;
        std::unique_ptr<CaffeineManager> caffeine;
        std::unique_ptr<MemoryOptimizer> optimizer;
    };
    mutable Owned own_;
};

// The power-source change callback: `context` is the controller.
void PowerSourceCallback(void* context);

}  // namespace corvella
