#include "platform/ui/AttributedLine.h"

#include <algorithm>
#include <vector>

#include <QFontMetricsF>
#include <QPainter>

#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"

namespace corvella::ui {

namespace {

constexpr FontSpec kDefaultFont{FontFamily::System, 13, FontWeight::Regular};

QFont runFont(const AttributedRun& run) {
    QFont f = qfont(run.font.value_or(kDefaultFont));
    // Set on the font itself, so the advances measured with it include the kern.
    if (run.kern != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, run.kern);
    return f;
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The advance every digit gets as a tabular figure: the font's widest digit's. 0 where the
// font's digits all have one advance already (fixed-pitch fonts, most interface fonts), so the
// text is laid out and drawn as Qt does it. (Qt 6.4 cannot ask a font for its "tnum" figures.)
double tabularCell(const QFontMetricsF& fm) {
    double narrowest = fm.horizontalAdvance(QLatin1Char('0'));
    double widest = narrowest;
    for (char d = '1'; d <= '9'; ++d) {
        const double a = fm.horizontalAdvance(QLatin1Char(d));
        narrowest = std::min(narrowest, a);
        widest = std::max(widest, a);
    }
    return widest - narrowest > 1e-6 ? widest : 0;
}

// A piece of a run's text and where it is drawn from the run's start: the text between digits as
// it is, and each digit alone, centred in its cell.
struct Piece {
    QString text;
    double x = 0;
};

struct RunLayout {
    std::vector<Piece> pieces;
    double advance = 0;      // what the run takes on the line
    double textAdvance = 0;  // what its own text takes: the background's width
};

RunLayout layoutText(const QFontMetricsF& fm, const QString& text, double cell) {
    RunLayout l;
    if (cell <= 0) {
        l.pieces.push_back({text, 0});
        l.advance = fm.horizontalAdvance(text);
        return l;
    }
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) {
        if (to <= from) return;
        const QString chunk = text.mid(from, to - from);
        l.pieces.push_back({chunk, l.advance});
        l.advance += fm.horizontalAdvance(chunk);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isDigit(text[i])) continue;
        flush(i);
        l.pieces.push_back({QString(text[i]), l.advance + (cell - fm.horizontalAdvance(text[i])) / 2});
        l.advance += cell;
        from = i + 1;
    }
    flush(text.size());
    return l;
}

RunLayout layoutRun(const AttributedRun& run, const QFont& font) {
    const QFontMetricsF fm(font);
    const double cell = run.tabularDigits ? tabularCell(fm) : 0;
    RunLayout l = layoutText(fm, QString::fromStdString(run.text), cell);
    l.textAdvance = l.advance;
    if (!run.widthOf.empty())
        l.advance = std::max(l.advance, layoutText(fm, QString::fromStdString(run.widthOf), cell).advance);
    return l;
}

}  // namespace

LineMetrics measureLine(const AttributedString& line) {
    LineMetrics m;
    for (const auto& run : line.runs) {
        if (run.attachment) {
            const Attachment& a = *run.attachment;
            m.width += a.width;
            m.ascent = std::max(m.ascent, a.y + a.height);
            m.descent = std::max(m.descent, -a.y);
            continue;
        }
        const QFont font = runFont(run);
        const QFontMetricsF fm(font);
        m.width += layoutRun(run, font).advance;
        m.ascent = std::max(m.ascent, fm.ascent() + run.baselineOffset);
        m.descent = std::max(m.descent, fm.descent() - run.baselineOffset);
    }
    return m;
}

void drawLine(QPainter& p, const AttributedString& line, QPointF origin, const LineMetrics& metrics) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    double x = origin.x();
    const double baseline = origin.y();
    for (const auto& run : line.runs) {
        if (run.attachment) {
            const Attachment& a = *run.attachment;
            const QRectF box(x + a.x, baseline - (a.y + a.height), a.width, a.height);
            if (run.background)
                p.fillRect(QRectF(x, baseline - metrics.ascent, a.width, metrics.height()), toQColor(*run.background));
            if (!a.image.isNull()) p.drawImage(box, a.image);
            x += a.width;
            continue;
        }
        const QFont font = runFont(run);
        const RunLayout layout = layoutRun(run, font);
        if (run.background) {
            p.fillRect(QRectF(x, baseline - metrics.ascent, layout.textAdvance, metrics.height()),
                       toQColor(*run.background));
        }
        p.setFont(font);
        p.setPen(toQColor(run.foreground.value_or(namedColor(NamedColor::Label))));
        for (const Piece& piece : layout.pieces)
            p.drawText(QPointF(x + piece.x, baseline - run.baselineOffset), piece.text);
        x += layout.advance;
    }
    p.restore();
}

}  // namespace corvella::ui
