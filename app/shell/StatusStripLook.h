#pragma once
// How the status strip looks: a dark rounded bar as tall as a menu bar, the title drawn on it
// with a margin on each side and its line box centred. Shared by the strip on screen and by the
// pictures taken of it, so both show the same thing.
#include <QImage>
#include <QSize>

#include "platform/ui/AttributedString.h"

class QPainter;

namespace corvella {

inline constexpr int kStatusStripHeight = 24;
inline constexpr double kStatusStripMargin = 8;

// The side of the program's mark, drawn on the strip in place of an empty title.
inline constexpr double kStatusStripMarkSize = 16;

// The strip's size for a title, in points: the title, or the mark when it is empty, between the
// two margins.
QSize statusStripSize(const ui::AttributedString& title);

// Paints the strip of `size` for the title; an empty title paints the program's mark.
void paintStatusStrip(QPainter& painter, const ui::AttributedString& title, QSize size);

// The strip as a picture, `devicePixelRatio` pixels per point.
QImage renderStatusStrip(const ui::AttributedString& title, double devicePixelRatio = 1);

}  // namespace corvella
