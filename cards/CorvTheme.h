#pragma once
// The cards' colour palette: calibrated RGBA fractions, mapped straight to sRGB.
#include "platform/ui/AttributedString.h"

namespace corvella::CorvTheme {

using ui::Rgba;

inline constexpr Rgba divider{1.0, 1.0, 1.0, 0.08};  // calibrated white 1.0
inline constexpr Rgba emerald{0.06, 0.73, 0.51, 1.0};
inline constexpr Rgba emeraldBg{0.06, 0.73, 0.51, 0.14};
inline constexpr Rgba emeraldBorder{0.06, 0.73, 0.51, 0.35};
inline constexpr Rgba amber{0.96, 0.62, 0.04, 1.0};
inline constexpr Rgba amberBg{0.96, 0.62, 0.04, 0.14};
inline constexpr Rgba amberBorder{0.96, 0.62, 0.04, 0.4};
inline constexpr Rgba macBlue{0.23, 0.51, 0.96, 1.0};
inline constexpr Rgba critRed{0.94, 0.27, 0.27, 1.0};
inline constexpr Rgba critBg{0.94, 0.27, 0.27, 0.14};
inline constexpr Rgba textWhite{1.0, 1.0, 1.0, 1.0};
inline constexpr Rgba textSecondary{0.58, 0.64, 0.72, 1.0};
inline constexpr Rgba textMuted{0.39, 0.45, 0.55, 1.0};
inline constexpr Rgba unlitBar{0.12, 0.16, 0.23, 1.0};

// Beside the palette the cards use the fully transparent colour, and the system orange
// (ui::namedColor(ui::NamedColor::SystemOrange)) for the processor's "Hot" state.
inline constexpr Rgba clear{0.0, 0.0, 0.0, 0.0};

}  // namespace corvella::CorvTheme
