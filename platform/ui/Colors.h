#pragma once
// The named system colours, from one table. The status strip and the dashboard are dark, so the
// table holds the dark-appearance values.
#include <QColor>

#include "platform/ui/AttributedString.h"

namespace corvella::ui {

enum class NamedColor {
    Label,
    SecondaryLabel,
    TertiaryLabel,
    QuaternaryLabel,
    SystemBlue,
    SystemGreen,
    SystemOrange,
    SystemRed,
};

Rgba namedColor(NamedColor name);

// The colour as Qt draws it: the fractions are sRGB as they stand.
QColor toQColor(const Rgba& color);

}  // namespace corvella::ui
