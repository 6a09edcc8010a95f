/*
 * Builds labels by setting the name, font, colour and frame on a new QLabel, which its parent,
 * when there is one, owns and deletes.
 */
#include "platform/ui/Labels.h"

#include <QPalette>
#include <QWidget>

#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/LayerView.h"

namespace corvella::ui {

QString qs(const std::string& text) { return QString::fromStdString(text); }

void setTextColor(QWidget& widget, const Rgba& color) {
    // Starting from the widget's current palette keeps its other colours.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, toQColor(color));
    palette.setColor(QPalette::Text, toQColor(color));
    widget.setPalette(palette);
}

QLabel* makeLabel(const QString& text, const FontSpec& font, const Rgba& color, QWidget* parent, const QRectF& frame,
                  const char* name) {
    auto* label = new QLabel(text, parent);
    if (name) label->setObjectName(name);
    label->setFont(qfont(font));
    setTextColor(*label, color);
    // Flipping uses the parent's present height, so size the parent first.
    setFrame(*label, frame);
    return label;
}

}  // namespace corvella::ui
