#include "platform/ui/Colors.h"

namespace corvella::ui {

Rgba namedColor(NamedColor name) {
    switch (name) {
        case NamedColor::Label: return Rgba{1, 1, 1, 0.85};
        case NamedColor::SecondaryLabel: return Rgba{1, 1, 1, 0.55};
        case NamedColor::TertiaryLabel: return Rgba{1, 1, 1, 0.25};
        case NamedColor::QuaternaryLabel: return Rgba{1, 1, 1, 0.10};
        case NamedColor::SystemBlue: return Rgba{10 / 255.0, 132 / 255.0, 1, 1};
        case NamedColor::SystemGreen: return Rgba{48 / 255.0, 209 / 255.0, 88 / 255.0, 1};
        case NamedColor::SystemOrange: return Rgba{1, 159 / 255.0, 10 / 255.0, 1};
        case NamedColor::SystemRed: return Rgba{1, 69 / 255.0, 58 / 255.0, 1};
    }
    return Rgba{1, 1, 1, 1};
}

}  // namespace corvella::ui

namespace corvella::ui {

QColor toQColor(const Rgba& c) {
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                            static_cast<float>(c.a));
}

}  // namespace corvella::ui
