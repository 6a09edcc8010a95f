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

// The strip's size for a title, in points. An empty title still gets the two margins.
QSize statusStripSize(const ui::AttributedString& title);

// Paints the strip of `size` for the title; an empty title paints nothing at all.
void paintStatusStrip(QPainter& painter, const ui::AttributedString& title, QSize size);

// The strip as a picture, `devicePixelRatio` pixels per point.
QImage renderStatusStrip(const ui::AttributedString& title, double devicePixelRatio = 1);

}  // namespace corvella
