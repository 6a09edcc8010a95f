#include "platform/ui/Fonts.h"

#include <cmath>
#include <map>
#include <tuple>

#include <QFontDatabase>

namespace corvella::ui {

namespace {

QFont::Weight qtWeight(FontWeight w) {
    switch (w) {
        case FontWeight::Regular: return QFont::Normal;
        case FontWeight::Medium: return QFont::Medium;
        case FontWeight::Semibold: return QFont::DemiBold;
        case FontWeight::Bold: return QFont::Bold;
    }
    return QFont::Normal;
}

// Fonts already made, by family, size and weight: finding the desktop's font asks the font
// configuration each time, and cards ask for the same few fonts on every draw.
using FontKey = std::tuple<int, double, int>;
std::map<FontKey, QFont>& madeFonts() {
    static std::map<FontKey, QFont> fonts;
    return fonts;
}

QString& pinnedFamily(FontFamily family) {
    static QString general, fixedPitch;
    return family == FontFamily::Monospaced ? fixedPitch : general;
}

}  // namespace

void pinFontFamilies(const QString& general, const QString& fixedPitch) {
    madeFonts().clear();
    pinnedFamily(FontFamily::System) = general;
    pinnedFamily(FontFamily::Monospaced) = fixedPitch;
}

QFont qfont(const FontSpec& spec) {
    const double px = spec.pointSize > 0 ? spec.pointSize : 13;  // also what a NaN size becomes
    const FontKey key{static_cast<int>(spec.family), px, static_cast<int>(spec.weight)};
    if (const auto made = madeFonts().find(key); made != madeFonts().end()) return made->second;
    QFont f = QFontDatabase::systemFont(spec.family == FontFamily::Monospaced ? QFontDatabase::FixedFont
                                                                              : QFontDatabase::GeneralFont);
    if (const QString& pinned = pinnedFamily(spec.family); !pinned.isEmpty()) {
        f.setFamilies({pinned});
        f.setStyleHint(spec.family == FontFamily::Monospaced ? QFont::Monospace : QFont::SansSerif);
    }
    if (px == std::floor(px)) {
        f.setPixelSize(static_cast<int>(px));
    } else {
        // Qt takes whole pixel sizes only; a fractional size goes through points at the 96 dpi
        // that off-screen images and the strip are drawn at.
        f.setPointSizeF(px * 72.0 / 96.0);
    }
    f.setWeight(qtWeight(spec.weight));
    f.setKerning(true);
    madeFonts().emplace(key, f);
    return f;
}

}  // namespace corvella::ui
