#pragma once
// The colours the program draws outside the cards, each defined here once: the status title's
// palette, the strip, the tray icon, the dashboard's panel and the first-launch window. The cards' palette is CorvTheme
// (cards/CorvTheme.h); the named system colours come from Colors.h.
#include "platform/ui/AttributedString.h"

namespace corvella::ui::theme {

// The status title's four colours. The title's red is lighter than the cards' red.
Rgba titleNeutralText();  // the label colour at 0.85
inline constexpr Rgba titleWarnOrange{1.0, 0.58, 0.0, 0.95};
inline constexpr Rgba titleCritRed{1.0, 0.25, 0.25, 0.95};
inline constexpr Rgba titleOkGreen{0.2, 0.78, 0.35, 0.9};

// The dark bar the title is drawn on, and the square behind the tray icon's mark.
inline constexpr Rgba stripBackground{22 / 255.0, 22 / 255.0, 24 / 255.0, 224 / 255.0};
inline constexpr Rgba trayBackground{22 / 255.0, 22 / 255.0, 24 / 255.0, 235 / 255.0};
// The program's mark on the tray icon and on an empty strip.
inline constexpr Rgba markGreen{0.2, 0.78, 0.35, 1.0};

// The first-launch window: the warm and hot steps of its thermal legend (the normal step is the
// system green, the critical one the system red). Its check mark is markGreen.
inline constexpr Rgba legendWarmOrange{1.0, 0.58, 0.0, 1.0};
inline constexpr Rgba legendHotOrange{1.0, 0.35, 0.0, 1.0};

// The dashboard's panel: the cards are drawn for a dark, slightly translucent menu.
inline constexpr Rgba dashboardBackground{30 / 255.0, 30 / 255.0, 32 / 255.0, 242 / 255.0};
inline constexpr Rgba dashboardBorder{1.0, 1.0, 1.0, 0.10};

}  // namespace corvella::ui::theme
