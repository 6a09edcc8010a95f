#include "cards/CorvCardButton.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "cards/CorvCardView.h"
#include "cards/CorvTheme.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Symbols.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {
// How much of the title shows while the button is disabled or held down.
constexpr double kDisabledTitleAlpha = 0.45;
constexpr double kPressedTitleAlpha = 0.7;
}  // namespace

CorvCardButton::CorvCardButton(const std::string& title, const QRect& frame, const CardButtonStyle& style,
                               QWidget* card)
    : QPushButton(card), title_(title), style_(style) {
    setGeometry(frame);
    setFlat(true);
    // Tab and the arrows bring the focus; a click does not, so the ring shows only for the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setFont(ui::qfont(style_.font));
    setText(QString::fromStdString(title_));
    setCursor(Qt::ArrowCursor);
}

void CorvCardButton::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    setText(QString::fromStdString(title_));
    update();
}

void CorvCardButton::setLayerStyle(const ui::Rgba& background, const ui::Rgba& borderColor, double borderWidth) {
    if (style_.background == background && style_.borderColor == borderColor && style_.borderWidth == borderWidth)
        return;
    style_.background = background;
    style_.borderColor = borderColor;
    style_.borderWidth = borderWidth;
    layer_.clear();
    update();
}

void CorvCardButton::setContentTintColor(const ui::Rgba& tint) {
    if (style_.contentTint == tint) return;
    style_.contentTint = tint;
    update();
}

namespace {

// The button's layer: rounded background and, inside its edge, the border.
void drawLayer(QPainter& p, QSize size, const CardButtonStyle& style) {
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    QPainterPath layer;
    layer.addRoundedRect(bounds, style.cornerRadius, style.cornerRadius);
    p.fillPath(layer, ui::toQColor(style.background));
    if (style.borderWidth > 0) {
        // A layer's border lies inside its bounds.
        const double inset = style.borderWidth / 2;
        QPainterPath border;
        const double r = std::max(0.0, style.cornerRadius - inset);
        border.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), r, r);
        QPen pen(ui::toQColor(style.borderColor));
        pen.setWidthF(style.borderWidth);
        p.strokePath(border, pen);
    }
}

}  // namespace

void CorvCardButton::paintEvent(QPaintEvent*) {
    // The card under the button repaints it with every change of the card: the layer is drawn
    // once per look, size and pixel ratio and copied.
    const QSize layerSize = size();
    const QImage& layer =
        layer_.picture(layerSize, devicePixelRatioF(), [&](QPainter& p) { drawLayer(p, layerSize, style_); });
    QPainter p(this);
    p.drawImage(QPointF(0, 0), layer);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (hasFocus()) {
        // Stroked on a path inset by half its width, the ring lies wholly inside the button.
        const double inset = kFocusRingWidth / 2;
        const double r = std::max(0.0, style_.cornerRadius - inset);
        QPainterPath ring;
        ring.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), r, r);
        ui::Rgba color = CorvTheme::emerald;
        color.a *= kFocusRingAlpha;
        QPen pen(ui::toQColor(color));
        pen.setWidthF(kFocusRingWidth);
        p.strokePath(ring, pen);
    }
    ui::Rgba tint = style_.contentTint;
    if (!isEnabled()) {
        tint.a *= kDisabledTitleAlpha;
    } else if (isDown()) {
        tint.a *= kPressedTitleAlpha;
    }
    if (!style_.symbol.empty()) {
        // A symbol for 11 points stands 13 points square: asked for at the size that fills the
        // font's square, it is drawn at its own pixels, never scaled.
        const double ratio = devicePixelRatioF();
        const QImage symbol = ui::symbol(style_.symbol, style_.font.pointSize * 11.0 / 13.0, style_.font.weight,
                                         ui::SymbolScale::Medium, ratio);
        if (symbol.isNull()) return;
        const QSizeF side(symbol.width() / ratio, symbol.height() / ratio);
        p.drawImage(QRectF(bounds.center() - QPointF(side.width() / 2, side.height() / 2), side),
                    ui::tintedSymbol(symbol, tint, side, ratio));
        return;
    }
    p.setFont(ui::qfont(style_.font));
    p.setPen(ui::toQColor(tint));
    p.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(title_));
}

void CorvCardButton::setSpokenName(std::string key, std::string value) {
    spokenKey_ = std::move(key);
    spokenValue_ = std::move(value);
}

std::string CorvCardButton::spokenName() const {
    if (spokenKey_.empty()) return title_;
    return withValue(L(spokenKey_), spokenValue_);
}

void CorvCardButton::keyPressEvent(QKeyEvent* event) {
    // A plain push button leaves Return to its dialog; in a card it presses the button, and the
    // menu around it never sees the key (it would close itself).
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (isEnabled()) click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void CorvCardButton::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    update();
}

void CorvCardButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    update();
}

}  // namespace corvella
