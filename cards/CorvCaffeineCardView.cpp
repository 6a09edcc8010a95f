/*
 * Builds a row of duration buttons and a power button, and shows the keep-awake state around them.
 * A press only calls the callback the owner has set; the card changes no state by itself. The
 * manager is asked afresh at each refresh, drawing and spoken text, so the owner must call for a
 * refresh after the state changes, or the highlighted button goes stale. A button's tag carries
 * its minutes, and a tag of 0 marks the power button.
 */
#include "cards/CorvCaffeineCardView.h"

#include <array>
#include <string>

#include <QString>
#include <QTextBoundaryFinder>

#include "cards/CorvBatteryCardView.h"
#include "cards/CorvCardButton.h"
#include "cards/CorvTheme.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {

struct TimerChoice {
    const char* title;
    // Doubles as the button's tag, so it must be above 0: refreshing skips buttons whose tag is
    // not.
    int minutes;
    const char* spokenKey;  // what the button does, for screen readers
};
constexpr std::array<TimerChoice, 4> kTimers{{{"15m", 15, "a11y_keep_awake_15"},
                                              {"30m", 30, "a11y_keep_awake_30"},
                                              {"1h", 60, "a11y_keep_awake_60"},
                                              {"2h", 120, "a11y_keep_awake_120"}}};

}  // namespace

CorvCaffeineCardView::CorvCaffeineCardView(double width) : CorvCardView(width, kHeight) {
    setObjectName("caffeineCard");
    setupButtons();
}

// Called once, from the constructor; a second call would add a second set. The card is each
// button's Qt parent and deletes it, so the vector only borrows the pointers.
void CorvCaffeineCardView::setupButtons() {
    CardButtonStyle timer;
    timer.background = CorvTheme::unlitBar;
    timer.cornerRadius = 6;
    timer.contentTint = CorvTheme::textSecondary;
    timer.font = ui::FontSpec{ui::FontFamily::System, 11, ui::FontWeight::Semibold};
    for (std::size_t i = 0; i < kTimers.size(); ++i) {
        // A step of 58 with a width of 52 leaves gaps of 6: the buttons start at 14, 72, 130 and
        // 188.
        auto* button = new CorvCardButton(
            kTimers[i].title, cardFrame(kHeight, 14 + 58.0 * static_cast<double>(i), 12, 52, 26), timer, this);
        button->setTag(kTimers[i].minutes);
        button->setObjectName(QString("timerButton%1").arg(kTimers[i].minutes));
        button->setSpokenName(kTimers[i].spokenKey);
        connect(button, &QPushButton::clicked, this, [this, button] { timerTapped(button); });
        buttons.push_back(button);
    }
    CardButtonStyle power = timer;
    power.contentTint = CorvTheme::textMuted;
    power.font = ui::FontSpec{ui::FontFamily::System, 13, ui::FontWeight::Bold};
    // No tag is set here: it stays 0, which keeps this button out of the timer styling.
    auto* button = new CorvCardButton("\u23FB", cardFrame(kHeight, W() - 44, 12, 30, 26), power, this);
    button->setObjectName("powerButton");
    button->setSpokenName("a11y_keep_awake_off");
    connect(button, &QPushButton::clicked, this, [this] { powerTapped(); });
    buttons.push_back(button);
}

void CorvCaffeineCardView::timerTapped(CorvCardButton* sender) {
    if (onSelectTimer) onSelectTimer(sender->tag());
}

void CorvCaffeineCardView::powerTapped() {
    if (onTurnOff) onTurnOff();
}

void CorvCaffeineCardView::refreshState() {
    // State and minutes are read once, so all buttons are judged by the same reading.
    const bool active = keepingAwake();
    const std::int64_t left = remainingMinutes();
    for (CorvCardButton* button : buttons) {
        if (button->tag() <= 0) continue;  // the power glyph keeps its look
        // With 30 left "30m" lights up, with 60 "1h", with 61 or 90 "2h"; with 45 none does.
        const bool selected = active && (button->tag() == left || (button->tag() == 120 && left > 60));
        if (selected) {
            button->setLayerStyle(CorvTheme::amberBg, CorvTheme::amberBorder, 1);
            button->setContentTintColor(CorvTheme::amber);
        } else {
            button->setLayerStyle(CorvTheme::unlitBar, CorvTheme::clear, 0);
            button->setContentTintColor(CorvTheme::textSecondary);
        }
    }
    setNeedsDisplay();
}

std::string CorvCaffeineCardView::spokenName() const { return L("a11y_keep_awake"); }

std::string CorvCaffeineCardView::spokenText() const {
    // A refusal is spoken only while keep-awake is off; when it is on, the time left is said
    // instead.
    if (!keepingAwake()) return refused() ? L("keep_awake_unavailable") : L("a11y_keep_awake_is_off");
    const std::int64_t left = remainingMinutes();
    // Zero or a negative remainder is spoken as "0m".
    return withValue(L("a11y_keep_awake_on"), CorvBatteryCardView::formatMins(left > 0 ? left : 0));
}

void CorvCaffeineCardView::draw(ui::FlippedPainter& p) {
    drawSectionTitle(p, "KEEP AWAKE", QPointF(14, 48));
    if (keepingAwake()) {
        // The manager can be used without a test here, because keepingAwake() is false when there
        // is none.
        drawRightAligned(p, "Screen stays awake \u2022 " + manager_->statusDescription(), 48,
                         ui::FontSpec{ui::FontFamily::System, 9.5, ui::FontWeight::Medium}, CorvTheme::amber);
    } else if (refused()) {
        drawUnavailable(p);
    }
    drawBottomDivider(p);
}

void CorvCaffeineCardView::drawUnavailable(ui::FlippedPainter& p) {
    // On the title's line, right of the title: smaller type where a language needs the room, down
    // to 8 points, and cut short with an ellipsis below that, so it never leaves the card.
    const ui::FontSpec titleFont{ui::FontFamily::System, 10, ui::FontWeight::Bold};
    // The card's width less a margin on each side, the measured title and a gap of 8.
    const double room = p.bounds().width() - kMargin - (kMargin + p.measureText("KEEP AWAKE", titleFont).width() + 8);
    // Shrinks through 9, 8.5 and 8 at most; halves are exact in floating point, so the loop stops
    // at 8 itself.
    ui::FontSpec font{ui::FontFamily::System, 9.5, ui::FontWeight::Medium};
    std::string text = L("keep_awake_unavailable");
    while (font.pointSize > 8 && p.measureText(text, font).width() > room) font.pointSize -= 0.5;
    if (p.measureText(text, font).width() > room) {
        // Cut at whole characters as the reader sees them (a syllable of Devanagari, an emoji).
        QString shorter = QString::fromStdString(text);
        // The finder keeps the full text. Its positions stay valid while the string shrinks, as
        // that is always a prefix of it.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shorter);
        // Measured with the ellipsis attached, since that is what gets drawn. If not even one
        // character fits, the string runs empty and the ellipsis stands alone.
        while (!shorter.isEmpty() && p.measureText((shorter + QChar(0x2026)).toStdString(), font).width() > room) {
            graphemes.setPosition(static_cast<int>(shorter.size()));
            const qsizetype previous = graphemes.toPreviousBoundary();
            // toPreviousBoundary() returns -1 when there is no earlier boundary; cutting to 0 then
            // ends the loop.
            shorter.truncate(previous > 0 ? previous : 0);
        }
        // Trimming drops a space left at the cut, so the ellipsis follows the last word directly.
        text = (shorter.trimmed() + QChar(0x2026)).toStdString();
    }
    drawRightAligned(p, text, 48, font, CorvTheme::critRed);
}

}  // namespace corvella
