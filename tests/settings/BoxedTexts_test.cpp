// Every text the interface languages put into a fixed box: the first-launch window, the settings
// window and the dashboard's one translated card word, in each shipped table, measured against
// its box at the pinned fonts.
#include <gtest/gtest.h>

#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>

#include "cards/CorvProcessorCardView.h"
#include "doubles/MemoryUserDefaults.h"
#include "onboarding/OnboardingViewController.h"
#include "platform/Host.h"
#include "platform/ui/FlippedPainter.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/TextFit.h"
#include "settings/LocalizationManager.h"
#include "settingswindow/SettingsWindow.h"
#include "support/LocalizationScope.h"

using namespace corvella;

namespace {

// The texts under `root` that do not fit their boxes, one line each. Measured here as the label
// or the style draws them: a label on one line or wrapped at words; a button's title on one line
// in the room its style leaves.
std::string misfits(const QWidget& root) {
    std::ostringstream out;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        QString text;
        QSizeF room;
        bool wrap = false;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            text = label->text();
            room = label->contentsRect().size();
            wrap = label->wordWrap();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            text = button->text();
            room = ui::titleRoom(*button);
        }
        if (text.isEmpty()) continue;
        const QFontMetricsF metrics(w->font());
        QSizeF need(metrics.horizontalAdvance(text), 0);
        if (wrap) {
            need = metrics.boundingRect(QRectF(0, 0, room.width(), 1e6), Qt::TextWordWrap, text).size();
        }
        if (need.width() > room.width() + 0.01 || need.height() > room.height() + 0.01) {
            out << w->objectName().toStdString() << " \"" << text.toStdString() << "\" needs " << need.width() << " x "
                << need.height() << " in " << room.width() << " x " << room.height() << " at " << w->font().pixelSize()
                << " px\n";
        }
        // Never below the floor.
        const double px = w->font().pixelSize() > 0 ? w->font().pixelSize() : w->font().pointSizeF() * 96.0 / 72.0;
        if (px < ui::kSmallestFittedSize - 0.01) out << w->objectName().toStdString() << " set at " << px << " px\n";
    }
    return out.str();
}

struct Windows {
    QWidget onboardingParent;
    OnboardingViewController onboarding{OnboardingServices{}};
    SettingsWindow settings{SettingsWindowModel{}, SettingsWindowActions{}};
    Windows() {
        onboardingParent.resize(OnboardingViewController::kWidth, OnboardingViewController::kHeight);
        onboarding.loadView(&onboardingParent);
    }
};

class BoxedTexts : public ::testing::Test {
protected:
    std::shared_ptr<fakes::MemoryUserDefaults> defaults = std::make_shared<fakes::MemoryUserDefaults>();
    void choose(const std::string& code) {
        defaults->set("selectedLanguageCode", code);
        LocalizationManager::shared().reload();
    }
    testkit::LocalizationScope localization{defaults};
};

}  // namespace

TEST_F(BoxedTexts, EveryTranslationFitsItsBoxInBothWindowsAndOnTheProcessorCard) {
    for (const LanguageChoice& language : LocalizationManager::supportedLanguages) {
        if (language.code.empty()) continue;
        SCOPED_TRACE(std::string(language.code));
        choose(std::string(language.code));
        Windows windows;
        EXPECT_EQ(misfits(*windows.onboarding.view()), "") << "first-launch window";
        EXPECT_EQ(misfits(windows.settings), "") << "settings window";

        // The card's word for a machine without a sensor stays clear of the gauge (W − 110).
        CorvProcessorCardView card;
        card.thermalState = platform::kThermalUnknown;
        ui::RecordingPainter p(QSizeF(card.width(), card.height()));
        card.draw(p);
        const ui::PaintOp* word = p.findText(L("thermal_unknown"));
        ASSERT_NE(word, nullptr);
        EXPECT_LE(word->rect.right(), card.width() - 110 - 6);
    }
}

TEST_F(BoxedTexts, EnglishKeepsEveryFontAndLineAsLaidOut) {
    choose("en");
    Windows windows;
    const QWidget& root = *windows.onboarding.view();
    using ui::FontFamily;
    using ui::FontWeight;
    const struct {
        const char* name;
        ui::FontSpec font;
    } laidOut[] = {
        {"onboardingSourceLabel", {FontFamily::System, 12, FontWeight::Regular}},
        {"onboardingBadgeText", {FontFamily::System, 8.5, FontWeight::Semibold}},
        {"onboardingSubtitle", {FontFamily::System, 13, FontWeight::Regular}},
        {"onboardingTitle", {FontFamily::System, 24, FontWeight::Bold}},
        {"onboardingFinishButton", {FontFamily::System, 15, FontWeight::Semibold}},
        {"cardHeaderLabel", {FontFamily::System, 12, FontWeight::Semibold}},
        {"cardFootnote", {FontFamily::System, 10, FontWeight::Regular}},
        {"onboardingPill3", {FontFamily::System, 10, FontWeight::Semibold}},
    };
    for (const auto& entry : laidOut) {
        const QList<QWidget*> named = root.findChildren<QWidget*>(entry.name);
        ASSERT_FALSE(named.isEmpty()) << "no widget named " << entry.name;
        for (const QWidget* w : named) {
            EXPECT_EQ(w->font(), ui::qfont(entry.font)) << entry.name;
        }
    }
    EXPECT_TRUE(root.findChild<QLabel*>("onboardingBadgeText")->wordWrap());
    EXPECT_FALSE(root.findChild<QLabel*>("onboardingSourceLabel")->wordWrap());
    EXPECT_EQ(windows.settings.findChild<QLabel*>("settingsHeading")->font(),
              ui::qfont({FontFamily::System, 13, FontWeight::Semibold}));
    for (const QAbstractButton* b : windows.settings.findChildren<QAbstractButton*>()) {
        EXPECT_EQ(b->font(), QApplication::font(b)) << b->objectName().toStdString();
    }
}

TEST(TextFit, ShrinksToTheFloorThenWrapsAndLeavesWhatFitsAlone) {
    const QFont twelve = ui::qfont({ui::FontFamily::System, 12, ui::FontWeight::Regular});
    const QString text = "Monitoring starten";
    const double width = QFontMetricsF(twelve).horizontalAdvance(text);

    const ui::TextFit same = ui::fitText(text, twelve, QSizeF(width + 1, 16), false);
    EXPECT_EQ(same.font, twelve);
    EXPECT_FALSE(same.wrap);

    // A little too narrow: the largest half-point size that fits, on one line.
    const ui::TextFit smaller = ui::fitText(text, twelve, QSizeF(width * 0.9, 16), false);
    EXPECT_TRUE(smaller.fits);
    EXPECT_FALSE(smaller.wrap);
    EXPECT_LT(smaller.font.pixelSize(), 12);
    EXPECT_GE(QFontInfo(smaller.font).pixelSize(), 8);
    EXPECT_GT(QFontMetricsF(smaller.font).horizontalAdvance(text), width * 0.8);

    // Not even 8 points fit on one line, but two lines do: wrapped, as large as they fit.
    const ui::TextFit wrapped = ui::fitText(text, twelve, QSizeF(width * 0.62, 40), false);
    EXPECT_TRUE(wrapped.fits);
    EXPECT_TRUE(wrapped.wrap);
    EXPECT_EQ(wrapped.font.pixelSize(), 12);

    // One word wider than the box at 8 points never fits; it is set at the floor.
    const ui::TextFit none = ui::fitText("gegevensverzameling", twelve, QSizeF(40, 42), true);
    EXPECT_FALSE(none.fits);
    EXPECT_NEAR(QFontInfo(none.font).pixelSize(), 8, 0.5);
}
