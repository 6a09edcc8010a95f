#pragma once
// The named system colours, from one table, in a light and a dark appearance. The status strip
// and the dashboard are always dark; ordinary windows follow the desktop's palette.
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

enum class Appearance { Light, Dark };

// The colour in `appearance`.
Rgba namedColor(NamedColor name, Appearance appearance);
// The dark value: what the strip and the dashboard draw with.
Rgba namedColor(NamedColor name);

// The appearance of ordinary windows: dark when the application palette's window colour is dark
// (HSL lightness below one half), light otherwise. Needs the application object. Main thread only.
Appearance windowAppearance();
// The same decision for a given window colour.
Appearance appearanceFor(const QColor& windowColor);

// The colour as Qt draws it: the fractions are sRGB as they stand.
QColor toQColor(const Rgba& color);

}  // namespace corvella::ui
