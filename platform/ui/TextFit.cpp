/*
 * Shrinks a text's font in steps, measuring each size, until the text fits a given box. The
 * fitToBox() overloads work out the room inside a widget, hand it to fit() with the widget's
 * present font and wrapping, and write back only what came out different. fitText() enters the
 * same search without a widget. No state is kept between calls.
 */
#include "platform/ui/TextFit.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace corvella::ui {

namespace {

constexpr double kStep = 0.5;
// Measures in floating point against whole-pixel boxes.
constexpr double kSlack = 0.01;

// pixelSize() is -1 for a font sized in points, which is then converted: 9 points at 96 dpi give
// 12 pixels.
double pixelSizeOf(const QFont& font, double dpi) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * dpi / 72.0;
}

// As ui::qfont() sizes fonts: whole pixels where it can, else through points.
QFont withPixelSize(QFont font, double px, double dpi) {
    if (px == std::floor(px)) {
        font.setPixelSize(static_cast<int>(px));
    } else {
        // setPixelSize() takes only an int, so a half step has to go through points: 11.5 pixels
        // at 96 dpi become 8.625 points.
        font.setPointSizeF(px * 72.0 / dpi);
    }
    return font;
}

TextFit fit(const QString& text, const QFont& font, QSizeF room, bool wrapNow, bool mayWrap, double dpi) {
    if (text.isEmpty() || textFits(text, font, room, wrapNow)) return {font, wrapNow, true};
    const double base = pixelSizeOf(font, dpi);
    // A font already at or below the smallest size is handed back unchanged, neither enlarged nor
    // wrapped.
    if (!(base > kSmallestFittedSize)) return {font, wrapNow, false};
    if (!wrapNow) {
        // Starts at 1 because the full size on one line has just failed. From 13 pixels it tries
        // 12.5, 12 and so on down to 8.
        for (int k = 1; base - kStep * k >= kSmallestFittedSize - kSlack; ++k) {
            const QFont smaller = withPixelSize(font, base - kStep * k, dpi);
            if (textFits(text, smaller, room, false)) return {smaller, false, true};
        }
    }
    if (mayWrap) {
        // An unwrapped text has not yet been tried wrapped at full size, so it starts at step 0;
        // an already wrapped one has.
        for (int k = wrapNow ? 1 : 0; base - kStep * k >= kSmallestFittedSize - kSlack; ++k) {
            const QFont smaller = withPixelSize(font, base - kStep * k, dpi);
            if (textFits(text, smaller, room, true)) return {smaller, true, true};
        }
    }
    return {withPixelSize(font, kSmallestFittedSize, dpi), mayWrap, false};
}

double dpiOf(const QWidget& widget) {
    const int dpi = widget.logicalDpiY();
    return dpi > 0 ? dpi : 96;
}

}  // namespace

bool textFits(const QString& text, const QFont& font, QSizeF room, bool wrap) {
    const QFontMetricsF metrics(font);
    // On one line only the width counts; the room's height is ignored.
    if (!wrap) return metrics.horizontalAdvance(text) <= room.width() + kSlack;
    // Laid out as a wrapping label lays it out; a word longer than a line sticks out sideways.
    const QRectF need =
        metrics.boundingRect(QRectF(0, 0, room.width(), 1e6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return need.width() <= room.width() + kSlack && need.height() <= room.height() + kSlack;
}

TextFit fitText(const QString& text, const QFont& font, QSizeF room, bool wrap, double dpi) {
    return fit(text, font, room, wrap, true, dpi > 0 ? dpi : 96);
}

QSizeF titleRoom(const QAbstractButton& button) {
    const QStyle* style = button.style();
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    if (qobject_cast<const QCheckBox*>(&button)) {
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, &button).size();
    }
    if (qobject_cast<const QRadioButton*>(&button)) {
        return style->subElementRect(QStyle::SE_RadioButtonContents, &option, &button).size();
    }
    // A push button: its frame and the style's margin around the title.
    const int padding = style->pixelMetric(QStyle::PM_ButtonMargin, &option, &button) +
                        2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
    // Never negative, even for a button narrower than its padding.
    return QSizeF(std::max(0, button.width() - padding), button.height());
}

void fitToBox(QLabel& label) {
    // contentsRect() leaves the label's own margin in, so it comes off each side: 100 wide with
    // margin 4 leaves 92.
    const int margin = label.margin();
    const QSizeF room = label.contentsRect().adjusted(margin, margin, -margin, -margin).size();
    const TextFit fitted = fit(label.text(), label.font(), room, label.wordWrap(), true, dpiOf(label));
    if (fitted.font != label.font()) label.setFont(fitted.font);
    if (fitted.wrap != label.wordWrap()) label.setWordWrap(fitted.wrap);
}

void fitToBox(QAbstractButton& button) {
    // A button's title stays on one line.
    const TextFit fitted = fit(button.text(), button.font(), titleRoom(button), false, false, dpiOf(button));
    if (fitted.font != button.font()) button.setFont(fitted.font);
}

}  // namespace corvella::ui
