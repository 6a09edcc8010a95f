// The program entry: options, the platform services, the controller, the event loop.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include "app/CommandLine.h"
#include "app/DashboardAccess.h"
#include "app/AppDelegate.h"
#include "app/DisplayPlatform.h"
#include "platform/AppId.h"
#include "platform/Dispatch.h"
#include "app/MetricsExport.h"
#include "app/MetricsJson.h"
#include "app/Snapshot.h"
#include "app/TerminalStatusBar.h"
#include "app/TerminalTitle.h"
#include "onboarding/OnboardingViewController.h"
#include "platform/linux/LinuxServices.h"
#include "platform/linux/LinuxWorkspace.h"
#include "settings/LocalizationManager.h"
#include "platform/ThermalWatcher.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "sampling/ProcessHelper.h"
#include "app/PanelStatusItem.h"
#include "platform/linux/SessionBusKeeper.h"
#include "platform/linux/SignalQuit.h"
#include "platform/linux/SingleInstance.h"
#include "platform/linux/SingleInstanceLock.h"
#include "platform/linux/XdgPaths.h"

using namespace corvella;

namespace {

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

const char* envLookup(const char* name) { return std::getenv(name); }

QtMessageHandler qtDefaultHandler = nullptr;

// Qt says so on stderr when the session sets no runtime directory, then uses a private one of its
// own: nothing is wrong and the user can do nothing about it, so a normal run stays quiet.
void dropRuntimeDirNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (qtDefaultHandler) qtDefaultHandler(type, context, message);
}

// How long the end waits for notifications still on their way.
constexpr int kSendAtExitMs = 1000;

// One full reading into the controller's metric state, as one monitoring start takes it.
void takeOneReading(AppDelegate& app) {
    app.updateDisk();
    app.updateAll();
}

// One sample has no baseline and lists every application at 0 %: the reading's own sample is the
// baseline, and a second one a second later measures the shares a picture or JSON shows.
void measureApplications() {
    QThread::msleep(1000);
    ProcessHelper::shared().sample();
}

std::vector<JsonTopApp> topAppsForJson() {
    std::vector<JsonTopApp> apps;
    for (const TopAppInfo& t : ProcessHelper::shared().getTopApps(5)) apps.push_back({t.name, t.pid, t.cpuPercent});
    return apps;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = parseCommandLine(args);
    if (!parsed.options) {
        std::fprintf(stderr, "corvella: %s\nTry 'corvella --help' for more information.\n", parsed.error.c_str());
        return 2;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("corvella %s\n", CORVELLA_VERSION);
        return 0;
    }

    if (const auto problem = rootsProblem(options, envLookup)) {
        std::fprintf(stderr, "corvella: %s\n", problem->c_str());
        return 2;
    }

    std::optional<ListenAddress> listenAt;
    if (options.listen) {
        std::string error;
        listenAt = parseListenAddress(*options.listen, &error);
        if (!listenAt) {
            std::fprintf(stderr, "corvella: %s\n", error.c_str());
            return 2;
        }
    }

    bool terminal = options.tty || !hasDisplay();
    if (!terminal && !options.once && !options.snapshotDir) {
        // Qt aborts when it cannot load the platform: look for a usable one first. XWayland is
        // preferred where it exists, since Wayland gives the strip no fixed place.
        const auto env = [](const char* name) { return qEnvironmentVariable(name).toStdString(); };
        const std::vector<std::string> folders = platformPluginFolders();
        const DisplayEnvironment displays{env("DISPLAY"), env("WAYLAND_DISPLAY"), env("QT_QPA_PLATFORM")};
        const DisplayChoice display = chooseDisplay(
            displays, [&folders](const std::string& name) { return platformPluginInstalled(folders, name); },
            [&displays](const std::string& name) { return displayAnswers(name, displays); });
        if (!display.notice.empty()) std::fprintf(stderr, "corvella: %s\n", display.notice.c_str());
        terminal = display.terminal;
        if (!display.qpaPlatform.empty()) qputenv("QT_QPA_PLATFORM", display.qpaPlatform.c_str());
    }
    const bool headless = terminal || options.once || options.snapshotDir;
    if (headless) qputenv("QT_QPA_PLATFORM", "offscreen");

    qtDefaultHandler = qInstallMessageHandler(dropRuntimeDirNotice);
    // One reading printed as text needs no screen: a core application loads no platform plugin
    // and no fonts, which is most of what a one-shot run would otherwise cost.
    const bool textOnly = options.once && !options.snapshotDir;
    std::unique_ptr<QCoreApplication> application;
    if (textOnly) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        application = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication& qapp = *application;
    // Qt's constructor takes the environment's locale for everything; numbers are never localized
    // here (titles, cards, windows, JSON), so printf-style formatting and Qt's own keep the C forms
    // whatever the user's locale. Texts follow the interface language, which does not use these.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    QCoreApplication::setApplicationName("corvella");
    QCoreApplication::setApplicationVersion(CORVELLA_VERSION);
    if (!textOnly) {
        QGuiApplication::setDesktopFileName(platform::kAppId);
        QGuiApplication::setQuitOnLastWindowClosed(false);  // closing a window never quits
        // Before any window exists: screen readers then meet the cards as named groups.
        installDashboardAccessibility();
    }

    // One copy per session with a display: a later one opens the running copy's dashboard instead.
    // The terminal mode, --once and --snapshot run alongside anything.
    AppDelegate* running = nullptr;
    std::unique_ptr<platform::SingleInstance> singleInstance;
    std::unique_ptr<platform::SingleInstanceLock> instanceLock;
    if (!headless) {
        singleInstance = std::make_unique<platform::SingleInstance>();
        const auto claim = singleInstance->claim([&running] {
            if (running) running->showDashboard();
        });
        if (claim == platform::SingleInstance::Claim::Running) {
            if (singleInstance->askRunningToShowDashboard()) return 0;
            std::fprintf(stderr, "corvella: another copy is running but does not answer\n");
            return 1;
        }
        // No bus to find the running copy on: a lock file keeps this to one copy all the same.
        if (claim == platform::SingleInstance::Claim::NoBus) {
            const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
            instanceLock = std::make_unique<platform::SingleInstanceLock>(platform::SingleInstanceLock::pathFor(
                runtimeDir, platform::xdgConfigHome() + "/corvella"));
            if (instanceLock->acquire() == platform::SingleInstanceLock::Result::TakenByAnother) {
                std::fprintf(stderr,
                             "corvella: another copy is running (it holds %s), but without a session bus this one "
                             "cannot reach it to open its dashboard\n",
                             instanceLock->path().c_str());
                return 1;
            }
        }
    }
    // What the program puts on the session bus (the application name, the panel item) goes back
    // on a new connection whenever the bus closes ours.
    std::unique_ptr<platform::SessionBusKeeper> busKeeper;
    if (!headless) {
        busKeeper = std::make_unique<platform::SessionBusKeeper>();
        QObject::connect(busKeeper.get(), &platform::SessionBusKeeper::reconnected,
                         [&singleInstance](const QDBusConnection& bus) { singleInstance->reclaim(bus); });
    }

    const RootsChoice roots = chooseRoots(options, envLookup);
    const platform::Roots platformRoots{roots.procfs, roots.sysfs};
    platform::Services services = platform::makeLinuxServices(platformRoots);
    std::shared_ptr<TerminalTitleWriter> terminalWriter;
    if (terminal || textOnly) {
        terminalWriter = TerminalTitleWriter::forOutput(STDOUT_FILENO, options.color);
        services.statusBar = std::make_shared<TerminalStatusBar>(terminalWriter);
    } else {
        services.statusBar = std::make_shared<PanelStatusBar>(showStripSetting(*services.defaults), busKeeper.get());
    }
    platform::Services::install(services);
    // Application names follow the interface language: the program's one localization manager,
    // made from the services just installed, says which; a change in the settings window tells
    // the workspace again.
    services.workspace = std::make_shared<platform::LinuxWorkspace>(
        platformRoots, platform::LinuxWorkspace::standardDataDirs(), LocalizationManager::shared().languageCode());
    platform::Services::install(services);
    if (const auto why = services.defaults->unreadableReason()) {
        std::fprintf(stderr, "corvella: cannot read the settings file %s; running on the defaults, %s\n", why->c_str(),
                     "and changes will not be kept");
    }

    // The desktop tells no thermal changes on its own: the watcher turns the sensors' readings
    // into the change notification the controller observes.
    platform::ThermalWatcher thermalWatcher(services.host, services.dispatch, services.notifications);
    thermalWatcher.start();

    AppDelegate app(services);
    running = &app;
    app.terminate = [] { QCoreApplication::quit(); };
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app] { app.applicationWillTerminate(); });

    if (options.once || options.snapshotDir) {
        takeOneReading(app);
        if (options.snapshotDir || options.json || options.openMetrics) measureApplications();
        QCoreApplication::processEvents();  // the queued title builds
        int status = 0;
        if (options.snapshotDir) {
            std::string error;
            const std::string& dir = *options.snapshotDir;
            const double scale = options.scale;  // device pixels per point of every picture
            std::vector<std::string> paths;
            auto wrote = [&](bool ok, const char* name) {
                if (ok) paths.push_back(snapshotPath(dir, name));
                return ok;
            };
            const bool written =
                wrote(writeStatusBarSnapshot(app.buildStatusTitle(), dir, &error, scale), kStatusBarPicture) &&
                wrote(writeDashboardSnapshot(app.prepareDashboardCards(), dir, &error, scale), kDashboardPicture) &&
                wrote(writeSettingsSnapshot(app, dir, &error, scale), kSettingsPicture) &&
                wrote(writeOnboardingSnapshot(OnboardingServices::from(services), dir, &error, scale), kOnboardingPicture);
            // What was written, one path a line; on stderr when --once prints its reading on stdout,
            // so that stays one line or one JSON document.
            for (const std::string& path : paths) std::fprintf(options.once ? stderr : stdout, "%s\n", path.c_str());
            if (!written) {
                std::fprintf(stderr, "corvella: cannot write the snapshot: %s\n", error.c_str());
                status = 1;
            }
        }
        if (options.once && options.openMetrics) {
            metrics::ExportRegistry registry;
            metrics::Readings readings = exportReadings(app, ProcessHelper::shared().lastTopApps());
            // Keep-awake is held by the running program, which this one-shot copy cannot see:
            // its own 0 would be made up.
            readings.keepAwakeRemainingSeconds.reset();
            registry.update(readings);
            std::cout << metrics::openMetricsText(registry.collect()) << std::flush;
        } else if (options.once && options.json) {
            std::cout << metricsJson(app.metrics, topAppsForJson()) << std::endl;
        } else if (options.once) {
            std::cout << terminalLine(app.lastSnapshot(), app.settings, terminalUsesColor(STDOUT_FILENO, options.color))
                      << std::endl;
        }
        return status;
    }

    // Ctrl-C, SIGTERM and SIGHUP quit the normal way, releasing what the program holds; so does a
    // reader of the terminal title that has gone away (`corvella --tty | head -1`).
    platform::QuitOnSignals quitOnSignals([&app] { app.quit(); });
    if (terminalWriter) {
        std::signal(SIGPIPE, SIG_IGN);
        terminalWriter->setOnClosed([&app] { app.services().dispatch->async([&app] { app.quit(); }); });
    }

    // The readings for Prometheus, when --listen or the settings ask for them.
    std::unique_ptr<MetricsEndpoint> metricsEndpoint;
    if (!startMetricsExport(app, {listenAt, options.webConfig}, terminal, !terminal, metricsEndpoint)) return 2;

    QTimer::singleShot(0, &qapp, [&app, terminal] { app.applicationDidFinishLaunching(!terminal); });
    const int status = QCoreApplication::exec();
    // Quitting may have just asked for a notification (keep-awake ended); it goes out before the
    // process ends, unless the notification service keeps it waiting too long.
    services.userNotifications->sendPending(kSendAtExitMs);
    if (terminalWriter) terminalWriter->finish();
    return status;
}
