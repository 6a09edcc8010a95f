#pragma once
// Measuring and drawing an attributed string as one line, the way the status strip shows it.
#include <QPointF>

#include "platform/ui/AttributedString.h"

class QPainter;

namespace corvella::ui {

// Extent of a line around its baseline, in points: ascent above, descent below (both ≥ 0).
struct LineMetrics {
    double width = 0;
    double ascent = 0;
    double descent = 0;
    double height() const { return ascent + descent; }
};

// A run without a font is shown in the regular system font of 13 points; without a colour, in
// the label colour. A run takes the advance of its text or of its widthOf text, whichever is
// wider, digits laid out as tabular figures where the run asks for them.
LineMetrics measureLine(const AttributedString& line);

// Draws the line with its baseline starting at `origin` (Qt coordinates, y down). A run's
// background covers the whole line box, from `origin.y() - metrics.ascent` down to the descent,
// for the advance of the run's own text. Text is kerned by each run's kern after every character; a positive
// baseline offset raises the run; an attachment's bounds are relative to the baseline, y up.
void drawLine(QPainter& painter, const AttributedString& line, QPointF origin, const LineMetrics& metrics);

}  // namespace corvella::ui
