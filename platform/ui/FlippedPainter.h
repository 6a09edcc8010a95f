#pragma once
// Drawing in a view's y-up coordinates: the origin is the view's lower-left corner, y grows
// upward, one point is one logical pixel, and text is drawn as one line whose line box has its
// lower-left corner at the given point. Rectangles are given by their lower-left corner.
//
// Two backends: QtFlippedPainter draws through a QPainter; RecordingPainter keeps a list of the
// operations (with rectangles, texts, fonts and colours in y-up points) that tests read, so exact
// facts are checked without depending on how fonts rasterise. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "platform/ui/AttributedString.h"

class QPainter;

namespace corvella::ui {

class FlippedPainter {
public:
    virtual ~FlippedPainter() = default;

    // The view's bounds: (0, 0, width, height).
    virtual QRectF bounds() const = 0;

    virtual void fillRect(const QRectF& rect, const Rgba& color) = 0;
    virtual void strokeRect(const QRectF& rect, const Rgba& color, double lineWidth = 1) = 0;
    virtual void fillOval(const QRectF& rect, const Rgba& color) = 0;
    virtual void strokeOval(const QRectF& rect, const Rgba& color, double lineWidth = 1) = 0;
    virtual void fillRoundedRect(const QRectF& rect, double xRadius, double yRadius, const Rgba& color) = 0;
    virtual void strokeRoundedRect(const QRectF& rect, double xRadius, double yRadius, const Rgba& color,
                                   double lineWidth = 1) = 0;
    // A straight line; the stroke is centred on it, as every stroke is.
    virtual void strokeLine(QPointF from, QPointF to, const Rgba& color, double lineWidth = 1) = 0;
    // One line of text (UTF-8) with its line box's lower-left corner at `at`: no wrapping, no
    // shortening; what falls outside the view is cut.
    virtual void drawText(const std::string& text, QPointF at, const FontSpec& font, const Rgba& color) = 0;
    // The text's line box: its advance and the font's ascent + descent.
    virtual QSizeF measureText(const std::string& text, const FontSpec& font) const = 0;
    // The whole image scaled into `rect`; `name` says what it shows (a symbol name), for recordings.
    virtual void drawImage(const QImage& image, const QRectF& rect, const std::string& name = {}) = 0;
    // Device pixels per point of what is drawn on, so images can be made sharp for it.
    virtual double devicePixelRatio() const { return 1; }
};

// How many images QtFlippedPainter has drawn at another size than their own pixels (each one a
// scaling) since the program started: what benchmarks read.
std::uint64_t imageScalings();

// The line box of `text` in `font` as both backends measure it. Needs the application object.
QSizeF measureTextLine(const std::string& text, const FontSpec& font);

// Draws on a QPainter whose device is `height` points tall (a widget, an image of that many
// logical pixels). Antialiased. The QPainter's own state is restored after each operation.
class QtFlippedPainter final : public FlippedPainter {
public:
    QtFlippedPainter(QPainter& painter, QSizeF size);
    QRectF bounds() const override { return QRectF(QPointF(0, 0), size_); }
    void fillRect(const QRectF& rect, const Rgba& color) override;
    void strokeRect(const QRectF& rect, const Rgba& color, double lineWidth) override;
    void fillOval(const QRectF& rect, const Rgba& color) override;
    void strokeOval(const QRectF& rect, const Rgba& color, double lineWidth) override;
    void fillRoundedRect(const QRectF& rect, double xRadius, double yRadius, const Rgba& color) override;
    void strokeRoundedRect(const QRectF& rect, double xRadius, double yRadius, const Rgba& color,
                           double lineWidth) override;
    void strokeLine(QPointF from, QPointF to, const Rgba& color, double lineWidth) override;
    void drawText(const std::string& text, QPointF at, const FontSpec& font, const Rgba& color) override;
    QSizeF measureText(const std::string& text, const FontSpec& font) const override;
    void drawImage(const QImage& image, const QRectF& rect, const std::string& name) override;
    double devicePixelRatio() const override;

    // A y-up rectangle in the QPainter's y-down coordinates.
    QRectF toDevice(const QRectF& rect) const;
    QPointF toDevice(QPointF point) const;

private:
    QPainter& p_;
    QSizeF size_;
};

// One recorded drawing operation, in y-up points.
struct PaintOp {
    enum class Kind {
        FillRect,
        StrokeRect,
        FillOval,
        StrokeOval,
        FillRoundedRect,
        StrokeRoundedRect,
        Line,
        Text,
        Image
    };
    Kind kind = Kind::FillRect;
    QRectF rect;           // shapes and images; for text, the line box at its point
    QPointF from, to;      // lines
    double radius = 0;     // rounded rectangles (x radius)
    double lineWidth = 0;  // strokes
    std::string text;      // text; for images, what the image shows
    FontSpec font;         // text
    Rgba color;            // everything but images
    qint64 image = 0;      // images: the image's cache key, which names its pixels
    bool operator==(const PaintOp&) const = default;
};

class RecordingPainter final : public FlippedPainter {
public:
    explicit RecordingPainter(QSizeF size) : size_(size) {}
    QRectF bounds() const override { return QRectF(QPointF(0, 0), size_); }
    void fillRect(const QRectF& rect, const Rgba& color) override;
    void strokeRect(const QRectF& rect, const Rgba& color, double lineWidth) override;
    void fillOval(const QRectF& rect, const Rgba& color) override;
    void strokeOval(const QRectF& rect, const Rgba& color, double lineWidth) override;
    void fillRoundedRect(const QRectF& rect, double xRadius, double yRadius, const Rgba& color) override;
    void strokeRoundedRect(const QRectF& rect, double xRadius, double yRadius, const Rgba& color,
                           double lineWidth) override;
    void strokeLine(QPointF from, QPointF to, const Rgba& color, double lineWidth) override;
    void drawText(const std::string& text, QPointF at, const FontSpec& font, const Rgba& color) override;
    QSizeF measureText(const std::string& text, const FontSpec& font) const override;
    void drawImage(const QImage& image, const QRectF& rect, const std::string& name) override;

    const std::vector<PaintOp>& ops() const { return ops_; }
    // The first text operation drawing exactly `text`, or null.
    const PaintOp* findText(const std::string& text) const;
    // Every operation of one kind, in drawing order.
    std::vector<PaintOp> ofKind(PaintOp::Kind kind) const;

private:
    QSizeF size_;
    std::vector<PaintOp> ops_;
};

}  // namespace corvella::ui
