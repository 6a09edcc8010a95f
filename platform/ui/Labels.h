#pragma once
// Plain labels as the program's windows make them (the settings window, the first-launch
// window): one text, one font, one colour, at a frame given y up like every other frame.
#include <string>

#include <QLabel>
#include <QRectF>
#include <QString>

#include "platform/ui/AttributedString.h"

class QWidget;

namespace corvella::ui {

// UTF-8 text, as the string tables and the readings hold it, for Qt.
QString qs(const std::string& text);

// Sets the colour a widget draws its text in (window text and edited text alike).
void setTextColor(QWidget& widget, const Rgba& color);

// A label with no border, no background and no editing, placed at `frame` in `parent`; `name` is
// its object name, left empty when null.
QLabel* makeLabel(const QString& text, const FontSpec& font, const Rgba& color, QWidget* parent, const QRectF& frame,
                  const char* name = nullptr);

}  // namespace corvella::ui
