#include "cards/CorvCardView.h"

#include <cmath>

#include <QPainter>

#include "cards/CorvTheme.h"
#include "platform/ui/Symbols.h"

namespace corvella {

CorvCardView::CorvCardView(double width, double height) {
    // Whatever shows the card (the dashboard's panel) shows through where the card draws nothing.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFixedSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

void CorvCardView::paintEvent(QPaintEvent*) {
    QPainter qp(this);
    ui::QtFlippedPainter p(qp, QSizeF(width(), height()));
    draw(p);
}

void CorvCardView::setNeedsDisplay() {
    // A hidden card is drawn whole when it is shown: nothing to compare against until then.
    if (!isVisible()) {
        drawn_.reset();
        return;
    }
    // Recording measures text but rasterises nothing, so comparing costs far less than a repaint.
    ui::RecordingPainter recording(QSizeF(width(), height()));
    draw(recording);
    if (drawn_ && *drawn_ == recording.ops()) return;
    drawn_ = recording.ops();
    update();
}

void CorvCardView::setCardHeight(double height) { setFixedSize(width(), static_cast<int>(std::lround(height))); }

void CorvCardView::drawSectionTitle(ui::FlippedPainter& p, const std::string& title, QPointF at) {
    p.drawText(title, at, ui::FontSpec{ui::FontFamily::System, 10, ui::FontWeight::Bold}, CorvTheme::textSecondary);
}

void CorvCardView::drawBottomDivider(ui::FlippedPainter& p) {
    const double w = p.bounds().width();
    // Centred on the lower edge: only its upper half lies inside the card.
    p.strokeLine(QPointF(kMargin, 0), QPointF(w - kMargin, 0), CorvTheme::divider, 1);
}

double CorvCardView::drawRightAligned(ui::FlippedPainter& p, const std::string& text, double y,
                                      const ui::FontSpec& font, const ui::Rgba& color) {
    const double x = p.bounds().width() - kMargin - p.measureText(text, font).width();
    p.drawText(text, QPointF(x, y), font, color);
    return x;
}

void CorvCardView::drawTintedSymbol(ui::FlippedPainter& p, const std::string& name, double pointSize,
                                    ui::FontWeight weight, const ui::Rgba& color, const QRectF& rect) {
    const double dpr = p.devicePixelRatio();
    const QImage symbol = ui::symbol(name, pointSize, weight, ui::SymbolScale::Medium, dpr);
    if (symbol.isNull()) return;
    p.drawImage(ui::tintedSymbol(symbol, color, rect.size(), dpr), rect, name);
}

QRect cardFrame(double cardHeight, double x, double y, double w, double h) {
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(cardHeight - y - h)),
                 static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

}  // namespace corvella
