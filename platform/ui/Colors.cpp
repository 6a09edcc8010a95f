/*
 * Looks colours up in a fixed table by name and appearance, and derives the appearance from a
 * window colour's lightness. To follow the desktop, pass the result of windowAppearance() to the
 * two-argument lookup; the one-argument form stays dark whatever the palette says. Nothing is
 * cached, so a palette change shows at the next call.
 */
#include "platform/ui/Colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace corvella::ui {

namespace {

constexpr Rgba rgb255(double r, double g, double b) { return Rgba{r / 255.0, g / 255.0, b / 255.0, 1}; }

}  // namespace

Rgba namedColor(NamedColor name, Appearance appearance) {
    const bool dark = appearance == Appearance::Dark;
    // Text colours are black or white with the alpha that gives their emphasis; the accents are a
    // little lighter on dark backgrounds so they keep their contrast.
    const double ink = dark ? 1.0 : 0.0;
    switch (name) {
        case NamedColor::Label: return Rgba{ink, ink, ink, 0.85};
        case NamedColor::SecondaryLabel: return Rgba{ink, ink, ink, dark ? 0.55 : 0.50};
        case NamedColor::TertiaryLabel: return Rgba{ink, ink, ink, dark ? 0.25 : 0.26};
        case NamedColor::QuaternaryLabel: return Rgba{ink, ink, ink, 0.10};
        case NamedColor::SystemBlue: return dark ? rgb255(10, 132, 255) : rgb255(0, 122, 255);
        case NamedColor::SystemGreen: return dark ? rgb255(48, 209, 88) : rgb255(52, 199, 89);
        case NamedColor::SystemOrange: return dark ? rgb255(255, 159, 10) : rgb255(255, 149, 0);
        case NamedColor::SystemRed: return dark ? rgb255(255, 69, 58) : rgb255(255, 59, 48);
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return Rgba{ink, ink, ink, 1};
}

Rgba namedColor(NamedColor name) { return namedColor(name, Appearance::Dark); }

Appearance appearanceFor(const QColor& windowColor) {
    // Exactly one half counts as light. Grey 240 has lightness 0.94 and gives Light; grey 30 has
    // 0.12 and gives Dark.
    return windowColor.toHsl().lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

Appearance windowAppearance() {
    // The Active group is named so that the answer doesn't depend on which window has the focus.
    return appearanceFor(QGuiApplication::palette().color(QPalette::Active, QPalette::Window));
}

QColor toQColor(const Rgba& c) {
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                            static_cast<float>(c.a));
}

}  // namespace corvella::ui
