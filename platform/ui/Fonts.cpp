#include "platform/ui/Fonts.h"

#include <cmath>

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

QString& pinnedFamily(FontFamily family) {
    static QString general, fixedPitch;
    return family == FontFamily::Monospaced ? fixedPitch : general;
}

}  // namespace

void pinFontFamilies(const QString& general, const QString& fixedPitch) {
    pinnedFamily(FontFamily::System) = general;
    pinnedFamily(FontFamily::Monospaced) = fixedPitch;
}

QFont qfont(const FontSpec& spec) {
    QFont f = QFontDatabase::systemFont(spec.family == FontFamily::Monospaced ? QFontDatabase::FixedFont
                                                                              : QFontDatabase::GeneralFont);
    if (const QString& pinned = pinnedFamily(spec.family); !pinned.isEmpty()) {
        f.setFamilies({pinned});
        f.setStyleHint(spec.family == FontFamily::Monospaced ? QFont::Monospace : QFont::SansSerif);
    }
    const double px = spec.pointSize > 0 ? spec.pointSize : 13;
    if (px == std::floor(px)) {
        f.setPixelSize(static_cast<int>(px));
    } else {
        // Qt takes whole pixel sizes only; a fractional size goes through points at the 96 dpi
        // that off-screen images and the strip are drawn at.
        f.setPointSizeF(px * 72.0 / 96.0);
    }
    f.setWeight(qtWeight(spec.weight));
    f.setKerning(true);
    return f;
}

}  // namespace corvella::ui
