#pragma once
// Fonts by family, size and weight. A size of N points is N logical pixels, fractions included.
#include <QFont>

#include "platform/ui/AttributedString.h"

namespace corvella::ui {

// The desktop's general font (System) or fixed-pitch font (Monospaced) at the size and weight.
// Needs the application object. Main thread only.
QFont qfont(const FontSpec& spec);

// Replaces the desktop's two fonts by named families (empty: the desktop's again), so that
// pictures and measurements come out the same on every machine. Main thread only.
void pinFontFamilies(const QString& general, const QString& fixedPitch);

}  // namespace corvella::ui
