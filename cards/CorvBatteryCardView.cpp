/*
 * Turns four stored battery values into a drawn card and into the sentence a screen reader says.
 * Fresh values come in through one call that stores them and asks for a redraw; drawing and
 * speaking then read the stored fields and fetch nothing themselves. Both treat a charge over 99
 * as full, and full takes precedence over charging. Both leave out a time of 0 or less.
 */
#include "cards/CorvBatteryCardView.h"

#include "cards/CorvTheme.h"
#include "sampling/ReadingModel.h"
#include "settings/LocalizationManager.h"
#include "settings/ReadingWords.h"

namespace corvella {

CorvBatteryCardView::CorvBatteryCardView(double width) : CorvCardView(width, kHeight) { setObjectName("batteryCard"); }

void CorvBatteryCardView::update(std::int64_t percent, std::int64_t time, bool charging, bool full) {
    batteryPercent = percent;
    batteryTime = time;
    isCharging = charging;
    isFull = full;
    setNeedsDisplay();
}

// 250 gives "4h 10m" and 60 gives "1h 0m". A negative count would come out as "-1m", so callers
// here test for a positive time first.
std::string CorvBatteryCardView::formatMins(std::int64_t m) {
    if (m < 60) return std::to_string(m % 60) + "m";
    return std::to_string(m / 60) + "h " + std::to_string(m % 60) + "m";
}

std::string CorvBatteryCardView::spokenName() const { return L("label_battery"); }

std::string CorvBatteryCardView::spokenText() const {
    // What the card draws: a battery over 99 % reads as full.
    const bool full = isFull || batteryPercent > 99;
    return batteryInWords(full ? 100 : batteryPercent, full, isCharging,
                          batteryTime > 0 ? formatMins(batteryTime) : std::string(),
                          [](std::string_view key) { return L(key); });
}

void CorvBatteryCardView::draw(ui::FlippedPainter& p) {
    using ui::FontFamily;
    using ui::FontWeight;
    drawSectionTitle(p, "BATTERY", QPointF(14, 41));

    const std::string percentText = std::to_string(batteryPercent) + "%";
    // Without an estimate the percentage takes its place, so the headline reads "42%" above or
    // beside nothing blank.
    const std::string estimate = batteryTime > 0 ? formatMins(batteryTime) : percentText;
    std::string main, caption;
    if (isFull || batteryPercent > 99) {
        main = "Full Charge";
        caption = "100% ready";
    } else if (isCharging) {
        main = estimate;
        caption = "until full charge";
    } else {
        main = estimate;
        caption = "remaining";
    }
    const ui::FontSpec mainFont{FontFamily::System, 16, FontWeight::Bold};
    p.drawText(main, QPointF(14, 19), mainFont, CorvTheme::textWhite);
    const double t = p.measureText(main, mainFont).width();
    // The headline starts at 14, so t + 18 leaves a gap of 4 after it, however wide it is.
    p.drawText(caption, QPointF(t + 18, 20), ui::FontSpec{FontFamily::System, 11, FontWeight::Regular},
               CorvTheme::textMuted);

    // Low by the reading table's threshold (and not charging): red.
    const bool low = chargeIsCritical(batteryPercent, isCharging);
    const ui::Rgba percentColor = low ? CorvTheme::critRed : CorvTheme::emerald;
    const double x = drawRightAligned(p, percentText, 23, mainFont, percentColor);

    // Charging is tested first, so the symbol is emerald then, whatever the charge.
    const ui::Rgba symbolColor = isCharging ? CorvTheme::emerald : low ? CorvTheme::critRed : CorvTheme::textWhite;
    // The card always draws the full battery (or the charging one), whatever the charge.
    const ReadingDescriptor& battery = descriptor(ReadingId::Battery);
    // front() needs the battery's table row to hold at least one symbol step.
    const std::string_view symbol = isCharging ? battery.chargingSymbol : battery.symbolSteps.front().symbol;
    // Placed from the x returned for the percentage: starting 22 before it and 18 wide, the symbol
    // ends 4 short of it and moves along as the number gets wider.
    drawTintedSymbol(p, std::string(symbol), 15, FontWeight::Medium, symbolColor, QRectF(x - 22, 24, 18, 16));
    drawBottomDivider(p);
}

}  // namespace corvella
