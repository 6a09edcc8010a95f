/*
 * Drives the preferences window through a real AppDelegate over fake host, defaults, status bar
 * and login services, and checks what each control changes. A click, an emitted signal or a sent
 * key goes in at the widget; the results are read back from the stored defaults, the app's
 * settings, the login fake's counters, the menu's rebuild count and the recorded titles. Titles
 * pass through the harness's dispatch queue, so tests run or advance that queue before they look
 * at a new one. Time moves only when a test advances it, which is how the delayed reopening after
 * a language change is pinned down.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/AppDelegate.h"
#include "cards/CorvTopAppsCardView.h"
#include "doubles/FakeProcTree.h"
#include "doubles/RecordingServices.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/Services.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/ui/LayerView.h"
#include "sampling/ProcessHelper.h"
#include "support/ControllerHarness.h"
#include "support/LocalizationScope.h"

using namespace corvella;

namespace {

// The member order matters: `localization` is initialised from `h.defaults`, so `h` must be
// declared before it. `app` comes last and is therefore destroyed first, while everything it was
// built from still exists.
class SettingsActionsTest : public ::testing::Test {
protected:
    // The services are installed globally before the AppDelegate is built, with the fixture's own
    // login service in place of the harness's. Memory in use is 175,000 times 4096, or 716,800,000
    // bytes, about 8.3% of the 8,589,934,592 set as the total.
    SettingsActionsTest() {
        h.host->memory = 8'589'934'592ULL;
        h.host->meminfo = fakes::memoryInUse(175'000 * 4096ULL);
        h.host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 250'000};
        services = h.services();
        services.loginItems = loginItems;
        platform::Services::install(services);
        app = std::make_unique<AppDelegate>(services);
        // The factory hands back null, so this app gets no onboarding window from it.
        app->makeOnboarding = [] { return nullptr; };
    }
    // The app goes first, while the global services are still those it was built with; the empty
    // set then keeps this test's fakes from reaching the next one.
    ~SettingsActionsTest() override {
        app.reset();
        platform::Services::install({});
    }

    // Monitoring with its first titles built.
    void startMonitoring() {
        app->startMonitoring();
        h.dispatch->runMain();
    }
    // Needs startMonitoring() first: back() on an empty list of items is undefined.
    const fakes::FakeStatusItem& item() const { return *h.statusBar->items.back(); }
    // Looks only at the newest title, and matches the symbol as a prefix: rfind with position 0
    // can match only at the start, so "thermometer" would also accept a longer name such as
    // "thermometer.high".
    bool lastTitleShows(const std::string& symbol) const {
        for (const auto& run : item().titles.back().runs)
            if (run.attachment && run.attachment->symbolName.rfind(symbol, 0) == 0) return true;
        return false;
    }
    // Valid only while a settings window exists. A language change sets the pointer to null until
    // the window reopens, so the lookups below must not be used in between.
    SettingsWindow& window() const { return *app->settingsWindow; }
    TaggedCheckBox& reading(int tag) const {
        return *window().findChild<TaggedCheckBox*>(QString("settingsReading%1").arg(tag));
    }
    QCheckBox& login() const { return *window().findChild<QCheckBox*>("settingsLaunchAtLogin"); }
    QComboBox& popUp() const { return *window().findChild<QComboBox*>("settingsLanguagePopUp"); }

    testkit::ControllerHarness h;
    // Shared with `services`, so a test can change `current` or `fail` while the app is running
    // and still read the call counters.
    std::shared_ptr<fakes::MemoryLoginItemService> loginItems = std::make_shared<fakes::MemoryLoginItemService>();
    platform::Services services;
    testkit::LocalizationScope localization{h.defaults};
    std::unique_ptr<AppDelegate> app;
};

}  // namespace

TEST_F(SettingsActionsTest, ControlsStandAtTheirFramesInOrderWithTheirTexts) {
    h.defaults->setBool("showMemory", false);
    // The fixture's app was built before showMemory was stored, so a new one is made that starts
    // from the stored value. The login state is likewise set before the window opens.
    app = std::make_unique<AppDelegate>(services);
    loginItems->current = platform::LoginItemStatus::Enabled;
    app->openSettings();

    SettingsWindow& w = window();
    EXPECT_EQ(w.size(), QSize(290, 290));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Corvella — Preferências"));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    struct Expected {
        const char* name;
        QRectF frame;
        QString text;
    };
    // Frames are x, y, width and height with y counted up from the bottom of the 290 high content:
    // the heading at y 255 ends at 275, 15 below the top edge.
    const Expected table[] = {
        {"settingsHeading", {20, 255, 250, 20}, "Show in the status bar"},
        {"settingsReading0", {20, 225, 250, 22}, "CPU temperature"},
        {"settingsReading1", {20, 197, 250, 22}, "Memory usage"},
        {"settingsReading2", {20, 169, 250, 22}, "Disk usage"},
        {"settingsReading3", {20, 141, 250, 22}, "Battery"},
        {"settingsLaunchAtLogin", {20, 110, 250, 22}, "Start at login"},
        {"settingsLanguageLabel", {20, 68, 90, 20}, "Language:"},
        {"settingsLanguagePopUp", {114, 64, 156, 26}, "System Default"},
        {"settingsRestoreButton", {20, 18, 160, 28}, "Restore Defaults"},
    };
    const QObjectList children = w.children();
    // The count and the order must both match, so a widget added as a direct child of the window,
    // or created in another place, fails here until the table follows.
    ASSERT_EQ(children.size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].name);
        auto* child = qobject_cast<QWidget*>(children[static_cast<qsizetype>(i)]);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->objectName(), table[i].name);
        EXPECT_EQ(ui::frameOf(*child), table[i].frame);
        // The frame read back from the Qt geometry, y up from the content's bottom.
        const QRect g = child->geometry();
        // QRect::bottom() is y + height - 1, hence the extra 1. The heading has its top at 15 and
        // height 20, so bottom() is 34 and 290 - 34 - 1 gives 255.
        EXPECT_EQ(QRectF(g.x(), 290 - g.bottom() - 1, g.width(), g.height()), table[i].frame);
        QString text;
        // The check boxes and the push button are both QAbstractButtons, so three casts cover
        // every row of the table.
        if (auto* label = qobject_cast<QLabel*>(child)) text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(child)) text = button->text();
        if (auto* combo = qobject_cast<QComboBox*>(child)) text = combo->currentText();
        EXPECT_EQ(text, table[i].text);
    }
    EXPECT_EQ(qobject_cast<QLabel*>(children[0])->font().weight(), QFont::DemiBold);
    EXPECT_EQ(qobject_cast<QLabel*>(children[0])->font().pixelSize(), 13);
    EXPECT_EQ(qobject_cast<QLabel*>(children[6])->font().pixelSize(), 12);
    for (int tag = 0; tag < 4; ++tag) EXPECT_EQ(reading(tag).tag(), tag);
    EXPECT_TRUE(reading(0).isChecked());
    EXPECT_FALSE(reading(1).isChecked());
    EXPECT_TRUE(login().isChecked());

    // Row 0 is the system default and carries an empty code; the other twelve rows are languages.
    ASSERT_EQ(popUp().count(), 13);
    EXPECT_EQ(popUp().itemText(8), QString::fromUtf8("日本語"));
    EXPECT_EQ(popUp().itemData(8).toString(), "ja");
    EXPECT_EQ(popUp().itemData(0).toString(), "");
    ASSERT_EQ(w.readingCheckboxes().size(), 4u);
    EXPECT_EQ(w.readingCheckboxes()[2], &reading(2));
}

TEST_F(SettingsActionsTest, OpeningTwiceKeepsOneWindowAndClosingOnlyHidesIt) {
    app->openSettings();
    SettingsWindow* first = app->settingsWindow.get();
    // The unticked box serves as a marker: it is still unticked after reopening only if the same
    // window is shown again without its boxes being reset.
    reading(0).setChecked(false);  // left as the user left it
    first->move(5, 5);
    first->close();
    EXPECT_FALSE(first->isVisible());
    app->openSettings();
    EXPECT_EQ(app->settingsWindow.get(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(reading(0).isChecked());
    EXPECT_NE(first->pos(), QPoint(5, 5));  // centred again
}

TEST_F(SettingsActionsTest, EscapeClosesTheWindowWhereverTheFocusIs) {
    app->openSettings();
    SettingsWindow* w = app->settingsWindow.get();
    for (const char* focus : {"settingsReading0", "settingsLaunchAtLogin", "settingsLanguagePopUp",
                              "settingsRestoreButton", "settingsWindow"}) {
        SCOPED_TRACE(focus);
        // The previous round's Escape hid the window, so each round has to show it again.
        app->openSettings();
        ASSERT_TRUE(w->isVisible());
        // findChild searches descendants only, so the window itself has to be picked by comparing
        // its own name.
        QWidget* target = w->objectName() == focus ? w : w->findChild<QWidget*>(focus);
        ASSERT_NE(target, nullptr);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The event goes straight to the target, whatever really has the focus. Qt passes a key
        // event that a widget ignores on to its parent, which is how Escape on a child can reach
        // the window.
        QCoreApplication::sendEvent(target, &escape);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(app->settingsWindow.get(), w) << "closing only hides it";
    }
    // Other keys leave it open.
    app->openSettings();
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(w, &other);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(SettingsActionsTest, StoredCodeSelectsItsRowAndAnUnknownOneTheFirst) {
    // Codes are stored directly and a fresh window is made for each, so the row comes from the
    // defaults and not from an earlier selection. "sv" has no row and falls back to 0, the same as
    // the empty code.
    for (const auto& [stored, row] : {std::pair<std::string, int>{"ko", 9}, {"zh-Hant", 11}, {"sv", 0}, {"", 0}}) {
        SCOPED_TRACE(stored);
        h.defaults->set("selectedLanguageCode", stored);
        EXPECT_EQ(app->makeSettingsWindow()->languagePopUp()->currentIndex(), row);
    }
}

TEST_F(SettingsActionsTest, ReadingBoxesSaveAllFourAndChangeTitleAndDashboardAtOnce) {
    startMonitoring();
    app->openSettings();
    ASSERT_TRUE(lastTitleShows("internaldrive"));
    const int rebuilds = item().fakeMenu.rebuilds;

    reading(2).click();  // off
    EXPECT_FALSE(app->settings.showDisk);
    // Toggling one box writes all four keys: the three untouched ones now hold an explicit true,
    // where a key that was never stored would give an empty optional.
    for (const char* key : {"showCPU", "showMemory", "showBattery"})
        EXPECT_EQ(h.defaults->object(key), std::optional<platform::DefaultsValue>(true)) << key;
    EXPECT_EQ(h.defaults->object("showDisk"), std::optional<platform::DefaultsValue>(false));
    // The menu is rebuilt once, within the click itself; the title is looked at only after the
    // queue has run.
    EXPECT_EQ(item().fakeMenu.rebuilds, rebuilds + 1);
    h.dispatch->runMain();
    EXPECT_FALSE(lastTitleShows("internaldrive"));
    EXPECT_TRUE(lastTitleShows("thermometer"));

    reading(0).click();
    reading(1).click();
    h.dispatch->runMain();
    EXPECT_EQ(app->settings, MonitorSettings(false, false, false, true));

    // Set behind the window's back so that Restore can be shown to leave the language alone, just
    // as the zero sum of login calls shows that it leaves the login item alone.
    h.defaults->set("selectedLanguageCode", std::string("de"));
    loginItems->current = platform::LoginItemStatus::Enabled;
    window().findChild<QPushButton*>("settingsRestoreButton")->click();
    EXPECT_EQ(app->settings, MonitorSettings(true, true, true, true));
    // Restore removes the keys instead of storing true, so the readings fall back to their
    // defaults.
    for (const char* key : {"showCPU", "showMemory", "showDisk", "showBattery"})
        EXPECT_FALSE(h.defaults->object(key)) << key;
    for (int tag = 0; tag < 4; ++tag) EXPECT_TRUE(reading(tag).isChecked()) << tag;
    EXPECT_EQ(h.defaults->stringForKey("selectedLanguageCode"), "de");
    EXPECT_EQ(loginItems->registerCalls + loginItems->unregisterCalls, 0);
    h.dispatch->runMain();
    EXPECT_TRUE(lastTitleShows("internaldrive"));
    EXPECT_TRUE(lastTitleShows("thermometer"));
}

// Load and network have no row in the settings window; a box of tag 4 or 5 elsewhere (the
// history window's) toggles them through the same action, and Restore turns them off again.
TEST_F(SettingsActionsTest, LoadAndNetworkToggleByTagOutsideTheWindowAndRestoreOff) {
    startMonitoring();
    app->openSettings();
    EXPECT_EQ(window().findChild<TaggedCheckBox*>("settingsReading4"), nullptr);
    EXPECT_EQ(window().readingCheckboxes().size(), 4u);
    // "cpu" is the symbol of the load reading; the CPU temperature, which is on here, shows a
    // thermometer, so the two checks cannot be confused.
    ASSERT_FALSE(lastTitleShows("cpu"));

    for (int tag : {4, 5}) {
        TaggedCheckBox box(QString(), tag, nullptr);
        // The state is set before the call because toggleSetting is handed the box itself and
        // takes both the tag and the new state from it.
        box.setChecked(true);
        app->toggleSetting(box);
    }
    EXPECT_TRUE(app->settings.shows(ReadingId::Load) && app->settings.shows(ReadingId::Network));
    EXPECT_EQ(h.defaults->object("showLoad"), std::optional<platform::DefaultsValue>(true));
    EXPECT_EQ(h.defaults->object("showNetwork"), std::optional<platform::DefaultsValue>(true));
    h.dispatch->runMain();
    EXPECT_TRUE(lastTitleShows("cpu"));
    EXPECT_TRUE(lastTitleShows("arrow.up.arrow.down"));

    window().findChild<QPushButton*>("settingsRestoreButton")->click();
    EXPECT_FALSE(app->settings.shows(ReadingId::Load) || app->settings.shows(ReadingId::Network));
    // The key is gone and the reading is off: a missing key means off for load, while for the
    // first four readings it means on.
    EXPECT_FALSE(h.defaults->object("showLoad"));
    h.dispatch->runMain();
    EXPECT_FALSE(lastTitleShows("cpu"));
}

TEST_F(SettingsActionsTest, LoginBoxRegistersAndShowsTheRealStateWhenTheServiceFails) {
    app->openSettings();
    ASSERT_FALSE(login().isChecked());
    login().click();
    EXPECT_EQ(loginItems->registerCalls, 1);
    EXPECT_TRUE(login().isChecked());
    login().click();
    EXPECT_EQ(loginItems->unregisterCalls, 1);
    EXPECT_FALSE(login().isChecked());

    loginItems->fail = true;
    login().click();  // on, but registering fails
    // The fake counts failed calls too, so the count shows that registering was tried, and the
    // cleared box shows the service's state and not the click.
    EXPECT_EQ(loginItems->registerCalls, 2);
    EXPECT_FALSE(login().isChecked());

    loginItems->current = platform::LoginItemStatus::Enabled;
    app->settingsWindow->close();
    // Closing only hides the window, so it is dropped as well. The next one starts from the
    // Enabled status with its box ticked, which makes the click an attempt to unregister.
    app->settingsWindow.reset();
    app->openSettings();
    login().click();  // off, but unregistering fails
    EXPECT_TRUE(login().isChecked());
}

TEST_F(SettingsActionsTest, LanguageChangeStoresReloadsAndReopensTheWindowATenthLater) {
    startMonitoring();
    app->openSettings();
    const int rebuilds = item().fakeMenu.rebuilds;
    const std::size_t titles = item().titles.size();

    popUp().setCurrentIndex(8);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // the test emits it to stand in for one.
    emit popUp().activated(8);
    EXPECT_EQ(h.defaults->stringForKey("selectedLanguageCode"), "ja");
    EXPECT_EQ(L("settings_restore"), LocalizationManager::shared().string("settings_restore"));
    EXPECT_NE(L("thermal_normal"), "Normal");
    EXPECT_EQ(item().fakeMenu.rebuilds, rebuilds + 1);
    EXPECT_EQ(app->settingsWindow, nullptr);

    // 0.09 and then 0.02 seconds step across the 0.1 second mark: no window at 0.09, a new one at
    // 0.11.
    h.dispatch->advance(0.09);
    EXPECT_EQ(app->settingsWindow, nullptr);
    EXPECT_GT(item().titles.size(), titles);  // the title in the new language came first
    EXPECT_NE(item().titles.back().textOnly().find(L("thermal_normal")), std::string::npos);
    h.dispatch->advance(0.02);
    ASSERT_NE(app->settingsWindow, nullptr);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(popUp().currentIndex(), 8);
    EXPECT_EQ(reading(0).text(), QString::fromStdString(L("settings_cpu")));
    EXPECT_EQ(window().windowTitle(), QString::fromUtf8("Corvella — Preferências"));

    // popUp() finds the new window's combo box here; the one used before went away with the old
    // window.
    popUp().setCurrentIndex(0);
    emit popUp().activated(0);  // back to the system's language
    EXPECT_EQ(h.defaults->stringForKey("selectedLanguageCode"), "");
    EXPECT_EQ(L("thermal_normal"), "Normal");
}

TEST_F(SettingsActionsTest, ALanguageChangeRenamesTheApplicationsOnTheDashboardAtOnce) {
    // A real workspace over a small process tree: one editor with a Japanese name.
    fakes::FakeProcTree tree;
    tree.addDesktopEntry("editor.desktop",
                         "[Desktop Entry]\nType=Application\nName=Text Editor\nName[ja]=テキストエディター\n"
                         "Exec=/usr/bin/fake-editor %F\n");
    fakes::FakeProcTree::Process editor;
    editor.pid = 100;
    editor.comm = "fake-editor";
    editor.exe = "/usr/bin/fake-editor";
    editor.argv = {"/usr/bin/fake-editor"};
    tree.addProcess(editor);
    // The same pid as in the process tree, so the fake host and the tree describe one process.
    h.host->tasks[100] = 0;
    // The workspace is given the language code once, at construction, so the later renaming
    // depends on the language change reaching it. It has to be in `services` before the helper and
    // the app are built from them.
    services.workspace =
        std::make_shared<platform::LinuxWorkspace>(platform::Roots{tree.procfs(), "/sys"}, std::vector{tree.dataDir(0)},
                                                   LocalizationManager::shared().languageCode());
    ProcessHelper processes(services);
    app = std::make_unique<AppDelegate>(services);
    app->instances.processes = &processes;
    startMonitoring();
    // Draws the card anew into a recording painter on each call, so every check sees the names the
    // card holds at that moment. The names are wrapped in U+2068 and U+2069, the Unicode marks
    // that isolate text direction, and the searches include them.
    auto listed = [&] {
        ui::RecordingPainter p(QSizeF(app->topAppsCard->width(), app->topAppsCard->height()));
        app->topAppsCard->draw(p);
        return p;
    };
    EXPECT_TRUE(listed().findText("\u2068Text Editor\u2069"));

    app->openSettings();
    popUp().setCurrentIndex(8);
    emit popUp().activated(8);  // 日本語
    EXPECT_TRUE(listed().findText("\u2068テキストエディター\u2069")) << "renamed with the rebuild the change makes";

    h.dispatch->advance(3);  // the next cycle keeps the new name
    EXPECT_TRUE(listed().findText("\u2068テキストエディター\u2069"));

    // popUp() needs a window again. The time advanced since the change is far beyond the tenth of
    // a second after which it reopens.
    h.dispatch->advance(0.2);
    popUp().setCurrentIndex(0);
    emit popUp().activated(0);  // back to the system's language
    EXPECT_TRUE(listed().findText("\u2068Text Editor\u2069"));
    // The app holds a pointer to `processes`, a local that is destroyed before the fixture's
    // destructor runs, so the app has to go first.
    app.reset();
}
