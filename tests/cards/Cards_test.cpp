/*
 * Checks the dashboard cards by drawing each one in two ways: into a RecordingPainter, which lists
 * the paint operations, and into an image, whose pixels are sampled. Painted positions count y
 * upwards from the card's bottom, while button geometries are Qt rectangles counted downwards from
 * the top. A recording is a snapshot, so each test first changes the card and then records or
 * renders it again. Sampler and KeepAwake feed the cards from real ProcessHelper and
 * CaffeineManager objects that run on fakes, with a virtual clock that moves when a test sets it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "actions/CaffeineManager.h"
#include "cards/CorvCards.h"
#include "doubles/FakeHost.h"
#include "doubles/FakeWorkspace.h"
#include "doubles/ManualDispatch.h"
#include "doubles/MemoryUserDefaults.h"
#include "doubles/RecordingPowerAssertions.h"
#include "doubles/RecordingServices.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Colors.h"
#include "platform/ui/FlippedPainter.h"
#include "sampling/ProcessHelper.h"
#include "support/LocalizationScope.h"
#include "support/ScreenKit.h"

using namespace corvella;
using testkit::colorNear;
using testkit::pixelAtFlipped;
using testkit::renderWidget;
using ui::PaintOp;

namespace {

// The default card width. With margins of 14 on both sides, content runs from 14 to 316 and is 302
// wide.
constexpr double W = 330;

// Calls draw() directly, without a window or the event loop. The painter takes the card's size at
// this moment, so a card that changes its height must be recorded again.
ui::RecordingPainter record(CorvCardView& card) {
    ui::RecordingPainter p(QSizeF(card.width(), card.height()));
    card.draw(p);
    return p;
}

// The text operation drawing `text`; fails the test when there is none.
PaintOp textOp(const ui::RecordingPainter& p, const std::string& text) {
    const PaintOp* op = p.findText(text);
    EXPECT_TRUE(op) << "no text \"" << text << "\"";
    // Gives an empty operation on a miss, so the caller's comparisons fail one by one instead of
    // reading through a null pointer.
    return op ? *op : PaintOp{};
}

// Positions may differ by rounding, up to 1e-9, but font and colour must be equal.
void expectTextAt(const ui::RecordingPainter& p, const std::string& text, QPointF at, ui::FontSpec font,
                  const ui::Rgba& color) {
    const PaintOp op = textOp(p, text);
    EXPECT_NEAR(op.rect.x(), at.x(), 1e-9) << text;
    EXPECT_NEAR(op.rect.y(), at.y(), 1e-9) << text;
    EXPECT_EQ(op.font, font) << text;
    EXPECT_EQ(op.color, color) << text;
}

// Right-aligned: ends at the right margin.
void expectRightAligned(const ui::RecordingPainter& p, const std::string& text, double y) {
    const PaintOp op = textOp(p, text);
    // The right edge is what is fixed, at 330 - 14 = 316. The left edge moves with the measured
    // width of the text, so it is not compared.
    EXPECT_NEAR(op.rect.x() + op.rect.width(), W - 14, 1e-9) << text;
    EXPECT_NEAR(op.rect.y(), y, 1e-9) << text;
}

// Expects the divider to be the last line drawn, along y = 0, the card's bottom edge, from 14 to
// 316.
void expectBottomDivider(const ui::RecordingPainter& p) {
    const auto lines = p.ofKind(PaintOp::Kind::Line);
    // Guards back() on an empty list. An ASSERT in a helper leaves the helper, and the calling
    // test goes on.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().from, QPointF(14, 0));
    EXPECT_EQ(lines.back().to, QPointF(W - 14, 0));
    EXPECT_EQ(lines.back().color, CorvTheme::divider);
    EXPECT_EQ(lines.back().lineWidth, 1);
}

// How many pixels of a y-up area are within tolerance of a colour.
int pixelsNear(const QImage& img, const QRectF& area, const ui::Rgba& color, int tolerance = 30) {
    int n = 0;
    // Samples pixel centres: an area from 14 to 30 is read at 14.5, 15.5 and so on to 29.5, which
    // gives 16 samples a side.
    for (double y = area.top() + 0.5; y < area.bottom(); y += 1)
        for (double x = area.left() + 0.5; x < area.right(); x += 1)
            if (colorNear(pixelAtFlipped(img, QPointF(x, y)), color, tolerance)) ++n;
    return n;
}

const ui::FontSpec kTitleFont{ui::FontFamily::System, 10, ui::FontWeight::Bold};

// Finds a button by its Qt object name, so renaming one breaks tests even when nothing visible
// changes.
CorvCardButton* button(QWidget& card, const char* name) {
    auto* b = card.findChild<CorvCardButton*>(name);
    EXPECT_TRUE(b) << name;
    return b;
}

}  // namespace

TEST(CardHeights, EveryCardHasItsFixedSizeAndTheColumnIs472PointsTall) {
    CorvHeaderCardView header;
    CorvProcessorCardView processor;
    CorvMemoryCardView memory;
    CorvBatteryCardView battery;
    CorvTopAppsCardView apps;
    CorvCaffeineCardView caffeine;
    CorvFooterCardView footer;
    // The height a card has before it knows its applications. The sum below has to be taken after
    // update(), because a card listing two applications is 90 high.
    EXPECT_EQ(apps.height(), 96) << "before the first update";
    std::vector<TopAppInfo> two(2);
    apps.update(two);
    int total = 0;
    for (QWidget* card :
         std::initializer_list<QWidget*>{&header, &processor, &memory, &battery, &apps, &caffeine, &footer}) {
        EXPECT_EQ(card->width(), 330);
        total += card->height();
    }
    EXPECT_EQ(total, 472);
    // A width given to the constructor replaces the default of 330.
    EXPECT_EQ(CorvHeaderCardView(250).width(), 250);
}

TEST(HeaderFooterCards, DrawTheirFixedPicture) {
    CorvHeaderCardView header;
    const auto h = record(header);
    expectTextAt(h, "Corvella", QPointF(36, 13), {ui::FontFamily::System, 14, ui::FontWeight::Bold},
                 CorvTheme::textWhite);
    expectRightAligned(h, "v1.0", 14);
    ASSERT_EQ(h.ofKind(PaintOp::Kind::Image).size(), 1u);
    EXPECT_EQ(h.ofKind(PaintOp::Kind::Image)[0].rect, QRectF(14, 14, 16, 16));
    // An image operation carries the symbol's name in its text field.
    EXPECT_EQ(h.ofKind(PaintOp::Kind::Image)[0].text, "waveform.path.ecg");
    expectBottomDivider(h);
    const QImage img = renderWidget(header);
    // The recording shows which symbol is drawn and where. That it is tinted emerald is looked for
    // in the pixels, and four near that colour are enough.
    EXPECT_GT(pixelsNear(img, QRectF(14, 14, 16, 16), CorvTheme::emerald, 40), 3) << "the emerald mark";
    // A point beside the texts must stay fully transparent, so whatever lies behind the card shows
    // through.
    EXPECT_EQ(pixelAtFlipped(img, QPointF(200, 30)).alpha(), 0) << "no background of its own";

    CorvFooterCardView footer;
    const auto f = record(footer);
    expectTextAt(f, "Your computer, in balance.", QPointF(26, 10), {ui::FontFamily::System, 10, ui::FontWeight::Medium},
                 CorvTheme::textMuted);
    EXPECT_TRUE(f.ofKind(PaintOp::Kind::Line).empty()) << "the footer has no divider";
    EXPECT_TRUE(colorNear(pixelAtFlipped(renderWidget(footer), QPointF(17, 16)), CorvTheme::emerald));
    // The three buttons are 22 wide with gaps of 4: history 246 to 268, settings 272 to 294, quit
    // 298 to 320.
    EXPECT_EQ(button(footer, "settingsButton")->geometry(), QRect(272, 7, 22, 22));
    EXPECT_EQ(button(footer, "quitButton")->geometry(), QRect(298, 7, 22, 22));
    // The history's chart symbol stands left of the gear, clear of the tagline's end.
    EXPECT_EQ(button(footer, "historyButton")->geometry(), QRect(246, 7, 22, 22));
    // The tagline starts at 26 and must end before 240, which leaves at least 6 points before the
    // history button at 246. Its width is measured because it depends on the font in use.
    EXPECT_LT(
        26 + ui::measureTextLine("Your computer, in balance.", {ui::FontFamily::System, 10, ui::FontWeight::Medium})
                 .width(),
        240);
    const QImage picture = renderWidget(footer);
    // The chart symbol: thin strokes in the gear's colour, partly covered pixels at their edges.
    int symbolPixels = 0;
    // Walks the history button's rectangle in the image's own coordinates, y downwards, so its
    // geometry is used without flipping.
    for (int y = 7; y < 29; ++y) {
        for (int x = 246; x < 268; ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The gear's colour is taken as (148, 163, 184), within 12 a channel. Faint edge
            // pixels are skipped, since at a low alpha the colour read back is imprecise.
            if (c.alpha() > 80 && std::abs(c.red() - 148) < 12 && std::abs(c.green() - 163) < 12 &&
                std::abs(c.blue() - 184) < 12) {
                ++symbolPixels;
            }
        }
    }
    EXPECT_GT(symbolPixels, 12) << "the chart symbol";
}

TEST(HeaderFooterCards, EachFooterGlyphCallsItsOneCallbackOnce) {
    CorvFooterCardView footer;
    // A click before a handler is set must be harmless. Handlers are assigned after the card is
    // built, so the card has to look them up at the click.
    testkit::click(button(footer, "settingsButton"));  // no callbacks yet: nothing
    int settings = 0, quits = 0;
    footer.onSettings = [&] { ++settings; };
    footer.onQuit = [&] { ++quits; };
    testkit::click(button(footer, "settingsButton"));
    // Comparing both counts at once also shows a button wired to the wrong handler.
    EXPECT_EQ(std::make_pair(settings, quits), std::make_pair(1, 0));
    testkit::click(button(footer, "quitButton"));
    EXPECT_EQ(std::make_pair(settings, quits), std::make_pair(1, 1));
    testkit::click(button(footer, "historyButton"));  // no callback yet: nothing
    int histories = 0;
    footer.onHistory = [&] { ++histories; };
    testkit::click(button(footer, "historyButton"));
    EXPECT_EQ(std::make_tuple(settings, quits, histories), std::make_tuple(1, 1, 1));
}

TEST(ProcessorCard, DotAndGaugeTakeTheStateColourAndLightTheStatesSegments) {
    struct Case {
        int state;
        ui::Rgba color;
        const char* word;
        int lit;
        const char* advice;
    };
    // States 0 to 3 have their own look, and -1 means that no sensor can be read. Other numbers,
    // such as 7 and -2, fall back to an emerald "Normal" with 4 segments, which the 5 segments and
    // different advice of state 0 keep apart from a real reading.
    const Case cases[] = {
        {0, CorvTheme::emerald, "Normal", 5, "No thermal throttling. All systems good."},
        {1, CorvTheme::amber, "Warm", 9, "Moderate thermal load. Fans ramping up."},
        {2, ui::namedColor(ui::NamedColor::SystemOrange), "Hot", 13, "High temperature. Thermal throttling active."},
        {3, CorvTheme::critRed, "Critical", 16, "Critical throttle! Close heavy applications."},
        // No readable sensor: nothing is claimed, the dot is grey and no segment is lit.
        {-1, CorvTheme::textMuted, "Unknown", 0, "No thermal sensor found."},
        {7, CorvTheme::emerald, "Normal", 4, "Thermal monitor active."},
        {-2, CorvTheme::emerald, "Normal", 4, "Thermal monitor active."},
    };
    // Pins the language for the whole test, because the word for a missing sensor is translated.
    const testkit::LocalizationScope english(std::make_shared<fakes::MemoryUserDefaults>());
    CorvProcessorCardView card;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        card.thermalState = c.state;
        const QImage img = renderWidget(card);
        // The middle of the dot: x = 330 - 22 + 3.5 = 311.5.
        EXPECT_TRUE(colorNear(pixelAtFlipped(img, QPointF(W - 22 + 3.5, 60.5)), c.color, 6)) << "status dot";
        for (int i = 0; i < 16; ++i) {
            // Segments start at 330 - 110 = 220, one every 6 points, each 3.5 wide and 13 high
            // from y = 32. The middle of segment i is therefore 1.75 further right, at y = 38.5:
            // for i = 2 that is x = 233.75.
            const QPointF middle(W - 110 + 6 * i + 1.75, 38.5);
            EXPECT_TRUE(colorNear(pixelAtFlipped(img, middle), i < c.lit ? c.color : CorvTheme::unlitBar, 40))
                << "segment " << i;
        }
        const auto rec = record(card);
        expectTextAt(rec, "PROCESSOR", QPointF(14, 54), kTitleFont, CorvTheme::textSecondary);
        expectTextAt(rec, c.word, QPointF(14, 28), {ui::FontFamily::System, 18, ui::FontWeight::Bold},
                     CorvTheme::textWhite);
        expectTextAt(rec, c.advice, QPointF(14, 10), {ui::FontFamily::System, 10, ui::FontWeight::Regular},
                     CorvTheme::textMuted);
        const auto segments = rec.ofKind(PaintOp::Kind::FillRoundedRect);
        // All 16 segments are drawn in every state, and state changes their colour, not their
        // number.
        ASSERT_EQ(segments.size(), 16u);
        // The last one starts at 220 + 15 * 6 = 310 and ends at 313.5, inside the right margin.
        EXPECT_EQ(segments[15].rect, QRectF(W - 110 + 90, 32, 3.5, 13));
        EXPECT_EQ(segments[15].radius, 1.5);
        expectBottomDivider(rec);
        EXPECT_EQ(card.spokenText(), std::string(c.word) + ", " + c.advice) << "a screen reader hears what is shown";
    }
}

TEST(ProcessorCard, WithoutASensorTheWordIsTheStripsInTheInterfaceLanguage) {
    auto defaults = std::make_shared<fakes::MemoryUserDefaults>();
    CorvProcessorCardView card;
    card.thermalState = platform::kThermalUnknown;
    for (const auto& [code, word] : {std::pair{"de", "Unbekannt"}, {"ja", "不明"}, {"en", "Unknown"}}) {
        SCOPED_TRACE(code);
        // The language has to be stored before the scope is made, and the scope lasts for one
        // round, so each round starts with its own language.
        defaults->set("selectedLanguageCode", std::string(code));
        const testkit::LocalizationScope language(defaults);
        const auto rec = record(card);
        expectTextAt(rec, word, QPointF(14, 28), {ui::FontFamily::System, 18, ui::FontWeight::Bold},
                     CorvTheme::textWhite);
        EXPECT_TRUE(rec.findText("No thermal sensor found.")) << "the advice is the card's own English text";
        EXPECT_FALSE(rec.findText("Normal"));
        // The word keeps clear of the gauge, which starts at W - 110.
        EXPECT_LT(textOp(rec, word).rect.right(), W - 110 - 8);
    }
}

TEST(MemoryCard, TextsAndTheBarFollowTheReadings) {
    CorvMemoryCardView card;
    struct Case {
        double percent;
        const char* label;
        double fill;
    };
    // The bar's width is percent / 100 * 302, held between 4 and 302: 63.4 gives 191.468, 0 and -5
    // give 4, and 150 gives 302. The label is rounded but not limited, so 99.6 reads "100% used"
    // over a bar that is not quite full, and 150 and -5 appear as they are.
    const Case cases[] = {{0, "0% used", 4},       {63.4, "63% used", 0.634 * 302}, {99.6, "100% used", 0.996 * 302},
                          {100, "100% used", 302}, {150, "150% used", 302},         {-5, "-5% used", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        // The byte counts stay the same while the percentage varies, so the bar must follow the
        // percentage passed and not a quotient of the two.
        card.updateState(12'166'971'392ULL, 17'179'869'184ULL, c.percent, false, std::nullopt);
        const auto rec = record(card);
        expectTextAt(rec, "MEMORY", QPointF(14, 77), kTitleFont, CorvTheme::textSecondary);
        expectRightAligned(rec, c.label, 77);
        const auto bars = rec.ofKind(PaintOp::Kind::FillRoundedRect);
        // The first rectangle is the track over the full width, and the second is the fill drawn
        // on top of it.
        ASSERT_EQ(bars.size(), 2u);
        EXPECT_EQ(bars[0].rect, QRectF(14, 43, 302, 4));
        EXPECT_EQ(bars[0].color, CorvTheme::unlitBar);
        EXPECT_NEAR(bars[1].rect.width(), c.fill, 1e-9);
        EXPECT_EQ(bars[1].color, CorvTheme::macBlue);

        // On screen: blue up to the fill's end, the track after it.
        const QImage img = renderWidget(card);
        // Sampled 1.5 points before the fill's end, which for the smallest fill of 4 is x = 16.5.
        EXPECT_TRUE(colorNear(pixelAtFlipped(img, QPointF(14 + c.fill - 1.5, 45.5)), CorvTheme::macBlue, 12));
        // With a nearly full bar the point after the fill lies outside the track: for 99.6 percent
        // it is 14 + 300.792 + 1.5 = 316.292, past the track's end at 316.
        if (c.fill < 300) {
            EXPECT_TRUE(colorNear(pixelAtFlipped(img, QPointF(14 + c.fill + 1.5, 45.5)), CorvTheme::unlitBar, 12));
        }
    }
    const auto rec = record(card);
    // Gigabytes are counted in powers of 1024: 12,166,971,392 / 1,073,741,824 is about 11.33,
    // shown with one decimal, and the total is exactly 16.
    expectTextAt(rec, "11.3 GB", QPointF(14, 53), {ui::FontFamily::System, 16, ui::FontWeight::Bold},
                 CorvTheme::textWhite);
    const PaintOp used = textOp(rec, "11.3 GB");
    // Placed after the measured amount: the margin of 14, the amount's width and a gap of 4.
    expectTextAt(rec, "of 16 GB", QPointF(used.rect.width() + 18, 54),
                 {ui::FontFamily::System, 11, ui::FontWeight::Regular}, CorvTheme::textMuted);
    // A total of zero must still be drawn as a number.
    card.updateState(0, 0, 0, false, std::nullopt);
    EXPECT_TRUE(record(card).findText("of 0 GB"));
}

TEST(MemoryCard, TheButtonShowsTheCleanUpStateAndReportsPresses) {
    CorvMemoryCardView card;
    CorvCardButton* clean = button(card, "cleanButton");
    EXPECT_EQ(clean->geometry(), QRect(14, 63, 302, 26));
    EXPECT_EQ(clean->title(), "✨ 1-Click Clean RAM");
    testkit::click(clean);  // no callback yet: nothing happens
    int presses = 0;
    card.onCleanClick = [&] { ++presses; };

    // While the cleaning flag is set, it decides the title and disables the button, whatever
    // report comes with it.
    card.updateState(1, 2, 50, true, std::string("✓ 512 MB liberados"));
    EXPECT_EQ(clean->title(), "✨ Otimizando Memória...") << "the report is ignored while cleaning";
    EXPECT_FALSE(clean->isEnabled());
    testkit::click(clean);
    // The click reached a disabled button, so the handler now in place must not run.
    EXPECT_EQ(presses, 0);

    // With cleaning over, the same report becomes the title and the button works again.
    card.updateState(1, 2, 50, false, std::string("✓ 512 MB liberados"));
    EXPECT_EQ(clean->title(), "✓ 512 MB liberados");
    EXPECT_TRUE(clean->isEnabled());
    testkit::click(clean);
    EXPECT_EQ(presses, 1);
    card.updateState(1, 2, 50, false, std::string());
    EXPECT_EQ(clean->title(), "") << "a present, empty report is the title";
    // Without a report the default title returns. It is the optional being empty that decides, not
    // the length of its string.
    card.updateState(1, 2, 50, false, std::nullopt);
    EXPECT_EQ(clean->title(), "✨ 1-Click Clean RAM");

    // The styled layer: the emerald wash inside, the stronger emerald border at its edge.
    const QImage img = renderWidget(card);
    EXPECT_TRUE(colorNear(pixelAtFlipped(img, QPointF(20.5, 12.5)), CorvTheme::emeraldBg, 4));
    // Sampled in the button's lowest row of pixels. The border colour is translucent and lies over
    // the wash, so the expected colour is blended over emeraldBg.
    EXPECT_TRUE(colorNear(pixelAtFlipped(img, QPointF(100.5, 9.5)), CorvTheme::emeraldBorder, 4,
                          ui::toQColor(CorvTheme::emeraldBg)));
}

TEST(BatteryCard, ColoursFollowTheChargeAndCharging) {
    struct Case {
        int percent;
        bool charging;
        ui::Rgba percentColor;
        const char* symbol;
        ui::Rgba symbolColor;
    };
    // The limit is 15: at 15 percent the figure is still emerald, at 14 it is red. Charging
    // overrides this, so 5 percent on power is emerald. The symbol is white in the ordinary state,
    // unlike the percentage beside it.
    const Case cases[] = {
        {15, false, CorvTheme::emerald, "battery.100", CorvTheme::textWhite},
        {14, false, CorvTheme::critRed, "battery.100", CorvTheme::critRed},
        {5, true, CorvTheme::emerald, "battery.100.bolt", CorvTheme::emerald},
    };
    CorvBatteryCardView card;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        // The 90 minutes make the main text a duration. With no time known it would be the
        // percentage as well, and the lookup below might find that one.
        card.update(c.percent, 90, c.charging, false);
        const auto rec = record(card);
        const std::string pct = std::to_string(c.percent) + "%";
        const PaintOp right = textOp(rec, pct);
        EXPECT_EQ(right.color, c.percentColor);
        EXPECT_NEAR(right.rect.right(), W - 14, 1e-9);
        const auto images = rec.ofKind(PaintOp::Kind::Image);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].text, c.symbol);
        // The symbol is 18 wide and starts 22 left of the percentage, so it keeps a gap of 4 and
        // moves as the figure gets wider.
        EXPECT_EQ(images[0].rect, QRectF(right.rect.x() - 22, 24, 18, 16));
        const QImage img = renderWidget(card);
        EXPECT_GT(pixelsNear(img, images[0].rect, c.symbolColor, 30), 20) << "symbol colour";
    }
}

TEST(BatteryCard, MainTextAndCaptionByState) {
    struct Case {
        int percent, time;
        bool charging, full;
        const char* main;
        const char* caption;
    };
    // Full wins over the rest, whether by the flag (at 96) or by 100 percent without it. A time of
    // 0 or -1 means unknown and shows the percentage instead. Otherwise minutes are split: 125 is
    // "2h 5m", 59 is "59m" without hours, and 60 is "1h 0m". The caption depends on charging alone
    // once the battery is not full.
    const Case cases[] = {
        {96, 30, false, true, "Full Charge", "100% ready"},  {100, 300, false, false, "Full Charge", "100% ready"},
        {57, 0, true, false, "57%", "until full charge"},    {57, -1, true, false, "57%", "until full charge"},
        {57, 125, false, false, "2h 5m", "remaining"},       {57, 59, false, false, "59m", "remaining"},
        {57, 60, true, false, "1h 0m", "until full charge"},
    };
    CorvBatteryCardView card;
    {
        // A card that was never updated draws its initial values: title, main text, caption and
        // percentage, in that order. Zero percent is below 15, hence the red.
        const auto fresh = record(card);
        EXPECT_EQ(textOp(fresh, "remaining").color, CorvTheme::textMuted);
        ASSERT_EQ(fresh.ofKind(PaintOp::Kind::Text).size(), 4u);
        EXPECT_EQ(fresh.ofKind(PaintOp::Kind::Text)[1].text, "0%") << "initial main text";
        EXPECT_EQ(fresh.ofKind(PaintOp::Kind::Text)[3].color, CorvTheme::critRed) << "initial percentage";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        card.update(c.percent, c.time, c.charging, c.full);
        const auto rec = record(card);
        expectTextAt(rec, "BATTERY", QPointF(14, 41), kTitleFont, CorvTheme::textSecondary);
        // When the main text is the percentage, "57%" is drawn twice. The lookup has to give the
        // left one, which is drawn before the one at the right margin.
        expectTextAt(rec, c.main, QPointF(14, 19), {ui::FontFamily::System, 16, ui::FontWeight::Bold},
                     CorvTheme::textWhite);
        const PaintOp main = textOp(rec, c.main);
        expectTextAt(rec, c.caption, QPointF(main.rect.width() + 18, 20),
                     {ui::FontFamily::System, 11, ui::FontWeight::Regular}, CorvTheme::textMuted);
        expectBottomDivider(rec);
    }
}

namespace {

// Processor time in the fake host is counted in nanoseconds, while the virtual clock counts
// seconds.
constexpr std::uint64_t kSecond = 1'000'000'000;

// A sampler over a fake workspace whose second sample gives each application the share asked.
struct Sampler {
    // The fakes are kept as members so that a test can change the clock, the tasks or the running
    // applications after construction and sample again.
    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>(5000);
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<fakes::FakeWorkspace> workspace = std::make_shared<fakes::FakeWorkspace>();
    std::unique_ptr<ProcessHelper> helper;

    // Applications get the pids 100, 101 and so on in the order given, and tests rely on these
    // numbers.
    explicit Sampler(const std::vector<std::pair<std::string, double>>& apps) {
        platform::Services s;
        s.clock = clock;
        s.host = host;
        s.workspace = workspace;
        helper = std::make_unique<ProcessHelper>(s);
        int pid = 100;
        for (const auto& a : apps) {
            workspace->add(pid, a.first);
            host->tasks[pid] = 0;
            ++pid;
        }
        // The first sample sets the baseline with zero processor time. A share comes from the
        // growth between two samples, so one sample alone could not give the shares asked for.
        helper->sample();
        clock->set(clock->now() + 10);
        pid = 100;
        // Must walk the list in the same order and from the same pid as the loop above. Over the
        // 10 seconds that passed, a share of 50 means 50 / 100 * 10 = 5 seconds, or 5,000,000,000
        // ns.
        for (const auto& a : apps) host->tasks[pid++] = static_cast<std::uint64_t>(a.second / 100 * 10 * kSecond);
        helper->sample();
    }
};

}  // namespace

TEST(TopAppsCard, ButtonsAndHeightFollowTheNumberOfApplicationsPassed) {
    Sampler s({{"Editor", 50}, {"Browser", 20}, {"Mail", 10}});
    CorvTopAppsCardView card;
    // Three applications are passed, but the card lists two, so its height and buttons must stop
    // at the second.
    card.update(s.helper->getTopApps(3));
    EXPECT_EQ(card.height(), 90) << "three passed, two listed";
    auto buttons = card.findChildren<CorvCardButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // Row 0 has its button 18 from the top (90 - 52 - 20) and row 1 at 45, a step of 27. Both end
    // at the right margin of 316.
    EXPECT_EQ(button(card, "quitAppButton0")->geometry(), QRect(266, 90 - 52 - 20, 50, 20));
    EXPECT_EQ(button(card, "quitAppButton1")->geometry(), QRect(266, 90 - 25 - 20, 50, 20));
    EXPECT_EQ(button(card, "quitAppButton1")->tag(), 1);
    EXPECT_EQ(button(card, "quitAppButton1")->title(), "✕ Quit");

    card.update(s.helper->getTopApps(1));
    // Replaced buttons are deleted through posted events. Without this call they would still be
    // children of the card and be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(card.height(), 64);
    ASSERT_EQ(card.findChildren<CorvCardButton*>().size(), 1);
    EXPECT_EQ(button(card, "quitAppButton0")->geometry(), QRect(266, 64 - 26 - 20, 50, 20));
    // An empty list leaves no buttons, but the card stays as high as with one row.
    card.update({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(card.height(), 64);
    EXPECT_TRUE(card.findChildren<CorvCardButton*>().isEmpty());
}

TEST(TopAppsCard, RowsAndButtonsComeFromTheOneListGivenAndADrawNeverSamples) {
    // A share above 100 is possible, as an application can keep more than one core busy. The odd
    // decimals test the rounding to one place.
    Sampler s({{"Editor", 105.27}, {"Mail", 12.34}});
    CorvTopAppsCardView card;
    card.update(s.helper->getTopApps(2));

    // The sampler moves on: Editor quits, a newcomer arrives. The card keeps drawing the list
    // its buttons belong to until it is given another one, and drawing takes no sample.
    s.workspace->apps.erase(s.workspace->apps.begin());
    s.workspace->add(300, "Newcomer");
    s.host->tasks[300] = 0;
    s.clock->set(s.clock->now() + 3);
    s.helper->sample();
    // Read after the sample above, so any further listing could come from the drawing alone.
    const int listings = s.workspace->listings;
    const auto rec = record(card);
    EXPECT_EQ(s.workspace->listings, listings);
    expectTextAt(rec, "TOP ACTIVE APPS", QPointF(14, 70), kTitleFont, CorvTheme::textSecondary);
    // U+2068 and U+2069 isolate the name's direction, so a right-to-left name cannot reorder the
    // text around it.
    expectTextAt(rec, "\u2068Editor\u2069", QPointF(38, 56), {ui::FontFamily::System, 11, ui::FontWeight::Semibold},
                 CorvTheme::textWhite);
    expectTextAt(rec, "105.3%", QPointF(210, 57), {ui::FontFamily::Monospaced, 10, ui::FontWeight::Medium},
                 CorvTheme::amber);
    expectTextAt(rec, "\u2068Mail\u2069", QPointF(38, 29), {ui::FontFamily::System, 11, ui::FontWeight::Semibold},
                 CorvTheme::textWhite);
    expectTextAt(rec, "12.3%", QPointF(210, 30), {ui::FontFamily::Monospaced, 10, ui::FontWeight::Medium},
                 CorvTheme::amber);
    EXPECT_EQ(rec.ofKind(PaintOp::Kind::Text).size(), 5u) << "the title and two rows, nothing else";
    EXPECT_TRUE(rec.ofKind(PaintOp::Kind::Image).empty()) << "no icons: nothing in their place";
    expectBottomDivider(rec);
    EXPECT_EQ(card.findChildren<CorvCardButton*>().size(), 2);

    // Handing over a new list is what brings the card up to date: the newcomer appears and the
    // application that quit is gone.
    card.update(s.helper->getTopApps(2));
    const auto next = record(card);
    EXPECT_TRUE(next.findText("\u2068Newcomer\u2069"));
    EXPECT_FALSE(next.findText("\u2068Editor\u2069"));
}

TEST(TopAppsCard, AwkwardNamesStayOnOneIsolatedLineThatEndsBeforeTheShare) {
    struct Case {
        const char* what;
        std::string name;
        std::string shown;  // between the isolate marks; empty: only checked to be shortened
    };
    // Tabs, line breaks and line separators act as a space, a run of them as one, and none is left
    // at the end. Other control characters are removed, which leaves the printable "[0m" of an
    // escape sequence in place. Marks that steer text direction are dropped as well. When nothing
    // remains, the name becomes "App". The two long names have no expected text, because where
    // they are cut depends on the font.
    const Case cases[] = {
        {"fits", "Mail", "Mail"},
        {"30 characters", "GNU Image Manipulation Program", ""},
        {"right to left, short", "محرر النصوص", "محرر النصوص"},
        {"right to left, long", "עורך טקסט מתקדם לכתיבה ארוכה במיוחד", ""},
        {"tabs and line breaks", "Text\tEditor\r\nNightly\n", "Text Editor Nightly"},
        {"C0, DEL and C1 controls", "Bad\x01\x1b[0m\x7fName\u009b", "Bad[0mName"},
        {"next line and separators", "One\u0085Two\u2028Three\u2029", "One Two Three"},
        {"bidi overrides and a stray isolate end", "\u202eevil\u2069 \u2066name\u202c", "evil name"},
        {"empty", "", "App"},
        {"only controls", "\t\n\x07", "App"},
    };
    const ui::FontSpec nameFont{ui::FontFamily::System, 11, ui::FontWeight::Semibold};
    // A name has width - 166 points of room: 164 at the default width and 94 at 260, where more
    // names have to be shortened.
    for (const double width : {330.0, 260.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at width " + std::to_string(width));
            CorvTopAppsCardView card(width);
            TopAppInfo app;
            app.name = c.name;
            app.cpuPercent = 100;
            card.update({app});
            const auto rec = record(card);
            const auto texts = rec.ofKind(PaintOp::Kind::Text);
            // The title, the name and the share, in drawing order.
            ASSERT_EQ(texts.size(), 3u);
            const PaintOp& name = texts[1];
            EXPECT_EQ(name.font, nameFont);
            EXPECT_EQ(name.rect.x(), 38);
            // The name ends at least 8 points before the share, which starts at width - 120.
            EXPECT_LE(name.rect.right(), width - 128) << name.text;
            EXPECT_EQ(texts[2].rect.x(), width - 120) << "the share keeps its place";

            const QString drawn = QString::fromStdString(name.text);
            // Both isolate marks must be there before they are stripped off. Each is one UTF-16
            // unit in a QString, so positions can be counted from the ends.
            ASSERT_GE(drawn.size(), 2);
            EXPECT_EQ(drawn.front(), QChar(0x2068));
            EXPECT_EQ(drawn.back(), QChar(0x2069));
            const QString inner = drawn.mid(1, drawn.size() - 2);
            // The text between the marks is searched for leftovers, because an inner isolate end
            // would close the isolation early.
            for (const QChar ch : inner) {
                EXPECT_NE(ch.category(), QChar::Other_Control) << "U+" << std::hex << static_cast<int>(ch.unicode());
                EXPECT_FALSE(ch.unicode() >= 0x2066 && ch.unicode() <= 0x2069) << "a nested isolate mark";
                EXPECT_FALSE(ch.unicode() >= 0x202A && ch.unicode() <= 0x202E) << "an embedding or override";
            }
            // Whether a name fits is measured with the same font the card draws with, so the
            // expectation holds on machines with different fonts. The marks are part of the
            // measured text.
            if (!c.shown.empty() &&
                ui::measureTextLine("\u2068" + c.shown + "\u2069", nameFont).width() <= width - 166) {
                EXPECT_EQ(inner.toStdString(), c.shown);
            } else {
                EXPECT_TRUE(inner.endsWith(QChar(0x2026))) << "shortened with an ellipsis: " << name.text;
                // More than the ellipsis itself: at least one character of the name has to
                // survive.
                EXPECT_GT(inner.size(), 1) << "something of the name is left";
            }
        }
    }
}

// Two copies of one program (two terminals) are told apart by their pids, in the picture and to a
// screen reader; a long shared name gives up its own tail before the pid.
TEST(TopAppsCard, RowsOfTheSameNameShowTheirPids) {
    struct Case {
        const char* what;
        std::string first, second;
        std::string drawnFirst, drawnSecond;  // between the isolate marks and after them; empty: only the pid checked
    };
    // Names are compared after cleaning, so "XTerm" and "XTerm" with a line break count as the
    // same and both get a pid. The pid follows the closing isolate mark and is thus no part of the
    // isolated name.
    const Case cases[] = {
        {"same name", "XTerm", "XTerm", "\u2068XTerm\u2069 (4120)", "\u2068XTerm\u2069 (4188)"},
        {"same once made one line", "XTerm", "XTerm\n", "\u2068XTerm\u2069 (4120)", "\u2068XTerm\u2069 (4188)"},
        {"other names", "XTerm", "UXTerm", "\u2068XTerm\u2069", "\u2068UXTerm\u2069"},
        {"same long name", "GNU Image Manipulation Program Nightly", "GNU Image Manipulation Program Nightly", "", ""},
    };
    const testkit::LocalizationScope english(std::make_shared<fakes::MemoryUserDefaults>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CorvTopAppsCardView card(330);
        std::vector<TopAppInfo> apps(2);
        apps[0].name = c.first;
        apps[0].pid = 4120;
        apps[0].cpuPercent = 100;
        apps[1].name = c.second;
        apps[1].pid = 4188;
        card.update(apps);
        const auto texts = record(card).ofKind(PaintOp::Kind::Text);
        ASSERT_EQ(texts.size(), 5u);
        // After the title each row adds a name and a share, so the names are at 1 and 3.
        const PaintOp& first = texts[1];
        const PaintOp& second = texts[3];
        if (!c.drawnFirst.empty()) {
            EXPECT_EQ(first.text, c.drawnFirst);
            EXPECT_EQ(second.text, c.drawnSecond);
        } else {
            // The ellipsis stands inside the isolate and the complete pid after it, so shortening
            // must reserve room for the pid first.
            EXPECT_TRUE(QString::fromStdString(first.text).endsWith(QString::fromUtf8("\u2026\u2069 (4120)")))
                << first.text;
            EXPECT_LE(first.rect.right(), 330 - 128) << "the name and its pid stay clear of the share";
        }
        // True for the rows that must show a pid: the long names, which have no expected text, and
        // those whose expected text contains one.
        const bool same = c.drawnFirst.empty() || c.drawnFirst.find("(4120)") != std::string::npos;
        // Compares two truth values, so a pid that is spoken but not drawn fails just like one
        // that is missing. The 0.0% belongs to the second application, whose share is not set
        // here.
        EXPECT_EQ(card.spokenText().find("(4188), 0.0% of the processor") != std::string::npos, same)
            << card.spokenText();
    }
}

TEST(TopAppsCard, AQuitButtonActsOnTheApplicationItsRowShows) {
    // Editor gets pid 100 and Browser 101. The larger share comes first, so Editor is in row 0.
    Sampler s({{"Editor", 50}, {"Browser", 20}});
    CorvTopAppsCardView card;
    card.update(s.helper->getTopApps(2));
    std::vector<int> asked;
    card.onQuitApp = [&](const std::shared_ptr<platform::RunningApplication>& app) {
        // A missing application is noted as -1, so it shows up in the comparison instead of
        // crashing the handler.
        asked.push_back(app ? app->processIdentifier() : -1);
    };
    testkit::click(button(card, "quitAppButton1"));
    testkit::click(button(card, "quitAppButton0"));
    // Row 1 was clicked first, hence 101 before 100. Each button passes on the application of its
    // own row.
    EXPECT_EQ(asked, (std::vector<int>{101, 100}));

    // A refresh arriving while a button is held down keeps that button and its row, so the click
    // completes on what was pressed, even when the new list has other applications.
    CorvCardButton* held = button(card, "quitAppButton0");
    const QPointF at(10, 10);
    // Press and release are sent apart, so that an update can arrive between them, which a
    // complete click would not allow.
    QMouseEvent press(QEvent::MouseButtonPress, at, held->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(held, &press);
    std::vector<TopAppInfo> swapped = s.helper->getTopApps(2);
    std::swap(swapped[0], swapped[1]);
    card.update(swapped);
    // Carries out pending deletions, so the next check proves that the held button was not marked
    // for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(button(card, "quitAppButton0"), held);
    // Row 0 is drawn at y = 56 and row 1 at 29, so a y above 50 means the first row.
    EXPECT_GT(textOp(record(card), "\u2068Editor\u2069").rect.y(), 50) << "Editor still drawn in row 0";
    QMouseEvent release(QEvent::MouseButtonRelease, at, held->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(held, &release);
    // The click goes to Editor, pid 100, although the waiting list has Browser in that row.
    EXPECT_EQ(asked, (std::vector<int>{101, 100, 100}));
    // The waiting list is applied from the event loop and not during the release, so the click
    // finishes before its button is replaced.
    QCoreApplication::processEvents();  // the list that came during the press takes over
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(button(card, "quitAppButton0"), held) << "made afresh once released";
    EXPECT_GT(textOp(record(card), "\u2068Browser\u2069").rect.y(), 50) << "Browser now in row 0";

    // A press that the closing dashboard cuts short holds nothing: the waiting list takes over.
    card.show();
    QCoreApplication::sendEvent(button(card, "quitAppButton0"), &press);
    // This list has Editor first again, while the pressed button keeps Browser in row 0.
    card.update(s.helper->getTopApps(2));
    EXPECT_GT(textOp(record(card), "\u2068Browser\u2069").rect.y(), 50) << "held";
    // Hiding ends the press, and the waiting list takes over without another turn of the event
    // loop. The card had to be shown before, as a hidden widget gets no hide event.
    card.hide();
    EXPECT_GT(textOp(record(card), "\u2068Editor\u2069").rect.y(), 50) << "let go when hidden";
    EXPECT_FALSE(button(card, "quitAppButton0")->isDown());
}

namespace {

// A CaffeineManager on fakes: the clock moves when a test sets it, and the power assertions can be
// told to refuse. Clock comes first because the dispatcher is built from it.
struct KeepAwake {
    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>(1'000'000);
    std::shared_ptr<fakes::ManualDispatch> dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    std::unique_ptr<CaffeineManager> manager;
    KeepAwake() {
        platform::Services s;
        s.clock = clock;
        s.dispatch = dispatch;
        s.notifications = std::make_shared<platform::NotificationCenter>();
        s.userNotifications = std::make_shared<fakes::RecordingUserNotificationCenter>();
        s.powerAssertions = assertions;
        manager = std::make_unique<CaffeineManager>(s);
    }
    // Declared after the constructor but still initialised before its body runs, so the manager
    // receives a valid object.
    std::shared_ptr<fakes::RecordingPowerAssertions> assertions = std::make_shared<fakes::RecordingPowerAssertions>();
};

}  // namespace

TEST(CaffeineCard, SelectedTimerFollowsTheMinutesLeft) {
    KeepAwake k;
    CorvCaffeineCardView card;
    // The card gets a plain pointer. The manager's owner is declared before the card and is
    // therefore destroyed after it.
    card.setManager(k.manager.get());
    const double start = k.clock->now();
    struct Case {
        bool active;
        double secondsLeft;
        int selected;  // minutes of the selected button, 0 for none
    };
    // Whole minutes count: 60 minutes and 59 seconds still select the 60 button, while 61 minutes
    // already select 120. With 29 minutes and 10 seconds, or 30 seconds, no button is selected
    // although the timer runs.
    const Case cases[] = {{true, 119 * 60 + 30, 120},
                          {true, 60 * 60 + 59, 60},
                          {true, 61 * 60, 120},
                          {true, 29 * 60 + 10, 0},
                          {true, 30, 0},
                          {false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsLeft);
        if (c.active) {
            // Started once, at the clock's first value, so the end stays at start + 7200 seconds.
            // Starting again in a later round would move it.
            if (!k.manager->isActive()) k.manager->activate(120);
            // Sets the time from the remainder wanted: for 119 minutes and 30 seconds the clock
            // stands 30 seconds after the start.
            k.clock->set(start + 120 * 60 - c.secondsLeft);
        } else {
            k.manager->deactivate(true);
        }
        card.refreshState();
        const QImage img = renderWidget(card);
        for (int minutes : {15, 30, 60, 120}) {
            CorvCardButton* b = button(card, ("timerButton" + std::to_string(minutes)).c_str());
            const bool selected = minutes == c.selected;
            EXPECT_EQ(b->style().contentTint, selected ? CorvTheme::amber : CorvTheme::textSecondary) << minutes;
            // Inside the layer, clear of the title: the background; on its edge: the border.
            const QRect g = b->geometry();
            // Turns the button's Qt rectangle into y-up positions in a card 72 high.
            // QRect::bottom() is the last row, one less than y + height: for y = 34 and height 26
            // it is 59, so the lower edge is 72 - 59 - 1 = 12 and the point is at 18.5.
            const QPointF inside(g.x() + 3.5, 72 - g.bottom() - 1 + 6.5);
            // The middle of the button's top row of pixels: 72 - 34 - 0.5 = 37.5.
            const QPointF edge(g.x() + 26.5, 72 - g.y() - 0.5);
            EXPECT_TRUE(colorNear(pixelAtFlipped(img, inside), selected ? CorvTheme::amberBg : CorvTheme::unlitBar, 4))
                << minutes;
            // A layer's border is drawn over its background.
            EXPECT_TRUE(selected ? colorNear(pixelAtFlipped(img, edge), CorvTheme::amberBorder, 4,
                                             ui::toQColor(CorvTheme::amberBg))
                                 : colorNear(pixelAtFlipped(img, edge), CorvTheme::unlitBar, 4))
                << minutes;
        }
        const auto rec = record(card);
        expectTextAt(rec, "KEEP AWAKE", QPointF(14, 48), kTitleFont, CorvTheme::textSecondary);
        const std::string status = "Screen stays awake \u2022 " + k.manager->statusDescription();
        if (c.active) {
            expectRightAligned(rec, status, 48);
            EXPECT_EQ(textOp(rec, status).font, (ui::FontSpec{ui::FontFamily::System, 9.5, ui::FontWeight::Medium}));
        } else {
            // With keep-awake off the title stands alone, without any status.
            EXPECT_EQ(rec.ofKind(PaintOp::Kind::Text).size(), 1u);
        }
    }
}

TEST(CaffeineCard, ButtonsReportTheirMinutesAndThePowerGlyphTurnsOff) {
    KeepAwake k;
    CorvCaffeineCardView card;
    card.setManager(k.manager.get());
    std::vector<std::int64_t> chosen;
    int off = 0;
    card.onSelectTimer = [&](std::int64_t m) { chosen.push_back(m); };
    card.onTurnOff = [&] { ++off; };
    EXPECT_EQ(button(card, "timerButton120")->geometry(), QRect(188, 34, 52, 26));
    EXPECT_EQ(button(card, "powerButton")->geometry(), QRect(286, 34, 30, 26));
    // Clicked out of order and with the power button in between, so the minutes reported must come
    // from each button itself.
    for (const char* name : {"timerButton60", "timerButton120", "powerButton", "timerButton15"}) {
        testkit::click(button(card, name));
    }
    // The power button adds nothing here: it has a handler of its own.
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{60, 120, 15}));
    EXPECT_EQ(off, 1);
}

// Keep-awake refused: the card says that it cannot, in the interface language, on the title's
// line and inside the card however long the language's words are (smaller type, then cut short);
// turning it off, or a keep-awake that is granted, takes the words away.
TEST(CaffeineCard, SaysWhenNothingHereCanKeepTheScreenAwake) {
    auto defaults = std::make_shared<fakes::MemoryUserDefaults>();
    const ui::FontSpec kStatusFont{ui::FontFamily::System, 9.5, ui::FontWeight::Medium};
    // The other text on the title's line than the title, if any.
    const auto refusal = [](const ui::RecordingPainter& rec) -> std::optional<PaintOp> {
        for (const PaintOp& op : rec.ofKind(PaintOp::Kind::Text)) {
            if (op.text != "KEEP AWAKE") return op;
        }
        return std::nullopt;
    };
    // The narrower card forces the longer translations into smaller type or to be cut.
    for (const double width : {330.0, 200.0}) {
        for (const char* code : {"en", "pt", "es", "fr", "de", "it", "nl", "ja", "ko", "zh-Hans", "zh-Hant", "hi"}) {
            SCOPED_TRACE(std::string(code) + " at " + std::to_string(width));
            defaults->set("selectedLanguageCode", std::string(code));
            const testkit::LocalizationScope language(defaults);
            // Made afresh for each language and width, so no refusal carries over from the round
            // before.
            KeepAwake k;
            CorvCaffeineCardView card(width);
            card.setManager(k.manager.get());
            EXPECT_FALSE(refusal(record(card))) << "nothing asked yet";

            // Has to be set before activate(), which is when the manager asks for the assertion.
            k.assertions->refuse = true;
            k.manager->activate(15);
            card.refreshState();
            const auto rec = record(card);
            const auto said = refusal(rec);
            ASSERT_TRUE(said);
            const std::string words = L("keep_awake_unavailable");
            // A key that the table lacks comes back as the key itself, so this catches a
            // translation that was never added.
            ASSERT_NE(words, "keep_awake_unavailable") << "the table has the key";
            if (said->text != words) {  // cut short: a beginning of the words, and an ellipsis
                // The ellipsis takes three bytes in UTF-8. What precedes it must be an exact
                // beginning of the words.
                ASSERT_GT(said->text.size(), 3u);
                EXPECT_EQ(said->text.substr(said->text.size() - 3), "\u2026");
                EXPECT_EQ(words.rfind(said->text.substr(0, said->text.size() - 3), 0), 0u);
                // Cutting comes last: the type must already have shrunk from 9.5 to its smallest
                // size of 8.
                EXPECT_EQ(said->font.pointSize, 8);
            }
            if (width == 330 && std::string(code) == "en") {
                EXPECT_EQ(said->text, "Screen can't be kept awake here");
                EXPECT_EQ(said->font, kStatusFont);
            }
            EXPECT_GE(said->font.pointSize, 8);
            EXPECT_LE(said->font.pointSize, 9.5);
            EXPECT_EQ(said->color, CorvTheme::critRed);
            EXPECT_NEAR(said->rect.right(), width - 14, 1e-9);
            EXPECT_NEAR(said->rect.y(), 48, 1e-9);
            EXPECT_GT(said->rect.x(), textOp(rec, "KEEP AWAKE").rect.right() + 4) << "clear of the title";
            // The spoken text is the full sentence even where the drawn one is cut.
            EXPECT_EQ(card.spokenText(), words);

            // Turning off must clear the message even though no keep-awake was ever granted.
            k.manager->deactivate(false);
            card.refreshState();
            EXPECT_FALSE(refusal(record(card))) << "turned off";
            // Refused once more, so that the grant below has a message to replace.
            k.manager->activate(15);
            k.assertions->refuse = false;
            k.manager->activate(30);
            card.refreshState();
            const auto on = refusal(record(card));
            ASSERT_TRUE(on);
            EXPECT_EQ(on->text, "Screen stays awake \u2022 " + k.manager->statusDescription()) << "granted";
        }
    }
}

namespace {

// How many times `card`, shown, is painted for what `change` does.
int repaintsFor(QWidget& card, const std::function<void()>& change) {
    testkit::PaintCounter counter;
    // The filter sees the events of the card itself and not those of its child buttons.
    card.installEventFilter(&counter);
    change();
    // Qt gathers repaint requests and delivers them from the event loop. The second pass picks up
    // what the first one posted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    card.removeEventFilter(&counter);
    return counter.paints;
}

}  // namespace

TEST(CardRepaints, AnUpdateWithTheSameValuesRepaintsNothingAndAChangedValueDoes) {
    Sampler s({{"Editor", 50}, {"Browser", 20}});
    // Declared before the cards, so the manager outlives the caffeine card that points to it.
    KeepAwake k;
    CorvProcessorCardView processor;
    CorvMemoryCardView memory;
    CorvBatteryCardView battery;
    CorvTopAppsCardView topApps;
    CorvCaffeineCardView caffeine;
    caffeine.setManager(k.manager.get());
    // The same two applications in the same order, with the second share half a point higher, so a
    // changed figure must be enough to repaint.
    auto busier = [&] {
        std::vector<TopAppInfo> apps = s.helper->getTopApps(2);
        apps[1].cpuPercent += 0.5;
        return apps;
    };
    struct Case {
        const char* what;
        CorvCardView* card;
        std::function<void()> same;
        std::function<void()> changed;
    };
    // The changes are small on purpose. From 37.5 to 37.6 the memory label stays at 38%, but the
    // bar grows from 113.25 to about 113.55. The battery goes from "3h 5m" to "3h 4m". The row for
    // memory's button starts from the 37.6 left by the row before and changes the cleaning flag
    // alone. For the processor, setNeedsDisplay() itself has to notice that the state is
    // unchanged.
    const Case cases[] = {
        {"processor", &processor,
         [&] {
             processor.thermalState = 1;
             processor.setNeedsDisplay();
         },
         [&] {
             processor.thermalState = 2;
             processor.setNeedsDisplay();
         }},
        {"memory", &memory, [&] { memory.updateState(6ULL << 30, 16ULL << 30, 37.5, false, std::nullopt); },
         [&] { memory.updateState(6ULL << 30, 16ULL << 30, 37.6, false, std::nullopt); }},
        {"memory's button", &memory, [&] { memory.updateState(6ULL << 30, 16ULL << 30, 37.6, false, std::nullopt); },
         [&] { memory.updateState(6ULL << 30, 16ULL << 30, 37.6, true, std::nullopt); }},
        {"battery", &battery, [&] { battery.update(76, 185, false, false); },
         [&] { battery.update(76, 184, false, false); }},
        {"top apps, the list taken again", &topApps, [&] { topApps.update(s.helper->getTopApps(2)); },
         [&] { topApps.update(busier()); }},
        {"keep awake", &caffeine, [&] { caffeine.refreshState(); },
         [&] {
             k.manager->activate(30);
             caffeine.refreshState();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A hidden widget is not painted, so the counts would mean nothing without this.
        c.card->show();
        // Run once uncounted to bring the card to the state in question. The two event passes then
        // use up the paints caused by this and by showing the card.
        c.same();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QList<CorvCardButton*> buttons = c.card->findChildren<CorvCardButton*>();
        EXPECT_EQ(repaintsFor(*c.card, c.same), 0);
        // Compares pointers: buttons rebuilt with the same look would fail, and rebuilding would
        // also lose a press in progress.
        EXPECT_EQ(c.card->findChildren<CorvCardButton*>(), buttons) << "the same buttons";
        // The exact number is left open, as one change may be painted in more than one pass.
        EXPECT_GE(repaintsFor(*c.card, c.changed), 1);
        c.card->hide();
    }
    k.manager->deactivate(true);
}
