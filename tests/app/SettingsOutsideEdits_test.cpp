// Settings written outside the program while it runs (by hand, by another program) reach the
// controller and are kept by its own changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>

#include "app/AppDelegate.h"
#include "doubles/FakeWorkspace.h"
#include "doubles/RecordingServices.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/Services.h"
#include "platform/linux/JsonUserDefaults.h"
#include "support/ControllerHarness.h"
#include "support/LocalizationScope.h"

#include <sys/stat.h>

using namespace corvella;
using platform::DefaultsValue;

namespace {

class SettingsOutsideEdits : public ::testing::Test {
protected:
    SettingsOutsideEdits() {
        h.host->memory = 8'589'934'592ULL;
        h.host->meminfo = fakes::memoryInUse(175'000 * 4096ULL);
        h.host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 250'000};
        std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
        services = h.services();
        services.defaults = defaults;
        services.workspace = workspace;
        platform::Services::install(services);
        app = std::make_unique<AppDelegate>(services);
        app->makeOnboarding = [] { return nullptr; };
        app->startMonitoring();
        h.dispatch->runMain();
        app->openSettings();
    }
    ~SettingsOutsideEdits() override {
        app.reset();
        platform::Services::install({});
    }

    std::string file() const { return dir.path().toStdString() + "/corvella/defaults.json"; }
    void editByHand(const std::string& text) const { std::ofstream(file(), std::ios::trunc) << text; }
    bool titleShows(const std::string& symbol) const {
        for (const auto& run : h.statusBar->items.back()->titles.back().runs)
            if (run.attachment && run.attachment->symbolName.rfind(symbol, 0) == 0) return true;
        return false;
    }
    std::string titleText() const { return h.statusBar->items.back()->titles.back().textOnly(); }
    TaggedCheckBox& reading(int tag) const {
        return *app->settingsWindow->findChild<TaggedCheckBox*>(QString("settingsReading%1").arg(tag));
    }

    QTemporaryDir dir;
    testkit::ControllerHarness h;
    std::shared_ptr<platform::JsonUserDefaults> defaults = std::make_shared<platform::JsonUserDefaults>(file());
    std::shared_ptr<fakes::FakeWorkspace> workspace = std::make_shared<fakes::FakeWorkspace>();
    platform::Services services;
    testkit::LocalizationScope localization{defaults};
    std::unique_ptr<AppDelegate> app;
};

}  // namespace

// A hand edit between two clicks in the settings window survives the second click, keys the
// program does not know included, and what it says is shown at once.
TEST_F(SettingsOutsideEdits, AHandEditBetweenTwoChangesSurvives) {
    reading(0).click();  // processor off
    editByHand(R"({"showCPU": false, "showMemory": false, "selectedLanguageCode": "de", "note": "mine"})");
    reading(2).click();  // disk off

    const platform::JsonUserDefaults onDisk(file());
    EXPECT_EQ(onDisk.object("showCPU"), DefaultsValue{false});
    EXPECT_EQ(onDisk.object("showMemory"), DefaultsValue{false});
    EXPECT_EQ(onDisk.object("showDisk"), DefaultsValue{false});
    EXPECT_EQ(onDisk.stringForKey("selectedLanguageCode"), "de");
    EXPECT_EQ(onDisk.stringForKey("note"), "mine");

    EXPECT_EQ(app->settings, MonitorSettings(false, false, false, true));
    for (int tag = 0; tag < 3; ++tag) EXPECT_FALSE(reading(tag).isChecked()) << tag;
    EXPECT_EQ(L("settings_battery"), "Akku");
    EXPECT_EQ(app->settingsWindow->languagePopUp()->currentIndex(), 5);
    EXPECT_EQ(reading(3).text(), "Akku");
    h.dispatch->runMain();
    EXPECT_FALSE(titleShows("memorychip"));
}

// Nobody clicks: the next 3-second cycle takes the edit in and shows it in the title, the
// dashboard, the settings window and the language of all of them.
TEST_F(SettingsOutsideEdits, AnEditByHandReachesTheScreenWithinACycle) {
    ASSERT_TRUE(titleShows("memorychip"));
    const int rebuilds = h.statusBar->items.back()->fakeMenu.rebuilds;
    const QPoint at = app->settingsWindow->pos();
    app->openHistory();  // the history window's check boxes show the same choices

    editByHand(R"({"showMemory": false, "showBattery": false, "selectedLanguageCode": "ja"})");
    h.dispatch->advance(3);
    h.dispatch->runMain();

    EXPECT_EQ(app->settings, MonitorSettings(true, false, true, false));
    EXPECT_FALSE(titleShows("memorychip"));
    EXPECT_NE(titleText().find(L("thermal_normal")), std::string::npos);
    EXPECT_NE(L("thermal_normal"), "Normal");
    EXPECT_GT(h.statusBar->items.back()->fakeMenu.rebuilds, rebuilds);
    ASSERT_NE(app->settingsWindow, nullptr);
    EXPECT_TRUE(app->settingsWindow->isVisible());
    EXPECT_EQ(app->settingsWindow->pos(), at);
    EXPECT_EQ(app->settingsWindow->languagePopUp()->currentIndex(), 8);
    EXPECT_EQ(reading(0).text(), QString::fromStdString(L("settings_cpu")));
    EXPECT_FALSE(reading(1).isChecked());
    EXPECT_FALSE(reading(3).isChecked());
    EXPECT_FALSE(app->historyWindow->findChild<QCheckBox*>("show_memory")->isChecked());
    EXPECT_FALSE(app->historyWindow->findChild<QCheckBox*>("show_battery")->isChecked());
    EXPECT_TRUE(app->historyWindow->findChild<QCheckBox*>("show_disk")->isChecked());
    EXPECT_EQ(app->historyWindow->windowTitle(), QString::fromStdString(L("history_title")));
    EXPECT_EQ(L("history_title"), "Corvella \u2014 \u5C65\u6B74");
    ASSERT_FALSE(workspace->languages.empty()) << "the applications' names follow the language";
    EXPECT_EQ(workspace->languages.back(), "ja");

    // Back by hand: the defaults come back the same way.
    std::filesystem::remove(file());
    h.dispatch->advance(3);
    h.dispatch->runMain();
    EXPECT_EQ(app->settings, MonitorSettings());
    EXPECT_EQ(L("thermal_normal"), "Normal");
    EXPECT_TRUE(titleShows("memorychip"));
}

// showStrip is in no window: the item has it from the start, and a hand edit reaches it with the
// next cycle, each way, the other keys left as they are.
TEST_F(SettingsOutsideEdits, ShowStripWrittenByHandReachesTheItemWithinACycle) {
    const auto& item = *h.statusBar->items.back();
    ASSERT_EQ(item.stripWanted, std::vector<bool>{true}) << "true while the file does not say";

    editByHand(R"({"showStrip": false, "showMemory": false})");
    h.dispatch->advance(2.9);
    h.dispatch->runMain();
    EXPECT_EQ(item.stripWanted.back(), true) << "before the cycle";
    h.dispatch->advance(0.2);
    h.dispatch->runMain();
    EXPECT_EQ(item.stripWanted.back(), false);
    EXPECT_FALSE(app->settings.showMemory);

    editByHand(R"({"showStrip": "no", "showMemory": false})");  // not a Boolean: the default
    h.dispatch->advance(3);
    h.dispatch->runMain();
    EXPECT_EQ(item.stripWanted.back(), true);
}

// The program itself, with a settings file it cannot read: it does not wait on a FIFO, runs on
// the defaults, says once why, and leaves the file as it found it.
TEST(ProgramWithUnreadableSettings, SaysOnceWhyAndLeavesTheFileAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "named pipe"},
        {"over 1 MiB",
         [](const std::string& f) {
             std::ofstream(f) << R"({"showCPU": false, "pad": ")" << std::string((1 << 20) + 1, ' ') << "\"}";
         },
         "larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        const std::string file = config.path().toStdString() + "/corvella/defaults.json";
        std::filesystem::create_directories(config.path().toStdString() + "/corvella");
        c.make(file);
        const auto type = std::filesystem::status(file).type();
        const auto size = type == std::filesystem::file_type::regular ? std::filesystem::file_size(file) : 0;

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.start(CORVELLA_BINARY, {"--once", "--procfs", QString(CORVELLA_FIXTURES) + "/proc-captured", "--sysfs",
                                  QString(CORVELLA_FIXTURES) + "/sys-none"});
        ASSERT_TRUE(p.waitForFinished(30000)) << "waits on the settings file";
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().contains("cpu")) << "the title with every reading: the defaults";
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("cannot read the settings file " + file), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        EXPECT_NE(err.find("changes will not be kept"), std::string::npos) << err;
        EXPECT_EQ(std::filesystem::status(file).type(), type);
        if (type == std::filesystem::file_type::regular) {
            EXPECT_EQ(std::filesystem::file_size(file), size);
        }
    }
}
