#pragma once
// What every dashboard card shares: a widget of fixed size that paints nothing of its own
// background and draws its content in y-up points through ui::FlippedPainter, plus the drawing
// rules the cards have in common (margins, section titles, the bottom divider, tinted symbols).
// Main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "platform/ui/AttributedString.h"
#include "platform/ui/FlippedPainter.h"

namespace corvella {

class CorvCardView : public QWidget {
public:
    // Left-aligned content starts this far from the left edge; right-aligned content ends this
    // far from the right edge.
    static constexpr double kMargin = 14;

    // The card's whole picture in its own y-up points. Tests call it with a recording painter.
    virtual void draw(ui::FlippedPainter& painter) = 0;

    // The card's width and height in points.
    double W() const { return width(); }
    double H() const { return height(); }

    // Asks for the card to be drawn again when what it draws has changed since the last request:
    // an open dashboard is not repainted for readings that look the same. Every change of what
    // draw() shows goes through here.
    void setNeedsDisplay();

    // What a screen reader hears of the card, in the interface language: its name (the section
    // title) and its texts (the values, a word, advice). Read when asked, so always current.
    virtual std::string spokenName() const { return {}; }
    virtual std::string spokenText() const { return {}; }

protected:
    CorvCardView(double width, double height);
    void paintEvent(QPaintEvent* event) override;

    // Sets the card's height, keeping its origin and width.
    void setCardHeight(double height);

    // The five section titles: system font 10 bold, textSecondary, at `at`.
    static void drawSectionTitle(ui::FlippedPainter& p, const std::string& title, QPointF at);
    // The faint rule on the card's lower edge, from the left margin to the right one.
    static void drawBottomDivider(ui::FlippedPainter& p);
    // Draws `text` so that it ends at the right margin, at height `y`; returns where it starts.
    static double drawRightAligned(ui::FlippedPainter& p, const std::string& text, double y, const ui::FontSpec& font,
                                   const ui::Rgba& color);
    // The named symbol in one flat colour, filling `rect`; nothing when the symbol is unknown.
    static void drawTintedSymbol(ui::FlippedPainter& p, const std::string& name, double pointSize,
                                 ui::FontWeight weight, const ui::Rgba& color, const QRectF& rect);

private:
    std::optional<std::vector<ui::PaintOp>> drawn_;  // what draw() gave at the last request
};

// A y-up rectangle of a card (lower-left corner, size) as the widget's y-down geometry.
QRect cardFrame(double cardHeight, double x, double y, double w, double h);

}  // namespace corvella
