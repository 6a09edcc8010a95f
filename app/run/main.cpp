// The program entry: options, the platform services, the controller, the event loop.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include "actions/CaffeineManager.h"
#include "actions/MemoryOptimizer.h"
#include "app/AppDelegate.h"
#include "app/export/MetricsExport.h"
#include "app/present/TerminalTitle.h"
#include "app/run/CommandLine.h"
#include "app/run/RunOnce.h"
#include "app/shell/DashboardAccess.h"
#include "app/shell/DisplayPlatform.h"
#include "app/shell/PanelStatusItem.h"
#include "app/shell/TerminalStatusBar.h"
#include "history/FileSource.h"
#include "history/HistoryFormat.h"
#include "history/HistoryStore.h"
#include "onboarding/OnboardingViewController.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/AppId.h"
#include "platform/Dispatch.h"
#include "platform/ThermalWatcher.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "platform/linux/HeapTuning.h"
#include "platform/linux/LinuxServices.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/SessionBusKeeper.h"
#include "platform/linux/SignalQuit.h"
#include "platform/linux/SingleInstance.h"
#include "platform/linux/SingleInstanceLock.h"
#include "platform/linux/X11Hints.h"
#include "platform/linux/XdgPaths.h"
#include "sampling/ProcessHelper.h"
#include "settings/LocalizationManager.h"
#include "settings/MonitorSettings.h"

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

// How long the end waits in all: for the history's last write, then for notifications still on
// their way.
constexpr int kSendAtExitMs = 1000;

// Where the readings' history is kept.
std::string historyPath() { return platform::xdgStateHome() + "/corvella/history.db"; }
// The file of rrdtool's format earlier versions kept, imported once.
std::string earlierHistoryPath() { return platform::xdgStateHome() + "/corvella/history.rrd"; }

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
    // The kept history, read from the file: no screen, no services, no Qt.
    if (options.history) {
        const auto format = options.json  ? history::OutputFormat::Json
                            : options.csv ? history::OutputFormat::Csv
                                          : history::OutputFormat::Text;
        const history::CommandOutput printed = history::historyCommand(historyPath(), *options.history, format,
                                                                       static_cast<std::int64_t>(std::time(nullptr)));
        std::fputs(printed.out.c_str(), stdout);
        std::fputs(printed.err.c_str(), stderr);
        return printed.status;
    }

    if (const auto problem = rootsProblem(options, envLookup)) {
        std::fprintf(stderr, "corvella: %s\n", problem->c_str());
        return 2;
    }
    // Before Qt starts a thread: the heap of a program that runs for weeks stays as flat as what
    // it holds (and a minute's cycles give the free pages back, below).
    platform::tuneHeap();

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
        const auto claim = singleInstance->claim(
            [&running] {
                if (running) running->showDashboard();
            },
            [&running] {
                if (running) running->openHistory();
            });
        if (claim == platform::SingleInstance::Claim::Running) {
            const bool answered = options.showHistory ? singleInstance->askRunningToShowHistory()
                                                      : singleInstance->askRunningToShowDashboard();
            if (answered) return 0;
            std::fprintf(stderr, "corvella: another copy is running but does not answer\n");
            return 1;
        }
        // No bus to find the running copy on: a lock file keeps this to one copy all the same.
        if (claim == platform::SingleInstance::Claim::NoBus) {
            const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
            instanceLock = std::make_unique<platform::SingleInstanceLock>(
                platform::SingleInstanceLock::pathFor(runtimeDir, platform::xdgConfigHome() + "/corvella"));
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
    // Application names follow the interface language, which the user defaults and the string
    // tables decide: the program's one localization manager, made from the services installed
    // here (the only installation), says which; a change in the settings window tells the
    // workspace again.
    auto workspace =
        std::make_shared<platform::LinuxWorkspace>(platformRoots, platform::LinuxWorkspace::standardDataDirs(), "");
    services.workspace = workspace;
    platform::Services::install(services);
    workspace->setLanguage(LocalizationManager::shared().languageCode());
    if (const auto why = services.defaults->unreadableReason()) {
        std::fprintf(stderr, "corvella: cannot read the settings file %s; running on the defaults, %s\n", why->c_str(),
                     "and changes will not be kept");
    }

    // The desktop tells no thermal changes on its own: the watcher turns the sensors' readings
    // into the change notification the controller observes. It reads them with every cycle
    // (below): one timer wakes the program, not two.
    platform::ThermalWatcher thermalWatcher(services.host, services.dispatch, services.notifications,
                                            platform::ThermalWatcher::kPolledByOwner);
    thermalWatcher.start();

    // The instances the controller and its cards share, made once here and handed down.
    ProcessHelper processes(services);
    CaffeineManager caffeine(services);
    MemoryOptimizer optimizer(services);
    // The readings' history, kept by the running program (window or terminal); one reading or a
    // picture keeps none. Made before the controller, so it outlives every subscriber call.
    std::unique_ptr<history::HistoryStore> historyStore;
    if (!options.once && !options.snapshotDir) {
        historyStore = std::make_unique<history::HistoryStore>(history::HistoryStore::Options{
            historyPath(), services.clock,
            [](const std::string& text) { std::fprintf(stderr, "corvella: %s\n", text.c_str()); },
            earlierHistoryPath()});
    }
    // A snapshot's history picture shows what the file keeps, read as `--history` reads it.
    std::unique_ptr<history::FileSource> keptHistory;
    if (options.snapshotDir) {
        keptHistory = std::make_unique<history::FileSource>(
            historyPath(), [] { return static_cast<std::int64_t>(std::time(nullptr)); });
    }
    AppDelegate app(services);
    app.subscribeToCycle([&thermalWatcher](const ReadingSnapshot&) { thermalWatcher.poll(); });
    // Once a minute (20 cycles), with no timer of its own: what the dashboard freed goes back.
    app.subscribeToCycle([cycles = 0](const ReadingSnapshot&) mutable {
        if (++cycles % 20 == 0) platform::releaseFreeHeap();
    });
    app.instances = {&processes, &caffeine, &optimizer};
    if (keptHistory) app.historySource = keptHistory.get();
    if (historyStore) {
        app.historySource = historyStore.get();
        app.subscribeToCycle(
            [store = historyStore.get()](const ReadingSnapshot& snapshot) { store->record(snapshot); });
        app.wantSensors([](const ReadingDescriptor& d) { return history::keeps(d.id); });
    }
    running = &app;
    // The first-launch window has a fixed size and one way forward: the window manager offers
    // moving and closing only (a close finishes the first launch too), asked before it is shown.
    app.makeOnboarding = [make = app.makeOnboarding] {
        auto controller = make();
        platform::allowMoveAndCloseOnly(controller->window());
        return controller;
    };
    app.terminate = [] { QCoreApplication::quit(); };
    // Quitting waits a second at most in all: for the history's last write, then for a last
    // notification on its way.
    bool historyStuck = false;
    std::chrono::steady_clock::time_point quitBy{};
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app, &historyStore, &historyStuck, &quitBy] {
        quitBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendAtExitMs);
        app.applicationWillTerminate();
        // What was gathered of the minute goes to the file, the minute closed; a disk that does
        // not answer keeps it, not the quit.
        if (historyStore) historyStuck = !historyStore->stop(std::chrono::milliseconds(kSendAtExitMs));
    });

    if (options.once || options.snapshotDir)
        return runOnce(app, processes, options, OnboardingServices::from(services));

    // Ctrl-C, SIGTERM and SIGHUP quit the normal way, releasing what the program holds (SIGHUP
    // may read the web configuration again instead, below); so does a reader of the terminal
    // title that has gone away (`corvella --tty | head -1`).
    platform::QuitOnSignals quitOnSignals([&app] { app.quit(); });
    if (terminalWriter) {
        std::signal(SIGPIPE, SIG_IGN);
        terminalWriter->setOnClosed([&app] { app.services().dispatch->async([&app] { app.quit(); }); });
    }

    // The readings for Prometheus, when --listen or the settings ask for them.
    std::unique_ptr<MetricsEndpoint> metricsEndpoint;
    std::unique_ptr<WebConfigWatch> webConfigWatch;
    if (!startMetricsExport(app, {listenAt, options.webConfig}, terminal, !terminal, metricsEndpoint,
                            &webConfigWatch)) {
        return 2;
    }
    // While the endpoint serves with a web configuration, SIGHUP reads it again, as exporters do;
    // without one there is nothing to read and SIGHUP keeps its meaning: the terminal has gone.
    if (webConfigWatch) quitOnSignals.instead(SIGHUP, [&webConfigWatch] { webConfigWatch->check(true); });

    QTimer::singleShot(0, &qapp, [&app, terminal, showHistory = options.showHistory && !terminal] {
        app.applicationDidFinishLaunching(!terminal);
        if (showHistory) app.openHistory();
    });
    const int status = QCoreApplication::exec();
    // Quitting may have just asked for a notification (keep-awake ended); it goes out before the
    // process ends, unless the notification service keeps it waiting too long.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quitBy - std::chrono::steady_clock::now());
    services.userNotifications->sendPending(quitBy == std::chrono::steady_clock::time_point{}
                                                ? kSendAtExitMs
                                                : static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (terminalWriter) terminalWriter->finish();
    // Its writer still waits on the disk and uses it: left as it is for the process's end.
    if (historyStuck) static_cast<void>(historyStore.release());
    return status;
}
