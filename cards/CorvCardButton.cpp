#include "cards/CorvCardButton.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"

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
    setFocusPolicy(Qt::NoFocus);  // the dashboard is a menu: keys belong to it, not to its buttons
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
    style_.background = background;
    style_.borderColor = borderColor;
    style_.borderWidth = borderWidth;
    update();
}

void CorvCardButton::setContentTintColor(const ui::Rgba& tint) {
    style_.contentTint = tint;
    update();
}

void CorvCardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath layer;
    layer.addRoundedRect(bounds, style_.cornerRadius, style_.cornerRadius);
    p.fillPath(layer, ui::toQColor(style_.background));
    if (style_.borderWidth > 0) {
        // A layer's border lies inside its bounds.
        const double inset = style_.borderWidth / 2;
        QPainterPath border;
        const double r = std::max(0.0, style_.cornerRadius - inset);
        border.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), r, r);
        QPen pen(ui::toQColor(style_.borderColor));
        pen.setWidthF(style_.borderWidth);
        p.strokePath(border, pen);
    }
    ui::Rgba tint = style_.contentTint;
    if (!isEnabled()) {
        tint.a *= kDisabledTitleAlpha;
    } else if (isDown()) {
        tint.a *= kPressedTitleAlpha;
    }
    p.setFont(ui::qfont(style_.font));
    p.setPen(ui::toQColor(tint));
    p.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(title_));
}

}  // namespace corvella
