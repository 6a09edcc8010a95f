/*
 * Shows one chart of the history window and lets the mouse or the keys move a crosshair over its
 * rows. setTable swaps in new data, relayout turns it into geometry_, and paintEvent draws from
 * geometry_, table_ and cursor_. Because painting is clipped to the requested region, whatever
 * changes one of those three must also invalidate the pixels it affects. User input goes through
 * moveCursor, which tells onCursorMoved; setCursorRow moves the crosshair without telling it. The
 * code reads table_ without a null check and relies on cursor_ being a valid row of it.
 */
#include "historywindow/HistoryChart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "cards/CorvTheme.h"
#include "historywindow/DenseLine.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Theme.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {

using historyview::ValueKind;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// alphaScale multiplies the colour's own alpha, and the product must stay within 0 to 1: an alpha
// of 0.8 scaled by 1 / 0.8 comes out opaque.
QColor qcolor(const ui::Rgba& c, double alphaScale = 1) {
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                            static_cast<float>(c.a * alphaScale));
}

const ui::FontSpec kTitleFont{ui::FontFamily::System, 11, ui::FontWeight::Medium};
const ui::FontSpec kLabelFont{ui::FontFamily::System, 9, ui::FontWeight::Regular};
const ui::FontSpec kReadoutFont{ui::FontFamily::Monospaced, 10, ui::FontWeight::Regular};
// The longest readout has to fit this width, since a changed text repaints no more than
// readoutRect().
constexpr double kReadoutWidth = 300;

// The label a value axis writes at a tick.
std::string tickLabel(ValueKind kind, double value) { return historyview::formatValue(kind, value); }

// Gives the chart the role of a grouping; its name and description are the widget's own, which
// retranslate and setTable keep current.
class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Grouping) {}
};

// Qt asks with the class name from the meta-object, so the string must follow the class and its
// namespace if either is renamed. Null leaves other objects to other factories.
QAccessibleInterface* chartAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("corvella::HistoryChart") || !object || !object->isWidgetType()) return nullptr;
    return new ChartAccessible(static_cast<QWidget*>(object));
}

}  // namespace

// The function-local static installs the factory at the first call; later charts find it done.
void installHistoryAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(chartAccessibleFactory);
        return true;
    }();
    (void)installed;
}

HistoryChart::HistoryChart(const historyview::ChartSpec& spec, QWidget* parent) : QWidget(parent), spec_(spec) {
    installHistoryAccessibility();
    setObjectName(QStringLiteral("chart_") + QLatin1String(spec.name.data(), static_cast<qsizetype>(spec.name.size())));
    setMinimumSize(360, kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, mouseMoveEvent would come only while a button is held, and the crosshair
    // would not follow a hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The chart paints every pixel of its rectangle over the window's own background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Sets the accessible name, which paintEvent also draws as the visible title.
    retranslate();
}

// The offset shifts the time ticks and their labels, so the layout is made anew and the whole
// chart repainted.
void HistoryChart::setUtcOffset(int seconds) {
    if (seconds == utcOffset_) return;
    utcOffset_ = seconds;
    relayout();
    invalidate(rect());
}

void HistoryChart::retranslate() {
    setAccessibleName(qs(L(spec_.titleKey)));
    setAccessibleDescription(qs(historyview::summarySentence(spec_, *table_)));
    update();
}

// Remembers the size the geometry was made for, which paintEvent compares with the current one. It
// asks for no repaint; that is the caller's part.
void HistoryChart::relayout() {
    layoutSize_ = size();
    geometry_ = historyview::layoutChart(spec_, *table_, QSizeF(layoutSize_), utcOffset_);
}

// Collects what was asked for in lastInvalidated_, which setTable and setCursorRow empty first.
// Repaints through a bare update(), as for focus or a new language, are not recorded there.
void HistoryChart::invalidate(const QRegion& region) {
    lastInvalidated_ += region;
    if (!region.isEmpty()) update(region);
}

// Repaints only what differs between the old table and the new one. Null stands for an empty
// table, so that table_ can be read unchecked everywhere else.
void HistoryChart::setTable(std::shared_ptr<const history::Table> shared) {
    if (!shared) shared = std::make_shared<const history::Table>();
    const history::Table& table = *shared;
    // Valid only until table_ is replaced below, which may free the old table. `table` stays
    // valid, as table_ then holds it.
    const history::Table& shown = *table_;
    const bool sameRows = table.range == shown.range && table.start == shown.start && table.step == shown.step &&
                          table.rows.size() == shown.rows.size() &&
                          std::equal(table.rows.begin(), table.rows.end(), shown.rows.begin(),
                                     [](const history::Row& a, const history::Row& b) {
                                         // NaN is unequal to itself: compare the bits (a row
                                         // is doubles alone, no padding).
                                         // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                                         return std::memcmp(a.data(), b.data(), sizeof(history::Row)) == 0;
                                     });
    // Emptied before the early return, so that an unchanged table leaves an empty region behind.
    lastInvalidated_ = QRegion();
    if (sameRows) return;
    // Both texts are taken while the old table and cursor are still in place, to be compared with
    // the new ones below.
    const std::string before = readout();
    const std::string emptyBefore = historyview::emptyChartText(spec_, *table_);
    // From here until relayout() geometry_ is moved from and must not be read.
    historyview::ChartGeometry previous = std::move(geometry_);
    table_ = std::move(shared);
    // The cursor is a row index, not a time: row 59 is dropped when the new table has 40 rows.
    // This must precede readout(), which indexes the rows with it unchecked.
    if (cursor_ && *cursor_ >= table_->rows.size()) cursor_.reset();
    relayout();
    invalidate(historyview::changedRegion(previous, geometry_, size()));
    // The words in place of the lines came or went, or changed.
    if (historyview::emptyChartText(spec_, *table_) != emptyBefore) invalidate(geometry_.plot.toAlignedRect());
    if (readout() != before) invalidate(readoutRect());
    // The dots on the crosshair sit at the row's values, which may have changed though the row
    // number did not.
    if (cursor_) invalidate(cursorBand(cursor_));
    const QString description = qs(historyview::summarySentence(spec_, *table_));
    // Assistive tools are told only when the sentence differs, not at every new table.
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// A row past the end counts as no cursor. As onCursorMoved is not called here, its handler may
// call this on any chart, this one included, without looping.
void HistoryChart::setCursorRow(std::optional<std::size_t> row) {
    if (row && *row >= table_->rows.size()) row.reset();
    lastInvalidated_ = QRegion();
    if (row == cursor_) return;
    // The old band must be asked for before cursor_ changes, or the former crosshair would stay on
    // screen.
    invalidate(cursorBand(cursor_));
    cursor_ = row;
    invalidate(cursorBand(cursor_));
    invalidate(readoutRect());
}

QRect HistoryChart::cursorBand(std::optional<std::size_t> row) const {
    if (!row) return {};
    const double x = historyview::xOfRow(geometry_, *table_, *row);
    // Eleven pixels hold the line and its dots after rounding: for x = 100.7 the band is pixels 95
    // to 105, the line is centred on 101.5 and the dots reach from 99 to 104.
    return QRect(static_cast<int>(std::floor(x)) - 5, 0, 11, height());
}

// The strip above the plot, ending at its right edge: with the plot's right at 812.3 it starts at
// 813 - 300 = 513. It follows geometry_, so it is right only after relayout().
QRect HistoryChart::readoutRect() const {
    const int right = static_cast<int>(std::ceil(geometry_.plot.right()));
    return QRect(right - static_cast<int>(kReadoutWidth), 0, static_cast<int>(kReadoutWidth),
                 static_cast<int>(geometry_.plot.top()));
}

// The time and values under the crosshair, or the last known values without it.
std::string HistoryChart::readout() const {
    std::string text;
    std::optional<std::size_t> row = cursor_;
    // A row is named by the end of its step: row 4 at a 60-second step reads start + 300 s.
    if (row)
        text = historyview::formatTime(table_->start + static_cast<std::int64_t>(*row + 1) * table_->step,
                                       table_->range, utcOffset_) +
               "  ";
    bool first = true;
    for (std::size_t i = 0; i < spec_.seriesCount; ++i) {
        const historyview::SeriesSpec& s = spec_.series[i];
        // A line with no value in the whole range (no temperature sensor) says nothing.
        const historyview::Summary sum = historyview::summarize(*table_, s.column, s.scale);
        if (sum.count == 0) continue;
        const double value = row ? table_->rows[*row][static_cast<std::size_t>(s.column)] * s.scale : sum.last;
        if (!first) text += "  ";
        first = false;
        if (!s.wordKey.empty()) text += L(s.wordKey) + " ";
        text += historyview::formatValue(s.kind, value);
    }
    return text;
}

// Passes on cursor_ rather than `row`, so the handler gets the row after the range check. It is
// called even when the row stayed the same, as for small moves of the mouse within one row.
void HistoryChart::moveCursor(std::optional<std::size_t> row) {
    setCursorRow(row);
    if (onCursorMoved) onCursorMoved(cursor_);
}

void HistoryChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // Four pixels of slack on each side make the first and last rows easier to reach: with the
    // plot's left at 50, the crosshair appears from 46.
    if (geometry_.plot.adjusted(-4, 0, 4, 0).contains(at)) {
        moveCursor(historyview::rowAt(geometry_, *table_, at.x()));
    } else {
        moveCursor(std::nullopt);
    }
}

// This also clears a cursor that was set with the keys.
void HistoryChart::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    moveCursor(std::nullopt);
}

void HistoryChart::keyPressEvent(QKeyEvent* event) {
    const std::size_t rows = table_->rows.size();
    // With no rows, `rows - 1` below would wrap round to a huge index.
    if (rows == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Shift moves ten rows at a time.
    const std::size_t stride = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
        // Without a cursor, Left and Right both begin at the newest row. The test comes before the
        // subtraction because the index is unsigned: Shift+Left from row 4 gives 0.
        case Qt::Key_Left: moveCursor(cursor_ ? (*cursor_ > stride ? *cursor_ - stride : 0) : rows - 1); return;
        case Qt::Key_Right: moveCursor(cursor_ ? std::min(rows - 1, *cursor_ + stride) : rows - 1); return;
        case Qt::Key_Home: moveCursor(0); return;
        case Qt::Key_End: moveCursor(rows - 1); return;
        case Qt::Key_Escape:
            // Escape is used up only when there is a crosshair to remove; otherwise the base class
            // gets it and the parent may act on it.
            if (cursor_) {
                moveCursor(std::nullopt);
                return;
            }
            break;
        default: break;
    }
    QWidget::keyPressEvent(event);
}

void HistoryChart::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void HistoryChart::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void HistoryChart::paintEvent(QPaintEvent* event) {
    // Drawn into a picture before it was ever shown, the chart may not have had its resize event.
    if (layoutSize_ != size()) relayout();
    QPainter p(this);
    p.setClipRegion(event->region());
    // Dividing by the colour's own alpha makes the fill opaque, as WA_OpaquePaintEvent demands;
    // otherwise old pixels would show through.
    p.fillRect(event->rect(), qcolor(ui::theme::dashboardBackground, 1 / ui::theme::dashboardBackground.a));
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF plot = geometry_.plot;
    const QFont labelFont = ui::qfont(kLabelFont);

    // Title, and the readout at the plot's right end.
    p.setFont(ui::qfont(kTitleFont));
    p.setPen(qcolor(CorvTheme::textSecondary));
    p.drawText(QRectF(8, 0, plot.left() + 160, plot.top()), Qt::AlignLeft | Qt::AlignVCenter, accessibleName());
    p.setFont(ui::qfont(kReadoutFont));
    p.setPen(qcolor(cursor_ ? CorvTheme::textWhite : CorvTheme::textSecondary));
    p.drawText(QRectF(readoutRect()), Qt::AlignRight | Qt::AlignVCenter, qs(readout()));

    // The grid and the value labels.
    p.setFont(labelFont);
    // With the plot from 20 to 120 and an axis of 0 to 100, the value 25 lies at 120 - 100 * 0.25
    // = 95. An axis without extent puts everything at the bottom instead of dividing by zero.
    const auto yOf = [&](const historyview::Axis& axis, double v) {
        const double span = axis.max - axis.min;
        return plot.bottom() - plot.height() * (span > 0 ? (v - axis.min) / span : 0);
    };
    const ValueKind leftKind = spec_.series[0].kind;
    for (double tick : geometry_.left.ticks) {
        // The half centres a one-pixel pen on a pixel row; on a whole number antialiasing would
        // smear it over two.
        const double y = std::round(yOf(geometry_.left, tick)) + 0.5;
        p.setPen(QPen(qcolor(CorvTheme::divider), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(qcolor(CorvTheme::textMuted));
        p.drawText(QRectF(0, y - 7, plot.left() - 6, 14), Qt::AlignRight | Qt::AlignVCenter,
                   qs(tickLabel(leftKind, tick)));
    }
    if (geometry_.right) {
        for (std::size_t i = 0; i < spec_.seriesCount; ++i) {
            if (!spec_.series[i].rightAxis) continue;
            for (double tick : geometry_.right->ticks) {
                const double y = yOf(*geometry_.right, tick);
                p.setPen(qcolor(spec_.series[i].color));
                p.drawText(QRectF(plot.right() + 6, y - 7, 60, 14), Qt::AlignLeft | Qt::AlignVCenter,
                           qs(tickLabel(spec_.series[i].kind, tick)));
            }
        }
    }
    // The time labels under the plot.
    p.setPen(qcolor(CorvTheme::textMuted));
    for (const auto& [x, tick] : geometry_.timeTicks) {
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
        p.drawText(QRectF(x - 40, plot.bottom() + 2, 80, 14), Qt::AlignHCenter | Qt::AlignVCenter, qs(tick.label));
    }

    // Charging shade under everything else that is drawn in the plot.
    for (const auto& [x0, x1] : geometry_.shaded) {
        p.fillRect(QRectF(x0, plot.top(), x1 - x0, plot.height()), qcolor(CorvTheme::emeraldBg));
    }
    // The severity lines, faint.
    for (const auto& [y, threshold] : geometry_.thresholds) {
        const ui::Rgba& c = threshold.severity == Severity::Critical ? CorvTheme::critRed : CorvTheme::amber;
        p.setPen(QPen(qcolor(c, 0.4), 1));
        const double line = std::round(y) + 0.5;
        p.drawLine(QPointF(plot.left(), line), QPointF(plot.right(), line));
    }

    // The values.
    // Bevelled joins and flat ends: a dense day of values has a join at nearly every pixel, and
    // round ones are stroked as curves, several times the cost for no difference at 1.5 pixels.
    // A lone value is still drawn as a round dot. The lines are drawn as Qt strokes them, without
    // its cost (see DenseLine.h), and only in the rectangles the paint event asks for.
    for (std::size_t si = 0; si < geometry_.lines.size(); ++si) {
        // The lines are matched to the series by index, so layoutChart must keep the order of
        // spec_.series.
        const QColor color = qcolor(spec_.series[si].color);
        const QPen linePen(color, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        const QPen dotPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        for (const auto& stretch : geometry_.lines[si]) {
            if (stretch.size() == 1) {
                p.setPen(dotPen);
                p.drawPoint(stretch.front());
            } else {
                p.setPen(linePen);
                // Taking the rectangles singly pays off when the cursor moves: its narrow bands
                // and the readout have a bounding rectangle covering much more of the line.
                for (const QRect& exposed : event->region()) historyview::drawDenseLine(p, stretch, QRectF(exposed));
            }
        }
    }

    if (const std::string empty = historyview::emptyChartText(spec_, *table_); !empty.empty()) {
        p.setFont(labelFont);
        p.setPen(qcolor(CorvTheme::textMuted));
        p.drawText(plot, Qt::AlignCenter, qs(empty));
    }

    // The crosshair.
    if (cursor_) {
        const double x = std::round(historyview::xOfRow(geometry_, *table_, *cursor_)) + 0.5;
        p.setPen(QPen(qcolor(CorvTheme::textWhite, 0.55), 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        for (std::size_t si = 0; si < spec_.seriesCount; ++si) {
            const historyview::SeriesSpec& s = spec_.series[si];
            const double v = table_->rows[*cursor_][static_cast<std::size_t>(s.column)] * s.scale;
            // A step that was not measured is NaN and gets no dot.
            if (!std::isfinite(v)) continue;
            const historyview::Axis& axis = s.rightAxis && geometry_.right ? *geometry_.right : geometry_.left;
            p.setPen(Qt::NoPen);
            p.setBrush(qcolor(s.color));
            // A value beyond its axis has its dot held at the plot's edge.
            p.drawEllipse(QPointF(x, std::clamp(yOf(axis, v), plot.top(), plot.bottom())), 2.5, 2.5);
        }
    }

    if (hasFocus()) {
        p.setPen(QPen(qcolor(CorvTheme::emerald, 0.9), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by one, the two-pixel pen covers the outermost two pixels without being cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

}  // namespace corvella
