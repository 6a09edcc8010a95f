/*
 * Drives the first-run window and its content against faked machine readings, a hand-advanced
 * dispatch queue and a recording workspace, then checks geometry, texts, keyboard handling,
 * accessibility and colours. The fixture fills the fake host and power source; window controllers
 * or bare content controllers are built from its services, and results are read back from child
 * widgets found by object name. Tests of the delayed reading advance the dispatch by hand, while
 * others call loadView and refreshData directly. Finishing is observed through a notification
 * counted in posts, and opened links through the workspace's list. Services, palette and language
 * are shared by the whole process, so the order of setting and restoring them matters.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include "app/AppDelegate.h"
#include "doubles/FakeWorkspace.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/NotificationCenter.h"
#include "platform/Services.h"
#include "platform/ui/Colors.h"
#include "platform/ui/LayerView.h"
#include "support/ControllerHarness.h"
#include "support/LocalizationScope.h"
#include "support/ScreenKit.h"

using namespace corvella;

namespace {

// Binary unit: the disk labels are expected to say GB while dividing by 2^30.
constexpr std::uint64_t kGiB = 1ULL << 30;

// Members are initialised in declaration order and the constructor body runs after them, so the
// harness, the notification centre and the workspace exist by the time the services are put
// together.
class OnboardingTest : public ::testing::Test {
protected:
    OnboardingTest() {
        // 634 of 1000 pages in use makes a ratio of 0.634, a figure whose rounding shows in the
        // label but not in the bar.
        h.host->memory = 1000 * 4096ULL;
        h.host->meminfo = fakes::memoryInUse(634 * 4096ULL);  // 63.4 %
        // 494.4 GiB in 4 KiB blocks, 212.4 GiB of them used.
        const std::uint64_t blocks = static_cast<std::uint64_t>(494.4 * kGiB / 4096);
        const std::uint64_t used = static_cast<std::uint64_t>(212.4 * kGiB / 4096);
        // The third field is the free block count, hence the subtraction. The casts above drop a
        // fraction of a block, which is why the disk bar is later compared with a wider tolerance
        // than the memory bar.
        h.host->volumes["/"] = platform::StatfsRecord{4096, blocks, blocks - used};
        // The harness's set is taken first and two entries are replaced afterwards; the other way
        // round, the assignment would overwrite them and the tests would watch objects nobody
        // uses.
        services = h.services();
        services.notifications = notifications;
        services.workspace = workspace;
    }
    // One test installs its services process-wide; putting an empty set back keeps the fixture's
    // fakes from leaking into the next test.
    ~OnboardingTest() override { platform::Services::install({}); }

    // Builds a new value per call from the fixture's services, so a test can vary the address
    // without changing what other controllers get.
    OnboardingServices onboardingServices(std::string url = "https://example.org/corvella/src") const {
        OnboardingServices s = OnboardingServices::from(services);
        s.sourcePageURL = std::move(url);
        return s;
    }
    // Adds one more observer per call, so a test calls it once, before anything can finish. A
    // second call would count each post twice.
    void countPosts() {
        notifications->addObserver(platform::kOnboardingFinished, [this] { ++posts; });
    }
    // Searches the whole subtree, not just direct children. A missing name throws, because a
    // reference can't be null and the test then fails with the name in its message.
    template <class T>
    static T& child(const QWidget& root, const char* name) {
        T* found = root.findChild<T*>(name);
        if (!found) throw std::runtime_error(std::string("no ") + name);
        return *found;
    }

    testkit::ControllerHarness h;
    std::shared_ptr<platform::NotificationCenter> notifications = std::make_shared<platform::NotificationCenter>();
    std::shared_ptr<fakes::FakeWorkspace> workspace = std::make_shared<fakes::FakeWorkspace>();
    platform::Services services;
    // Has to stay below the harness, since it is initialised from the harness's defaults and must
    // be destroyed before them.
    testkit::LocalizationScope localization{h.defaults};
    int posts = 0;
};

}  // namespace

TEST_F(OnboardingTest, WindowHasItsSizeTitleAndNoCloseButton) {
    OnboardingWindowController wc(onboardingServices());
    OnboardingWindow& w = *wc.window();
    EXPECT_EQ(w.size(), QSize(620, 610));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.windowTitle(), "Corvella");
    EXPECT_FALSE(w.windowFlags() &
                 (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    const QWidget& root = *wc.contentViewController().view();
    struct Expected {
        const char* name;
        QRectF frame;
    };
    // Rows stand in child order, which in Qt is also stacking order. It shows at the last row: the
    // title covers y 494 to 526 and the check mark starts at 522, so the later sibling paints over
    // the four shared points.
    const Expected table[] = {
        {"onboardingBand", {0, 0, 620, 72}},
        {"onboardingFinishButton", {40, 82, 540, 44}},
        {"onboardingDiskCard", {30, 140, 270, 144}},
        {"onboardingBatteryCard", {320, 140, 270, 144}},
        {"onboardingProcessorCard", {30, 294, 270, 144}},
        {"onboardingMemoryCard", {320, 294, 270, 144}},
        {"onboardingSeparator", {30, 450, 560, 1}},
        {"onboardingSubtitle", {20, 466, 580, 18}},
        {"onboardingTitle", {20, 494, 580, 32}},
        {"onboardingCheckMark", {271, 522, 76, 76}},
    };
    const QObjectList children = root.children();
    // Stops here on a different count, as the loop indexes both lists together. Grandchildren such
    // as the labels inside the cards are not in this list.
    ASSERT_EQ(children.size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        auto* widget = qobject_cast<QWidget*>(children[static_cast<qsizetype>(i)]);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->objectName(), table[i].name);
        EXPECT_EQ(ui::frameOf(*widget), table[i].frame) << table[i].name;
    }
    EXPECT_EQ(child<QLabel>(root, "onboardingSourceAddress").text(), "example.org/corvella/src");
    EXPECT_EQ(child<QLabel>(root, "onboardingSourceAddress").font().weight(), QFont::DemiBold);
    EXPECT_EQ(ui::frameOf(child<QWidget>(root, "onboardingSourceLink")), QRectF(56, 16, 340, 40));
    EXPECT_EQ(ui::frameOf(child<QWidget>(root, "onboardingBadge")), QRectF(488, 10, 116, 52));
    EXPECT_EQ(child<QLabel>(root, "onboardingBadgeShield").text(), QString::fromUtf8("\U0001F6E1\uFE0F"));
    // The fake host already has figures, but no time has passed on the dispatch, so the
    // placeholder is still showing.
    EXPECT_EQ(child<QLabel>(root, "onboardingMemValue").text(), "--");
    EXPECT_EQ(ui::frameOf(child<QWidget>(root, "onboardingMemValue")), QRectF(14, 64, 200, 38));
    EXPECT_EQ(ui::frameOf(child<QWidget>(root, "onboardingDiskTrack")), QRectF(14, 54, 242, 6));
    EXPECT_EQ(child<QPushButton>(root, "onboardingFinishButton").text(), "Start Monitoring");
}

TEST_F(OnboardingTest, OneReadingSixTenthsAfterTheContentIsBuilt) {
    // Set before the controller exists, so the single reading finds a charging source with 95
    // minutes to full, shown as 1h 35min.
    h.power->setOnly({.chargePercent = 40, .charging = true, .minutesToFull = 95});
    OnboardingWindowController wc(onboardingServices());
    const QWidget& root = *wc.contentViewController().view();

    h.dispatch->advance(0.59);
    EXPECT_EQ(child<QLabel>(root, "onboardingBattValue").text(), "--");
    h.dispatch->advance(0.01);
    EXPECT_EQ(child<QLabel>(root, "onboardingMemValue").text(), "63%");
    // The bar uses the unrounded ratio: 0.634 × 242 = 153.428, where the label's 63% would give
    // 152.46.
    EXPECT_NEAR(ui::frameOf(child<QWidget>(root, "onboardingMemBar")).width(), 153.428, 1e-9);
    // 212.4 GiB is about 228 decimal gigabytes, so this text also pins the binary division.
    EXPECT_EQ(child<QLabel>(root, "onboardingDiskValue").text(), "212 GB / 494 GB");
    EXPECT_NEAR(ui::frameOf(child<QWidget>(root, "onboardingDiskBar")).width(), 212.4 / 494.4 * 242, 0.01);
    EXPECT_EQ(child<QLabel>(root, "onboardingBattValue").text(), "1h 35min");

    // No timer: the readings stay as taken.
    h.power->setOnly({.chargePercent = 10});
    // A second reading would find a source with 10% and no times, and the label would change.
    h.dispatch->advance(10);
    EXPECT_EQ(child<QLabel>(root, "onboardingBattValue").text(), "1h 35min");
}

// A time is shown only when it fits the direction: to full while charging, to empty while
// discharging. Otherwise the charge percentage stands in, and without any source the placeholder
// stays.
TEST_F(OnboardingTest, BatteryValueFollowsTheFirstSourceWhateverItsType) {
    using platform::PowerSourceReading;
    // 125 minutes gives 2h 05min, which also checks that minutes are padded to two digits.
    const PowerSourceReading ups{.kind = platform::PowerSourceKind::Ups, .chargePercent = 100, .minutesToEmpty = 125};
    const struct {
        const char* name;
        std::optional<platform::PowerSourcesSnapshot> snapshot;
        const char* expected;
    } cases[] = {
        {"discharging, 5 minutes",
         platform::PowerSourcesSnapshot{{PowerSourceReading{.chargePercent = 3, .minutesToEmpty = 5}}}, "0h 05min"},
        {"estimating", platform::PowerSourcesSnapshot{{PowerSourceReading{.chargePercent = 85, .charging = true}}},
         "85%"},
        {"charging, only a time to empty",
         platform::PowerSourcesSnapshot{
             {PowerSourceReading{.chargePercent = 50, .charging = true, .minutesToEmpty = 90}}},
         "50%"},
        {"a UPS listed first", platform::PowerSourcesSnapshot{{ups, PowerSourceReading{}}}, "2h 05min"},
        {"no sources", platform::PowerSourcesSnapshot{}, "--"},
        {"no information", std::nullopt, "--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.power->snapshot = c.snapshot;
        // Uses the content without a window and calls refreshData itself, so no case depends on
        // the delayed reading.
        OnboardingViewController content(onboardingServices());
        QWidget parent;
        parent.resize(620, 610);
        content.loadView(&parent);
        content.refreshData();
        EXPECT_EQ(content.battLabel->text().toStdString(), c.expected);
    }
}

TEST_F(OnboardingTest, ReturnOrAnOutsideCloseFinishesOnceAndTheControllerStartsMonitoring) {
    countPosts();
    platform::Services::install(services);
    AppDelegate app(services);
    // The factory is replaced before launching, because launching is what calls it.
    app.makeOnboarding = [this] { return std::make_unique<OnboardingWindowController>(onboardingServices()); };
    app.applicationDidFinishLaunching();
    ASSERT_NE(app.onboardingWC, nullptr);
    OnboardingWindow& w = *app.onboardingWC->window();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(app.statusItem, nullptr);

    // Return goes to whatever has the focus and reaches the window.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(w.findChild<QPushButton*>("onboardingFinishButton"), &enter);
    // The window is still read after finishing, so finishing may hide it but must not destroy it
    // during the key event.
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(posts, 1);
    EXPECT_NE(app.statusItem, nullptr);

    // A window manager's close (no close button, but it can) does what the finish button does.
    OnboardingWindowController other(onboardingServices());
    other.showWindow();
    other.window()->close();
    EXPECT_FALSE(other.window()->isVisible());
    // Return posted within sendEvent, but a close hides the window at once and leaves its
    // notification in the event queue. The count therefore moves only after the queue is
    // delivered.
    EXPECT_EQ(posts, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(posts, 2);
}

TEST_F(OnboardingTest, FocusStartsOnFinishAndReturnOrEnterFinishFromEveryControlWhileSpaceOpensTheLink) {
    countPosts();
    // The last two columns are the expected finish posts and opened links. Space is the one key
    // here that must leave the window open.
    const struct {
        const char* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int posts;
        std::size_t opened;
    } cases[] = {
        {"onboardingSourceLink", Qt::Key_Return, Qt::NoModifier, 1, 0},
        {"onboardingSourceLink", Qt::Key_Enter, Qt::KeypadModifier, 1, 0},
        {"onboardingFinishButton", Qt::Key_Return, Qt::NoModifier, 1, 0},
        {"onboardingFinishButton", Qt::Key_Enter, Qt::KeypadModifier, 1, 0},
        {"onboardingBadgeText", Qt::Key_Return, Qt::NoModifier, 1, 0},
        {"onboardingSourceLink", Qt::Key_Space, Qt::NoModifier, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + QKeySequence(c.key).toString().toStdString());
        posts = 0;
        workspace->opened.clear();
        OnboardingWindowController wc(onboardingServices());
        OnboardingWindow& w = *wc.window();
        wc.showWindow();
        // Qt reports a focus widget only for an active window, and the activation has to be
        // processed before the focus is checked.
        QApplication::setActiveWindow(&w);
        QCoreApplication::processEvents();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "onboardingFinishButton");

        QWidget* target = w.findChild<QWidget*>(c.target);
        ASSERT_NE(target, nullptr);
        target->setFocus();
        const QString text = c.key == Qt::Key_Space ? " " : "\r";
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, text);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, text);
        // A key press that a widget ignores travels up through its parents, which is how Return on
        // a plain label can reach the window. Space needs the release too, since a Qt button
        // clicks when the key comes up.
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(w.isVisible(), c.posts == 0);
        EXPECT_EQ(workspace->opened.size(), c.opened);
        // In the Space case the window is still open and would otherwise stay so into the checks
        // that follow.
        w.closeFromProgram();
    }
}

TEST_F(OnboardingTest, SourceLinkIsNamedAfterWhatItShowsAndDescribedByItsAddress) {
    OnboardingWindowController wc(onboardingServices("https://example.org/corvella/src"));
    QWidget* link = wc.window()->findChild<QWidget*>("onboardingSourceLink");
    ASSERT_NE(link, nullptr);
    // Qt owns and caches the returned interface, so the test doesn't delete it.
    QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(link);
    ASSERT_NE(readOut, nullptr);
    // The name joins the caption and the address as displayed, without its scheme; the description
    // keeps the full address.
    EXPECT_EQ(readOut->text(QAccessible::Name), "Corvella is open source. Read the code at: example.org/corvella/src");
    EXPECT_EQ(readOut->text(QAccessible::Description), "https://example.org/corvella/src");
    EXPECT_EQ(readOut->role(), QAccessible::Button);
}

TEST_F(OnboardingTest, SourceLinkOpensOnlyWebAddresses) {
    for (const auto& [url, opens] : {std::pair<std::string, bool>{"https://example.org/corvella", true},
                                     {"http://example.org", true},
                                     {"file:///etc/passwd", false},
                                     {"javascript:alert(1)", false},
                                     {"https://", false},
                                     {"not an address", false}}) {
        SCOPED_TRACE(url);
        workspace->opened.clear();
        OnboardingWindowController wc(onboardingServices(url));
        wc.window()->findChild<QAbstractButton*>("onboardingSourceLink")->click();
        // Comparing the whole list also catches an address opened twice by one click.
        EXPECT_EQ(workspace->opened, opens ? std::vector<std::string>{url} : std::vector<std::string>{});
    }
    EXPECT_EQ(addressWithoutScheme("https://example.org/a/b"), "example.org/a/b");
}

TEST_F(OnboardingTest, SourceMarkIsADiscWithItsSilhouetteLeftOpen) {
    // 24 points at scale 2 give 48 pixels a side; the probes below use points, with y counted
    // upwards.
    const QImage mark = OnboardingViewController::makeGitHubIcon(24, 2);
    ASSERT_EQ(mark.size(), QSize(48, 48));
    auto alphaAt = [&](double x, double yUp) { return testkit::pixelAtFlipped(mark, {x, yUp}).alpha(); };
    // The centre is (12, 12), so the rim probes lie 10.5 and 10.8 points out, while the corner
    // probe lies about 16.5 out, beyond the 12-point radius.
    EXPECT_EQ(alphaAt(12, 22.5), 255);  // the disc's rim
    EXPECT_EQ(alphaAt(12, 1.2), 255);
    EXPECT_EQ(alphaAt(12, 12), 0);    // the silhouette's middle stays open
    EXPECT_EQ(alphaAt(0.3, 0.3), 0);  // outside the disc
}

TEST_F(OnboardingTest, PillsAreSevenPointsPerCharacterAndTheLegendFitsInEveryLanguage) {
    // The width rule, user-perceived characters counted.
    const QString english[4] = {"● Normal", "● Warm", "● Hot", "● Critical"};
    // A pill is 7 points per character plus 6, the row starts at 12 and gaps are 8. "● Normal" has
    // 8 characters: 62 wide, so the next starts at 12 + 62 + 8 = 82. The widths 62, 48, 41 and 76
    // end the row at 263, 7 points short of the card's edge.
    const PillPlacement p = placePills(english, 270);
    EXPECT_EQ(p.width[0], 62);
    EXPECT_EQ(p.x[1], 82);
    EXPECT_EQ(p.x[3] + p.width[3], 263);
    EXPECT_EQ(perceivedCharacters(QString::fromUtf8("● Cr\u0069\u0301tico")), 9);  // combining accent

    // The gaps narrow only when the row would come closer to the card's edge than that.
    const QString wide[4] = {"● Normale", "● Alta", "● Grave", "● Critica"};
    // Widths 69, 48, 55 and 69 with full gaps would end at 277, so the three gaps shrink to 10/3
    // points each and the row ends at 263 again.
    const PillPlacement q = placePills(wide, 270);
    EXPECT_NEAR(q.x[3] + q.width[3], 263, 1e-9);
    EXPECT_EQ(q.width[0], 69);
    // A text wider than its share widens its pill, never the others.
    const QString cjk[4] = {"● 正常", "● 偏热", "● 高温", "● 危险"};
    // The callback supplies a measured text width. Four characters alone would give 34 points, too
    // narrow for a text of 32.2 plus padding, so the pill grows to 39.
    const PillPlacement r = placePills(cjk, 270, [](const QString& t) { return t.size() == 4 ? 32.2 : 0.0; });
    EXPECT_EQ(r.width[0], 39);
    EXPECT_EQ(r.x[1], 12 + 39 + 8);

    for (const LanguageChoice& language : LocalizationManager::supportedLanguages) {
        if (language.code.empty()) continue;
        SCOPED_TRACE(std::string(language.code));
        h.defaults->set("selectedLanguageCode", std::string(language.code));
        // The choice is stored, then reloaded, and only then is the content built, so that the
        // pills carry this language's texts.
        LocalizationManager::shared().reload();
        OnboardingViewController content(onboardingServices());
        QWidget parent;
        parent.resize(620, 610);
        content.loadView(&parent);
        const QWidget& card = child<QWidget>(*content.view(), "onboardingProcessorCard");
        // Starting at -2 lets the first pill begin at 0, while later ones must leave a gap of at
        // least 2 points.
        double previousEnd = 0 - 2;
        for (int i = 0; i < 4; ++i) {
            const auto& pill = child<QLabel>(card, QString("onboardingPill%1").arg(i).toUtf8().constData());
            const QRectF frame = ui::frameOf(pill);
            EXPECT_GE(frame.x(), previousEnd + 2) << i;
            previousEnd = frame.right();
            // The text itself fits the pill beside its left padding.
            EXPECT_LE(QFontMetricsF(pill.font()).horizontalAdvance(pill.text()) + 3, frame.width() + 0.5)
                << pill.text().toStdString();
        }
        EXPECT_LE(previousEnd, 263 + 1e-9) << "legend ends at " << previousEnd;
    }
}

TEST_F(OnboardingTest, WindowColoursFollowTheDesktopPalette) {
    // The palette belongs to the whole application, so it is kept here and put back after the
    // loop.
    const QPalette saved = QGuiApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette = saved;
        palette.setColor(QPalette::Window, dark ? QColor(40, 40, 42) : QColor(236, 236, 236));
        // Comes before the content is built, so the colours are chosen under this palette. The
        // window colour alone decides between light and dark.
        QApplication::setPalette(palette);
        EXPECT_EQ(ui::windowAppearance(), dark ? ui::Appearance::Dark : ui::Appearance::Light);
        OnboardingViewController content(onboardingServices());
        QWidget parent;
        parent.resize(620, 610);
        content.loadView(&parent);
        const QColor title = child<QLabel>(*content.view(), "onboardingTitle").palette().color(QPalette::WindowText);
        // Label text is white on dark and black on light, both at 85% opacity.
        EXPECT_EQ(title, ui::toQColor(ui::Rgba{dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, 0.85}));
        const auto& pill = child<ui::LayerLabel>(*content.view(), "onboardingPill0");
        EXPECT_EQ(pill.palette().color(QPalette::WindowText),
                  ui::toQColor(ui::namedColor(ui::NamedColor::SystemGreen, ui::windowAppearance())));
    }
    QApplication::setPalette(saved);
    // The strip and the dashboard keep the dark values whatever the desktop uses.
    EXPECT_EQ(ui::namedColor(ui::NamedColor::Label), ui::namedColor(ui::NamedColor::Label, ui::Appearance::Dark));
}
