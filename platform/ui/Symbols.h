#pragma once
// Our symbol set: vector artwork for every symbol name the program shows, drawn black on
// transparent in a square canvas, looked up by name at a point size and weight.
#include <cstdint>
#include <string_view>

#include <QImage>
#include <QSizeF>

#include "platform/ui/AttributedString.h"

namespace corvella::ui {

// How large the symbol stands beside text of its point size.
enum class SymbolScale { Small = 1, Medium = 2, Large = 3 };

// True when the set has artwork for `name`.
bool hasSymbol(std::string_view name);

// The symbol, or a null image when the set has no artwork for `name`. The canvas is square: its
// side is about 13/11 of the point size at medium scale (13 points for 11), larger or smaller
// with the scale; heavier weights draw thicker strokes. `devicePixelRatio` device pixels per
// point. Rendered images are kept, so asking again costs a lookup. Main thread only.
QImage symbol(std::string_view name, double pointSize, FontWeight weight, SymbolScale scale = SymbolScale::Medium,
              double devicePixelRatio = 1);

// The tinting recipe: a canvas of `size` points filled with `color`, then the symbol drawn over
// the whole canvas with destination-in composition, so the colour survives exactly where the
// symbol is opaque. A null symbol gives a null image. Tinted images are kept too (by the symbol
// image, colour, size and pixel ratio), so a repaint with the same look draws nothing afresh.
QImage tintedSymbol(const QImage& symbol, const Rgba& color, QSizeF size, double devicePixelRatio = 1);

// How many symbols and tinted symbols have been drawn afresh since the program started (each is
// an image scaling); what benchmarks read to see that repaints come from the caches.
struct SymbolRenders {
    std::uint64_t symbols = 0;
    std::uint64_t tinted = 0;
};
SymbolRenders symbolRenders();

}  // namespace corvella::ui
