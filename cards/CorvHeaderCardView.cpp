#include "cards/CorvHeaderCardView.h"

#include "cards/CorvTheme.h"
#include "settings/LocalizationManager.h"

namespace corvella {

CorvHeaderCardView::CorvHeaderCardView(double width) : CorvCardView(width, kHeight) {
    setObjectName("headerCard");
}

std::string CorvHeaderCardView::spokenName() const { return "Corvella"; }

std::string CorvHeaderCardView::spokenText() const { return withValue(L("a11y_version"), "1.0"); }

void CorvHeaderCardView::draw(ui::FlippedPainter& p) {
    using ui::FontFamily;
    using ui::FontWeight;
    drawTintedSymbol(p, "waveform.path.ecg", 13, FontWeight::Bold, CorvTheme::emerald, QRectF(14, 14, 16, 16));
    p.drawText("Corvella", QPointF(36, 13), ui::FontSpec{FontFamily::System, 14, FontWeight::Bold},
               CorvTheme::textWhite);
    drawRightAligned(p, "v1.0", 14, ui::FontSpec{FontFamily::System, 10, FontWeight::Medium}, CorvTheme::textMuted);
    drawBottomDivider(p);
}

}  // namespace corvella
