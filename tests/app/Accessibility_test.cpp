// The dashboard and the strip as a screen reader and the keyboard meet them: through Qt's
// accessibility interfaces (what the AT-SPI bridge reads) and key events delivered the way the
// window system delivers them to an open pop-up.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>

#include "actions/CaffeineManager.h"
#include "actions/MemoryOptimizer.h"
#include "app/shell/DashboardAccess.h"
#include "app/shell/PanelStatusItem.h"
#include "app/shell/QtStatusBar.h"
#include "cards/CorvCards.h"
#include "doubles/FakeWorkspace.h"
#include "doubles/RecordingPowerAssertions.h"
#include "onboarding/OnboardingViewController.h"
#include "onboarding/OnboardingWindowController.h"
#include "sampling/ProcessHelper.h"
#include "settingswindow/SettingsWindow.h"
#include "support/DashboardHarness.h"
#include "support/LocalizationScope.h"
#include "support/ScreenKit.h"

using namespace corvella;

namespace {

// A null object, such as a findChild that missed, also comes back as "<no interface>", so a
// comparison fails with readable text instead of dereferencing null.
QString name(QObject* o) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// A key pressed and let go while the dashboard is open: the window system hands it to the
// pop-up's focus widget (or the pop-up), and whatever that does not take goes to its parents.
void key(QMenu* menu, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The window itself receives the key when none of its children has the focus. sendEvent
    // delivers synchronously, so the effects of the press are in place when it returns.
    QWidget* target = menu->focusWidget() ? menu->focusWidget() : menu;
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    // The target is looked up again because the press may have moved the focus: after Tab the
    // release belongs to the newly focused button, not to the one that got the press.
    QApplication::sendEvent(menu->focusWidget() ? menu->focusWidget() : menu, &release);
}

// Object names, not spoken ones. The tests take the front and back as the ends where the focus
// wraps, and tabTo takes the size as its limit, so a button added to the dashboard has to be added
// here in its place. The two quitAppButton entries depend on two applications being listed.
const std::vector<std::string> kReadingOrder = {"cleanButton",   "quitAppButton0", "quitAppButton1", "timerButton15",
                                                "timerButton30", "timerButton60",  "timerButton120", "powerButton",
                                                "historyButton", "settingsButton", "quitButton"};

// The dashboard's controller on doubles with the real dashboard menu (no tray off-screen), two
// applications listed and keep-awake off.
class AccessibilityTest : public ::testing::Test, protected testkit::DashboardHarness {
protected:
    // The accessibility support is installed before anything asks for an interface: Qt caches the
    // interface of an object at the first query, so a later installation would not reach objects
    // already asked about. The final runMain lets the queued title through, which gives the strip
    // its words.
    AccessibilityTest() : DashboardHarness(std::make_shared<QtStatusBar>()) {
        installDashboardAccessibility();
        app->applicationDidFinishLaunching();
        h.dispatch->runMain();
    }
    // The menu is reached through the controller, so it has to be hidden before app is reset;
    // after that menu() returns null.
    ~AccessibilityTest() override {
        if (QMenu* m = menu()) m->hide();
        app.reset();
        caffeine.reset();
    }
    // The cast holds because the constructor hands the harness a QtStatusBar. The reference
    // outlives the temporary pointer, as app->statusItem still owns the item.
    QtStatusItem& item() { return *std::dynamic_pointer_cast<QtStatusItem>(app->statusItem); }
    // Null without a controller or a status item, which the destructor checks for. The tests use
    // the result directly, since the constructor has already launched the program.
    QMenu* menu() { return app && app->statusItem ? item().qmenu() : nullptr; }
    // QWidget::focusWidget names the child that last took the focus inside the menu, and it keeps
    // that answer even while the menu is hidden.
    QWidget* focused() { return menu()->focusWidget(); }
    std::string focusedName() { return focused() ? focused()->objectName().toStdString() : "<none>"; }
    // Tabs until the named button has the focus, at most once round all the buttons; says whether
    // it got there.
    bool tabTo(const std::string& objectName) {
        // Nothing is pressed if the button already has the focus. Otherwise up to 12 Tabs are sent
        // for the 11 buttons: one may be spent on entering the dashboard when nothing has the
        // focus, and the other 11 go round. A misspelt name therefore ends the loop instead of
        // hanging the test.
        for (std::size_t tabs = 0; tabs <= kReadingOrder.size() && focusedName() != objectName; ++tabs) {
            key(menu(), Qt::Key_Tab);
        }
        return focusedName() == objectName;
    }

    // As a member it is set up after the harness base, whose defaults it needs, but before the
    // constructor body, so the program already launches under it. It is undone after the
    // destructor body has closed the dashboard.
    testkit::LocalizationScope language{h.defaults};
};

}  // namespace

// Checks the tree from the top down: the strip, the dashboard under it, one group per card, then
// the buttons within the cards. Each level is compared by role, name and link to its parent,
// because a reader moves in both directions.
TEST_F(AccessibilityTest, TheDashboardIsAMenuOfNamedGroupsWithTheirTexts) {
    // The controller's title reaches the strip in words.
    const QString words = QAccessible::queryAccessibleInterface(item().strip())->text(QAccessible::Description);
    // The strip writes the percentage with a space, "29 % used", while the memory card below says
    // "29% used"; the two texts are compared separately.
    EXPECT_TRUE(words.contains("Memory 29 % used, Disk 75 %")) << words.toStdString();

    item().popUpMenu();
    QAccessibleInterface* dashboard = QAccessible::queryAccessibleInterface(menu());
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->role(), QAccessible::PopupMenu);
    EXPECT_EQ(dashboard->text(QAccessible::Name), "Corvella");

    // The position in this list is the child index, which later lines use directly: 1 is the
    // processor, 2 the memory, 3 the applications, 5 the footer. An empty second string means that
    // the description is not compared.
    const std::vector<std::pair<QString, QString>> expected = {
        {"Corvella", "Version 1.0"},
        {"Processor", "Normal, No thermal throttling. All systems good."},
        {"Memory", "29% used, 4.6 GB of 16 GB"},
        {"Top active apps", ""},  // checked by its parts below
        {"Keep awake", "Off"},
        {"Settings and quit", ""},
    };
    // This has to stop the test, since the loop below indexes expected by the dashboard's own
    // child count.
    ASSERT_EQ(dashboard->childCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < dashboard->childCount(); ++i) {
        QAccessibleInterface* card = dashboard->child(i);
        ASSERT_TRUE(card) << i;
        SCOPED_TRACE(card->text(QAccessible::Name).toStdString());
        EXPECT_EQ(card->role(), QAccessible::Grouping);
        EXPECT_EQ(card->text(QAccessible::Name), expected[i].first);
        if (!expected[i].second.isEmpty()) {
            EXPECT_EQ(card->text(QAccessible::Description).toStdString(), expected[i].second.toStdString());
        }
        // The way back has to agree with the way down: the index found for a card is the one it
        // was fetched by, and its parent is the menu.
        EXPECT_EQ(dashboard->indexOfChild(card), i);
        EXPECT_EQ(card->parent()->object(), menu());
    }
    // A reader walking the tree finds the dashboard under the strip that opens it.
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(item().strip());
    ASSERT_EQ(strip->childCount(), 1);
    EXPECT_EQ(strip->child(0)->object(), menu());
    EXPECT_EQ(dashboard->parent()->object(), item().strip());
    // Which application comes first is left open, so either name may stand in either place. A text
    // such as "Editor, 12.5% of the processor, Browser, 3.0% of the processor" fits; a share
    // without its one decimal does not.
    const QString apps = dashboard->child(3)->text(QAccessible::Description);
    EXPECT_TRUE(apps.contains(QRegularExpression(R"(^(Editor|Browser), \d+\.\d% of the processor, )"
                                                 R"((Editor|Browser), \d+\.\d% of the processor$)")))
        << apps.toStdString();

    // The buttons are children of their cards, named after what they do.
    const std::vector<std::pair<const char*, QString>> buttons = {
        {"cleanButton", "Free up memory"},
        {"timerButton15", "Keep awake for 15 minutes"},
        {"timerButton30", "Keep awake for 30 minutes"},
        {"timerButton60", "Keep awake for 1 hour"},
        {"timerButton120", "Keep awake for 2 hours"},
        {"powerButton", "Turn keep-awake off"},
        {"historyButton", "Show history"},
        {"settingsButton", "Settings"},
        {"quitButton", "Quit Corvella"},
    };
    // The two quitAppButton entries are missing from this table because their names depend on
    // which application is in which row; they are checked against the card's own text afterwards.
    for (const auto& [objectName, spoken] : buttons) {
        auto* b = menu()->findChild<CorvCardButton*>(objectName);
        ASSERT_TRUE(b) << objectName;
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(b);
        EXPECT_EQ(i->role(), QAccessible::PushButton) << objectName;
        EXPECT_EQ(i->text(QAccessible::Name), spoken) << objectName;
        // The parent must be the card's group rather than the menu, or a reader would lose the
        // heading under which the button stands.
        EXPECT_EQ(i->parent()->role(), QAccessible::Grouping) << objectName;
        ASSERT_TRUE(i->actionInterface()) << objectName;
        EXPECT_TRUE(i->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // Each application row's button says which application it quits.
    const auto rowName = [&](int row) {
        // Splitting at ", " gives four parts: name, share, name, share. Row 0 takes part 0 and row
        // 1 takes part 2, so each button is held against the application its own row reports.
        const QString text = dashboard->child(3)->text(QAccessible::Description).split(", ")[2 * row];
        return QStringLiteral("Quit ") + text;
    };
    EXPECT_EQ(name(menu()->findChild<CorvCardButton*>("quitAppButton0")), rowName(0));
    EXPECT_EQ(name(menu()->findChild<CorvCardButton*>("quitAppButton1")), rowName(1));
}

// The language changes while the dashboard is open, and the test asks for no cycle and runs no
// queued work before it reads the names, so they must follow from the reload alone.
TEST_F(AccessibilityTest, TheNamesFollowTheInterfaceLanguage) {
    item().popUpMenu();
    LocalizationManager::shared().setSelectedCode("de");
    LocalizationManager::shared().reload();
    QAccessibleInterface* dashboard = QAccessible::queryAccessibleInterface(menu());
    EXPECT_EQ(dashboard->child(1)->text(QAccessible::Name), "Prozessor");
    // The space before the percent sign comes with the language, while the decimal point in "4.6
    // GB" stays as it is.
    EXPECT_EQ(dashboard->child(2)->text(QAccessible::Description).toStdString(), "29 % belegt, 4.6 GB von 16 GB");
    EXPECT_EQ(name(menu()->findChild<CorvCardButton*>("timerButton15")), "15 Minuten wach halten");
    EXPECT_EQ(name(menu()->findChild<CorvCardButton*>("quitButton")), "Corvella beenden");
    // Only the ending is fixed, because either application may be in the first row; German puts
    // the verb after the name.
    EXPECT_TRUE(name(menu()->findChild<CorvCardButton*>("quitAppButton0")).endsWith(" beenden"));
}

// Goes through the interface's press action instead of a key or a click, and expects the same
// result as a press of the button: keep-awake runs for 15 minutes and its card reports it.
TEST_F(AccessibilityTest, PressingByTheAccessibleActionKeepsTheScreenAwake) {
    item().popUpMenu();
    auto* fifteen = menu()->findChild<CorvCardButton*>("timerButton15");
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(fifteen);
    i->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(caffeine->isActive());
    EXPECT_EQ(caffeine->remainingMinutes(), 15);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(app->caffeineCard.get())->text(QAccessible::Description),
              "On, 15m left");

    // A disabled button offers no press and ignores one.
    auto* clean = menu()->findChild<CorvCardButton*>("cleanButton");
    // Disabled directly on the widget, so the refusal tested here is the button's own and does not
    // depend on the state of a clean-up.
    clean->setEnabled(false);
    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(clean);
    EXPECT_FALSE(c->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(c->state().disabled);
    // Other background work may already be waiting, so the count is taken before the press. An
    // unchanged number afterwards shows that the press queued nothing.
    const std::size_t background = h.dispatch->pendingBackground();
    c->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(app->isOptimizingMemory) << "the disabled button started a clean-up";
    EXPECT_EQ(h.dispatch->pendingBackground(), background);
}

// Pressing the strip through accessibility counts as a keyboard opening and places the focus. A
// mouse click on the same strip leaves it unset, as AClickOpensTheDashboardWithoutAFocusRing
// expects.
TEST_F(AccessibilityTest, PressingTheStripOpensTheDashboardWithTheKeyboardOnItsFirstButton) {
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(item().strip());
    ASSERT_TRUE(strip->actionInterface());
    // The whole list is compared, so the strip may offer the press and no second action.
    ASSERT_EQ(strip->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    strip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(menu()->isVisible());
    EXPECT_EQ(focusedName(), kReadingOrder.front());
}

TEST_F(AccessibilityTest, TheKeyboardMovesThroughTheButtonsInReadingOrderAndWraps) {
    item().popUpMenu();  // as another copy of the program or the panel asks for it
    ASSERT_TRUE(menu()->isVisible());
    EXPECT_EQ(focusedName(), kReadingOrder.front()) << "the first button takes the focus";
    // Stricter than focusedName: hasFocus is true only if the button holds the application's
    // keyboard focus, not merely the menu's record of it.
    EXPECT_TRUE(focused()->hasFocus());

    // The button focused on opening is entered first, so ten Tabs complete the eleven names.
    // Comparing the whole list shows the actual path when the order is wrong.
    std::vector<std::string> tabbed{focusedName()};
    for (std::size_t i = 1; i < kReadingOrder.size(); ++i) {
        key(menu(), Qt::Key_Tab);
        tabbed.push_back(focusedName());
    }
    EXPECT_EQ(tabbed, kReadingOrder);
    key(menu(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), kReadingOrder.front()) << "Tab wraps round";
    // Qt reports Shift with Tab as its own key, Key_Backtab, with the Shift modifier still set.
    key(menu(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), kReadingOrder.back()) << "Shift-Tab goes back";
    // Up and Left step back, Down and Right step forward. From quitButton at index 10, Up leads to
    // settingsButton at 9, Left to historyButton at 8, then Down and Right return by way of 9 to
    // 10.
    key(menu(), Qt::Key_Up);
    EXPECT_EQ(focusedName(), kReadingOrder[kReadingOrder.size() - 2]);
    key(menu(), Qt::Key_Left);
    key(menu(), Qt::Key_Down);
    key(menu(), Qt::Key_Right);
    EXPECT_EQ(focusedName(), kReadingOrder.back());
    EXPECT_TRUE(menu()->isVisible());

    // The focus is what a screen reader follows.
    QAccessibleInterface* dashboard = QAccessible::queryAccessibleInterface(menu());
    QAccessibleInterface* quit = QAccessible::queryAccessibleInterface(focused());
    EXPECT_TRUE(quit->state().focused);
    // Index 5 is the footer card, which contains quitButton; a reader that starts from the card
    // must also find the focus inside it.
    EXPECT_TRUE(dashboard->child(5)->focusChild());
}

// A rebuild of the open dashboard must neither drop the focus nor replace the widget that has it.
TEST_F(AccessibilityTest, TheFocusStaysOnAnApplicationsButtonThroughTheRefreshes) {
    item().popUpMenu();
    ASSERT_TRUE(tabTo("quitAppButton1")) << "the focus stopped on " << focusedName();
    QWidget* before = focused();
    for (int cycle = 0; cycle < 3; ++cycle) {
        // Five virtual seconds are longer than the three-second cycle, so each pass contains at
        // least one timed cycle besides the explicit updateAll. runMain then carries out what
        // those cycles queued.
        h.dispatch->advance(5);  // the monitoring cycles rebuild the open dashboard
        app->updateAll();
        h.dispatch->runMain();
    }
    EXPECT_EQ(focusedName(), "quitAppButton1");
    // Comparing pointers adds something to the name: a new button with the same object name would
    // pass the line above and fail here.
    EXPECT_EQ(focused(), before) << "the reader's object stays the same";

    // One application fewer: the focus stays in the card, on the row that is left.
    workspace->apps.pop_back();
    h.host->tasks.erase(301);
    h.dispatch->advance(5);
    app->updateAll();
    h.dispatch->runMain();
    // The row of quitAppButton1 no longer exists. Landing on cleanButton would mean that the focus
    // had left the card and started again from the top.
    EXPECT_EQ(focusedName(), "quitAppButton0");
}

TEST_F(AccessibilityTest, SpaceAndReturnPressTheFocusedButtonAndEscapeCloses) {
    item().popUpMenu();
    ASSERT_TRUE(tabTo("timerButton15")) << "the focus stopped on " << focusedName();
    key(menu(), Qt::Key_Space);
    EXPECT_TRUE(caffeine->isActive());
    EXPECT_EQ(caffeine->remainingMinutes(), 15);
    EXPECT_TRUE(menu()->isVisible());

    key(menu(), Qt::Key_Tab);
    // A QMenu by itself takes Return as choosing its active entry and closes. The button therefore
    // has to consume the key before it travels up to the menu; the 15 minutes then become 30.
    key(menu(), Qt::Key_Return);
    EXPECT_EQ(caffeine->remainingMinutes(), 30);
    EXPECT_TRUE(menu()->isVisible()) << "Return pressed the button instead of closing the menu";
    EXPECT_EQ(focusedName(), "timerButton30");

    key(menu(), Qt::Key_Escape);
    EXPECT_FALSE(menu()->isVisible());
}

// With no button focused the keys go to the menu itself, where a plain QMenu would trigger the
// active entry and close.
TEST_F(AccessibilityTest, ReturnOnTheDashboardItselfNeverChoosesTheEntryUnderThePointer) {
    item().popUpMenu();
    clearDashboardFocus(menu());
    // If a button still had the focus, key() would send Return there and the test would prove
    // nothing about the menu.
    ASSERT_EQ(menu()->focusWidget(), nullptr);
    // The actions are in card order, so index 4 is keep-awake, and setActiveAction marks it as
    // hovering would.
    menu()->setActiveAction(menu()->actions().at(4));  // the pointer rests on the keep-awake card
    key(menu(), Qt::Key_Return);
    // Qt tells the main Return key and the keypad's Enter apart, so both are tried.
    key(menu(), Qt::Key_Enter);
    EXPECT_TRUE(menu()->isVisible());
    EXPECT_FALSE(caffeine->isActive());
    key(menu(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), kReadingOrder.front()) << "Tab from nowhere starts at the first button";
}

TEST_F(AccessibilityTest, AClickOpensTheDashboardWithoutAFocusRing) {
    item().popUpMenu();
    // The first opening leaves a button focused on purpose: the menu remembers it while hidden, so
    // the click has to clear an earlier focus rather than find none.
    key(menu(), Qt::Key_Tab);
    menu()->hide();
    testkit::click(item().strip());
    ASSERT_TRUE(menu()->isVisible());
    EXPECT_EQ(menu()->focusWidget(), nullptr);
}

TEST_F(AccessibilityTest, TheFocusedButtonWearsAnEmeraldRingInsideItsOutline) {
    item().popUpMenu();
    ASSERT_TRUE(tabTo("timerButton60")) << "the focus stopped on " << focusedName();
    auto* focusedButton = menu()->findChild<CorvCardButton*>("timerButton60");
    auto* other = menu()->findChild<CorvCardButton*>("timerButton30");
    // The ring's colour is about (15, 186, 130) in bytes. Its green exceeds red by more than 60
    // and blue by more than 40, so it passes; a grey has equal channels and fails.
    const auto emeraldish = [](const QColor& c) {
        return c.alpha() > 128 && c.green() > c.red() + 60 && c.green() > c.blue() + 40;
    };
    const QImage ring = testkit::renderWidget(*focusedButton);
    const QImage plain = testkit::renderWidget(*other);
    // The unfocused neighbour is the control: without any emerald in it, the green found in the
    // other image comes from the focus.
    EXPECT_FALSE(testkit::anyPixel(plain, emeraldish));
    const int mid = ring.height() / 2;
    // The 2-point ring on the straight sides, and nothing of it in the middle of the button.
    for (const QPoint at : {QPoint(0, mid), QPoint(1, mid), QPoint(ring.width() - 1, mid), QPoint(ring.width() / 2, 0),
                            QPoint(ring.width() / 2, ring.height() - 2)}) {
        const QColor c = ring.pixelColor(at);
        // Either condition is enough: close to the ring's colour within the tolerance, or clearly
        // green, which also admits a pixel blended with what lies beneath.
        EXPECT_TRUE(testkit::colorNear(c, ui::Rgba{0.06, 0.73, 0.51, 0.9}, 12, QColor::fromRgbF(0.15, 0.16, 0.18)) ||
                    emeraldish(c))
            << at.x() << "," << at.y() << " " << c.name(QColor::HexArgb).toStdString();
    }
    // Columns 0 and 1 belong to the ring, so column 3 is already inside it and must not be green.
    EXPECT_FALSE(emeraldish(ring.pixelColor(3, mid)));
    EXPECT_FALSE(emeraldish(ring.pixelColor(ring.width() / 2 - 10, mid)));
}

// Needs no controller: the readings are handed to the item directly, and their words must come out
// as the description unchanged.
TEST(StripAccessibility, TheStripIsTheProgramWithItsReadingsInWords) {
    installDashboardAccessibility();
    QtStatusItem item(false);
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(item.strip());
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->role(), QAccessible::StatusBar);
    EXPECT_EQ(strip->text(QAccessible::Name), "Corvella");
    platform::PanelReadings r;
    r.words = "Processor Normal, Memory 75 % used, Disk 7 %";
    item.setPanelReadings(r);
    EXPECT_EQ(strip->text(QAccessible::Description), QString::fromStdString(r.words));
    r.words = "Processor Warm, Memory 75 % used, Disk 7 %";
    // The interface fetched at the start is kept, so the second text can only appear if the
    // description is read from the item at each query.
    item.setPanelReadings(r);
    EXPECT_EQ(strip->text(QAccessible::Description), QString::fromStdString(r.words)) << "follows the title";
}

TEST(WindowAccessibility, TheLanguagePopUpIsNamedByItsLabel) {
    installDashboardAccessibility();
    testkit::ControllerHarness h;
    testkit::LocalizationScope language{h.defaults};
    // The controller is never launched here; it serves only to make the window. The window is
    // declared after it and so is destroyed first.
    AppDelegate app(h.services());
    const std::unique_ptr<SettingsWindow> window = app.makeSettingsWindow();
    auto* label = window->findChild<QLabel*>("settingsLanguageLabel");
    auto* popUp = window->findChild<QComboBox*>("settingsLanguagePopUp");
    ASSERT_TRUE(label && popUp);
    // Qt derives the label relation of a widget from the QLabel whose buddy it is, so without the
    // buddy the relation checked below would be missing.
    EXPECT_EQ(label->buddy(), popUp);
    // On Linux a pop-up's name is its current text; readers say the label through the relation.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(popUp);
    const auto labelledBy = i->relations(QAccessible::Label);
    ASSERT_EQ(labelledBy.size(), 1);
    EXPECT_EQ(labelledBy.front().first->object(), label);
}

TEST(WindowAccessibility, TheFirstLaunchBarsTellTheirValuesAndTheLinkItsAddress) {
    installDashboardAccessibility();
    testkit::ControllerHarness h;
    testkit::LocalizationScope language{h.defaults};
    // Memory is counted in pages of 4096 bytes, 634 of 1000 in use. The volume has 1000 blocks
    // with 750 free, so 250 of 1000 are used, which is the 25 % expected below.
    h.host->memory = 1000 * 4096ULL;
    h.host->meminfo = fakes::memoryInUse(634 * 4096ULL);  // 63.4 % used
    h.host->volumes["/"] = platform::StatfsRecord{4096, 1000, 750};
    OnboardingServices s = OnboardingServices::from(h.services());
    s.sourcePageURL = "https://example.org/corvella/src";
    OnboardingWindowController wc(s);
    h.dispatch->advance(0.6);  // the first reading
    const QWidget& root = *wc.contentViewController().view();

    const struct {
        const char* track;
        QString name;
        double value;
        QString text;
    } bars[] = {{"onboardingMemTrack", "Memory", 63.4, "63%"}, {"onboardingDiskTrack", "Disk", 25, "25%"}};
    for (const auto& bar : bars) {
        SCOPED_TRACE(bar.track);
        auto* track = root.findChild<QWidget*>(bar.track);
        ASSERT_TRUE(track);
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(track);
        EXPECT_EQ(i->role(), QAccessible::ProgressBar);
        EXPECT_EQ(i->text(QAccessible::Name), bar.name);
        EXPECT_EQ(i->text(QAccessible::Value), bar.text);
        ASSERT_TRUE(i->valueInterface());
        // The interface must carry the unrounded value: for memory the text says "63%", but a
        // current value of 63 would miss 63.4 by 0.4, well outside the tolerance of 0.05.
        EXPECT_NEAR(i->valueInterface()->currentValue().toDouble(), bar.value, 0.05);
        EXPECT_EQ(i->valueInterface()->maximumValue().toDouble(), 100.0);
    }
    auto* link = root.findChild<QWidget*>("onboardingSourceLink");
    ASSERT_TRUE(link);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Description),
              "https://example.org/corvella/src");
}

// A panel's activation is the keyboard's way in as well: the dashboard opens where the panel asks
// with the focus on its first button.
TEST(PanelAccessibility, APanelActivationGivesTheFirstButtonTheFocus) {
    installDashboardAccessibility();
    testkit::ControllerHarness h;
    testkit::LocalizationScope language{h.defaults};
    // No connection of this name was ever opened, so Qt returns a disconnected one and the item
    // works without a session bus.
    PanelStatusItem item(true, QDBusConnection(QStringLiteral("no-bus-for-this-test")));
    CorvCaffeineCardView keepAwake;
    CorvFooterCardView footer;
    // The menu is filled by hand in the order of a rebuild: clear, add the cards, then endRebuild,
    // before it is opened.
    item.menu().removeAllItems();
    item.menu().addViewItem(&keepAwake);
    item.menu().addViewItem(&footer);
    item.menu().endRebuild();
    item.popUpMenuAt(QPoint(600, 30));
    QMenu* menu = item.qtItem().qmenu();
    ASSERT_TRUE(menu->isVisible());
    ASSERT_TRUE(menu->focusWidget());
    // This menu holds only keep-awake and the footer, so its first button is the 15-minute one
    // rather than cleanButton.
    EXPECT_EQ(menu->focusWidget()->objectName(), "timerButton15");
    // The cards are local and are destroyed before the item, so the menu is closed while they
    // still exist.
    menu->hide();
}
