#include "platform/ui/Colors.h"

namespace corvella::ui {

Rgba namedColor(NamedColor name) {
    switch (name) {
        case NamedColor::Label: return Rgba{1, 1, 1, 0.85};
        case NamedColor::SecondaryLabel: return Rgba{1, 1, 1, 0.55};
        case NamedColor::TertiaryLabel: return Rgba{1, 1, 1, 0.25};
        case NamedColor::QuaternaryLabel: return Rgba{1, 1, 1, 0.10};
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
