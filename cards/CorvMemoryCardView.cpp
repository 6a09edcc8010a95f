/*
 * Shows how much memory is in use and offers a button to clean it up. updateState() stores a
 * reading and sets the button's title; draw() and spokenText() later work from those stored
 * values, so picture and speech describe the same reading. The card cleans nothing itself: a click
 * goes through btnTapped() to the owner's onCleanClick, and progress comes back through
 * updateState().
 */
#include "cards/CorvMemoryCardView.h"

#include <algorithm>
#include <cstdio>

#include "cards/CorvCardButton.h"
#include "cards/CorvTheme.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {
constexpr const char* kCleanTitle = "\u2728 1-Click Clean RAM";
constexpr const char* kCleaningTitle = "\u2728 Otimizando Mem\u00f3ria...";

std::string format(const char* fmt, double value) {
    // fmt must take exactly one double; a result longer than 63 characters is cut off.
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}
}  // namespace

CorvMemoryCardView::CorvMemoryCardView(double width) : CorvCardView(width, kHeight) {
    setObjectName("memoryCard");
    // Creates cleanBtn, which updateState() and spokenText() use without a null check.
    setupButton();
}

void CorvMemoryCardView::setupButton() {
    CardButtonStyle style;
    style.background = CorvTheme::emeraldBg;
    style.borderColor = CorvTheme::emeraldBorder;
    style.borderWidth = 1;
    style.cornerRadius = 6;
    style.contentTint = CorvTheme::emerald;
    style.font = ui::FontSpec{ui::FontFamily::System, 11, ui::FontWeight::Semibold};
    cleanBtn = new CorvCardButton(kCleanTitle, cardFrame(kHeight, 14, 9, W() - 28, 26), style, this);
    cleanBtn->setObjectName("cleanButton");
    cleanBtn->setSpokenName("a11y_clean_memory");
    connect(cleanBtn, &QPushButton::clicked, this, [this] { btnTapped(); });
}

void CorvMemoryCardView::updateState(std::uint64_t used, std::uint64_t total, double pct, bool optimizing,
                                     const std::optional<std::string>& freedMsg) {
    usedBytes = used;
    totalBytes = total;
    percent = pct;
    isOptimizing = optimizing;
    // While cleaning runs, a freedMsg passed along is not shown, and the disabled button emits no
    // clicks.
    if (optimizing) {
        cleanBtn->setTitle(kCleaningTitle);
        cleanBtn->setEnabled(false);
    } else {
        cleanBtn->setTitle(freedMsg ? *freedMsg : kCleanTitle);
        cleanBtn->setEnabled(true);
    }
    setNeedsDisplay();
}

void CorvMemoryCardView::btnTapped() {
    // Calling an empty std::function would throw, so a click without an owner's callback does
    // nothing.
    if (onCleanClick) onCleanClick();
}

std::string CorvMemoryCardView::spokenName() const { return L("label_memory"); }

std::string CorvMemoryCardView::spokenText() const {
    // The cast comes before the division to keep the fraction: 8,697,308,774 bytes give 8.1.
    const double usedGB = static_cast<double>(usedBytes) / 1024.0 / 1024.0 / 1024.0;
    const double totalGB = static_cast<double>(totalBytes) / 1024.0 / 1024.0 / 1024.0;
    std::string text = withValue(L("a11y_memory_used"), format("%.0f", percent)) + L("words_separator") +
                       withValue(withValue(L("a11y_memory_of"), format("%.1f GB", usedGB)), format("%.0f GB", totalGB));
    // The clean-up's report or progress, as the button shows it.
    if (cleanBtn->title() != kCleanTitle) text += L("words_separator") + cleanBtn->title();
    return text;
}

void CorvMemoryCardView::draw(ui::FlippedPainter& p) {
    using ui::FontFamily;
    using ui::FontWeight;
    const double w = W();
    drawSectionTitle(p, "MEMORY", QPointF(14, 77));
    drawRightAligned(p, format("%.0f%% used", percent), 77, ui::FontSpec{FontFamily::System, 10, FontWeight::Medium},
                     CorvTheme::textSecondary);

    const double usedGB = static_cast<double>(usedBytes) / 1024.0 / 1024.0 / 1024.0;
    const std::string used = format("%.1f GB", usedGB);
    const ui::FontSpec usedFont{FontFamily::System, 16, FontWeight::Bold};
    p.drawText(used, QPointF(14, 53), usedFont, CorvTheme::textWhite);
    // The used figure starts at 14 and is u wide, so starting the total at u + 18 leaves a gap of
    // 4 whatever the figure's length.
    const double u = p.measureText(used, usedFont).width();
    const double totalGB = static_cast<double>(totalBytes) / 1024.0 / 1024.0 / 1024.0;
    p.drawText(format("of %.0f GB", totalGB), QPointF(u + 18, 54),
               ui::FontSpec{FontFamily::System, 11, FontWeight::Regular}, CorvTheme::textMuted);

    const double track = w - 28;
    p.fillRoundedRect(QRectF(14, 43, track, 4), 2, 2, CorvTheme::unlitBar);
    // At width 330 the track is 302, so 50% fills 151. Readings above 100 stop at the track's end,
    // and the minimum of 4, twice the corner radius, keeps a rounded stub visible even at 0%.
    const double fill = std::max(4.0, std::min(percent, 100.0) / 100.0 * track);
    p.fillRoundedRect(QRectF(14, 43, fill, 4), 2, 2, CorvTheme::macBlue);
    drawBottomDivider(p);
}

}  // namespace corvella
