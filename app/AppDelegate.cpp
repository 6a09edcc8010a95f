#include "app/AppDelegate.h"

#include <algorithm>

#include "actions/CaffeineManager.h"
#include "actions/MemoryOptimizer.h"
#include "cards/CorvCards.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/Host.h"
#include "platform/LoginItemService.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "sampling/MemoryDisk.h"
#include "sampling/ProcessHelper.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {
constexpr const char* kHasLaunchedBefore = "hasLaunchedBefore";
constexpr double kCycleSeconds = 3.0;
// The disk is read every 300 seconds, on the cycle that falls then: one timer wakes the program.
constexpr int kCyclesPerDiskReading = 100;
}  // namespace

AppDelegate::AppDelegate(platform::Services services)
    : settings(MonitorSettings::load(*services.defaults)),
      neutralText(TitlePalette::standard().neutralText),
      warnOrange(TitlePalette::standard().warnOrange),
      critRed(TitlePalette::standard().critRed),
      okGreen(TitlePalette::standard().okGreen),
      services_(std::move(services)),
      self_(std::make_shared<AppDelegate*>(this)) {
    makeOnboarding = [this] {
        return std::make_unique<OnboardingWindowController>(OnboardingServices::from(services_));
    };
    // The cycle's own subscribers: the title from the snapshot, built once after the cycle's work
    // (queued), and the dashboard from the state the snapshot was taken of.
    subscribeToCycle([this](const ReadingSnapshot&) {
        onMainQueue([snapshot = snapshot_](AppDelegate& app) { app.showTitle(*snapshot); });
    });
    subscribeToCycle([this](const ReadingSnapshot&) { updateMenuDetails(); });
    // The open history window reads its range again once the cycle is kept: queued, so that it
    // comes after every subscriber, the history's store included.
    subscribeToCycle([this](const ReadingSnapshot&) {
        if (historyWindow && historyWindow->isVisible())
            onMainQueue([](AppDelegate& app) { app.historyWindow->refresh(); });
    });
}

AppDelegate::~AppDelegate() {
    // The controller lives until the process ends; when a test ends it earlier, its timers and the
    // work it queued must not call into it afterwards.
    self_.reset();
    for (auto& t : timers_) t->invalidate();
    for (auto token : observers_) services_.notifications->removeObserver(token);
}

void AppDelegate::applicationDidFinishLaunching(bool firstLaunchAllowed) {
    observers_.push_back(
        services_.notifications->addObserver(platform::kCaffeineStateChanged, [this] { caffeineStatusChanged(); }));
    // A click on one of our notifications opens the dashboard, as their texts invite.
    if (services_.userNotifications) {
        services_.userNotifications->setActivationHandler(weakly([](AppDelegate& app) { app.showDashboard(); }),
                                                          [] { return L("notification_open_dashboard"); });
    }

    // Settings that exist but cannot be read were written by an earlier launch: no first-launch
    // window, and the login item the user may have removed stays removed.
    if (!firstLaunchAllowed || services_.defaults->boolForKey(kHasLaunchedBefore) ||
        services_.defaults->unreadableReason()) {
        startMonitoring();
        return;
    }

    // First launch: the flag goes in before anything is shown, so a later launch goes straight to
    // monitoring even when this one never finishes its first-launch window.
    services_.defaults->setBool(kHasLaunchedBefore, true);

    if (services_.loginItems->status() != platform::LoginItemStatus::Enabled) {
        (void)services_.loginItems->registerItem();  // a failure changes nothing else
    }

    onboardingWC = makeOnboarding();
    if (onboardingWC) onboardingWC->showWindow();

    observers_.push_back(
        services_.notifications->addObserver(platform::kOnboardingFinished, [this] { startMonitoring(); }));
}

void AppDelegate::startMonitoring() {
    if (statusItem) return;  // a second "finished" must not start a second set of timers
    statusItem = services_.statusBar->statusItem(platform::StatusBar::kVariableLength);
    statusItem->menu().setWillOpen([this] { menuWillOpen(); });
    statusItem->setStripWanted(showStripSetting(*services_.defaults));
    statusItem->setPanelActions(weakly([](AppDelegate& app) { app.openSettings(); }),
                                weakly([](AppDelegate& app) { app.quit(); }));
    statusItem->setHistoryAction(weakly([](AppDelegate& app) { app.openHistory(); }));

    setupBatteryMonitoring();
    updateDisk();
    updateAll();

    // The count is shared: a dispatcher may run a copy of the task each time.
    timers_.push_back(services_.dispatch->repeating(kCycleSeconds, [this, cycles = std::make_shared<int>(0)] {
        takeOutsideSettings();
        updateAll();
        if (++*cycles == kCyclesPerDiskReading) {
            *cycles = 0;
            updateDisk();
        }
    }));

    observers_.push_back(
        services_.notifications->addObserver(platform::kThermalStateDidChange, [this] { thermalStateChanged(); }));
}

void AppDelegate::updateAll() {
    // The processes first: the dashboard then lists what this cycle measured.
    if (samplesApplications) processHelper().sample();
    readThermal();
    readMemory();
    readRates();
    fetchBattery();
    publishCycle();
}

void AppDelegate::subscribeToCycle(CycleSubscriber subscriber) {
    if (subscriber) subscribers_.push_back(std::move(subscriber));
}

void AppDelegate::wantSensors(SensorWanted wanted) {
    if (wanted) wanted_.push_back(std::move(wanted));
}

bool AppDelegate::sensorWanted(const ReadingDescriptor& gauge) const {
    if (settings.shows(gauge.id)) return true;
    return std::ranges::any_of(wanted_, [&](const SensorWanted& wanted) { return wanted(gauge); });
}

void AppDelegate::publishCycle() {
    snapshot_ = std::make_shared<const ReadingSnapshot>(ReadingSnapshot::of(metrics, ++cycles_));
    // Held here: a subscriber may run the event loop, and the next cycle replaces `snapshot_`.
    const std::shared_ptr<const ReadingSnapshot> snapshot = snapshot_;
    for (const auto& subscriber : subscribers_) subscriber(*snapshot);
}

void AppDelegate::readThermal() {
    // The thermal watcher reads the sensors on a worker; the cycle takes its last reading.
    const platform::ThermalReading reading = services_.host->thermalReading();
    metrics.thermalState = reading.state;
    metrics.cpuTemperature = reading.celsius;
    metrics.thermalSensor = reading.celsius ? std::optional<std::string>(reading.sensor) : std::nullopt;
}

void AppDelegate::readMemory() {
    const MemorySample m = fetchMemory(*services_.host);
    metrics.memPercent = m.percent;
    metrics.memUsed = m.used;
    metrics.memTotal = m.total;
    metrics.memoryRead = m.read;
}

void AppDelegate::readRates() {
    if (services_.host && services_.clock) {
        rates_.sample(*services_.host, *services_.clock, metrics,
                      [this](const ReadingDescriptor& gauge) { return sensorWanted(gauge); });
    }
}

void AppDelegate::updateThermal() {
    readThermal();
    updateStatusTitle();
    updateMenuDetails();
}

void AppDelegate::updateMemory() {
    readMemory();
    updateStatusTitle();
    updateMenuDetails();
}

void AppDelegate::updateDisk() {
    const DiskSample d = fetchDisk(*services_.host);
    metrics.diskPercent = d.percent;
    metrics.diskTotal = d.total;
    metrics.diskFree = d.free;
    metrics.diskUsed = d.used;
    metrics.diskRead = d.read;
    updateStatusTitle();
    updateMenuDetails();
}

void AppDelegate::refreshBattery() {
    fetchBattery();
    updateStatusTitle();
    updateMenuDetails();
}

void AppDelegate::thermalStateChanged() {
    updateThermal();
    if (metrics.thermalState == platform::kThermalSerious || metrics.thermalState == platform::kThermalCritical) {
        sendThermalAlert();
    }
}

void AppDelegate::sendThermalAlert() {
    platform::NotificationRequest request;
    request.identifier = "CorvellaThermalAlert";
    request.title = "Corvella: Processador Aquecendo";
    request.body =
        "A temperatura do processador atingiu nível moderado/alto. Abra o Corvella para ver os apps mais ativos.";
    // A critical state stays on screen until seen; a serious one is an ordinary notice.
    request.urgency = metrics.thermalState == platform::kThermalCritical ? platform::NotificationUrgency::Critical
                                                                         : platform::NotificationUrgency::Normal;
    request.category = "device";
    platform::notifyWhenAuthorized(services_.userNotifications, platform::kAuthAlert, std::move(request));
}

void AppDelegate::caffeineStatusChanged() {
    onMainQueue([](AppDelegate& app) { app.updateMenuDetails(); });
}

void AppDelegate::onMainQueue(std::function<void(AppDelegate&)> work) {
    services_.dispatch->async(weakly(std::move(work)));
}

void AppDelegate::onMainQueueAfter(double seconds, std::function<void(AppDelegate&)> work) {
    (void)services_.dispatch->after(seconds, weakly(std::move(work)));  // runs unless the controller goes
}

std::function<void()> AppDelegate::weakly(std::function<void(AppDelegate&)> work) const {
    std::weak_ptr<AppDelegate*> weak = self_;
    return [weak, work = std::move(work)] {
        if (const auto self = weak.lock()) work(**self);
    };
}

ProcessHelper& AppDelegate::processHelper() const {
    if (instances.processes) return *instances.processes;
    if (!own_.processes) own_.processes = std::make_unique<ProcessHelper>(services_);
    return *own_.processes;
}

CaffeineManager& AppDelegate::caffeineManager() const {
    if (instances.caffeine) return *instances.caffeine;
    if (!own_.caffeine) own_.caffeine = std::make_unique<CaffeineManager>(services_);
    return *own_.caffeine;
}

MemoryOptimizer& AppDelegate::memoryOptimizer() const {
    if (instances.optimizer) return *instances.optimizer;
    if (!own_.optimizer) own_.optimizer = std::make_unique<MemoryOptimizer>(services_);
    return *own_.optimizer;
}

void AppDelegate::applicationWillTerminate() { caffeineManager().deactivate(false); }

void AppDelegate::quit() {
    caffeineManager().deactivate(false);
    if (terminate) terminate();
}

void AppDelegate::showDashboard() {
    if (statusItem) statusItem->popUpMenu();
}

}  // namespace corvella
