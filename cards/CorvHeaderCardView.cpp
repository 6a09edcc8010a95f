#include "cards/CorvHeaderCardView.h"

#include <string>

#include "cards/CorvTheme.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {

// The release as the header shows it: the build's version to its minor number ("1.0.0" → "1.0").
std::string shortVersion() {
    const std::string full = CORVELLA_VERSION;
    // For "12.4.1" the dots are at 2 and 4, so the first four characters, "12.4", remain. With
    // fewer than two dots minor is npos, and substr then keeps the whole string.
    const auto major = full.find('.');
    const auto minor = major == std::string::npos ? std::string::npos : full.find('.', major + 1);
    return full.substr(0, minor);
}

}  // namespace

CorvHeaderCardView::CorvHeaderCardView(double width) : CorvCardView(width, kHeight) { setObjectName("headerCard"); }

std::string CorvHeaderCardView::spokenName() const { return "Corvella"; }

// Speaks the number without the "v" that draw() puts before it.
std::string CorvHeaderCardView::spokenText() const { return withValue(L("a11y_version"), shortVersion()); }

void CorvHeaderCardView::draw(ui::FlippedPainter& p) {
    using ui::FontFamily;
    using ui::FontWeight;
    drawTintedSymbol(p, "waveform.path.ecg", 13, FontWeight::Bold, CorvTheme::emerald, QRectF(14, 14, 16, 16));
    p.drawText("Corvella", QPointF(36, 13), ui::FontSpec{FontFamily::System, 14, FontWeight::Bold},
               CorvTheme::textWhite);
    std::string version = "v";
    version += shortVersion();
    drawRightAligned(p, version, 14, ui::FontSpec{FontFamily::System, 10, FontWeight::Medium}, CorvTheme::textMuted);
    drawBottomDivider(p);
}

}  // namespace corvella
