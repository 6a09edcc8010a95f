#pragma once
// One reading's chart in the history window: its title, the value and time axes, the severity
// lines, the kept values as lines with gaps where nothing is known, and a crosshair with the time
// and the values under it. Drawn with QPainter in the dashboard's palette. A new table repaints
// only the columns whose drawing changed. Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include <QRegion>
#include <QWidget>

#include "history/History.h"
#include "historywindow/HistoryLayout.h"

namespace corvella {

class HistoryChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 92;

    HistoryChart(const historyview::ChartSpec& spec, QWidget* parent = nullptr);

    const historyview::ChartSpec& spec() const { return spec_; }
    const history::Table& table() const { return *table_; }
    const historyview::ChartGeometry& layout() const { return geometry_; }

    // Shows `table`, invalidating only what differs from what is drawn now (nothing when nothing
    // does). The accessible description follows.
    // The window's charts share one table, which none of them changes.
    void setTable(std::shared_ptr<const history::Table> table);
    void setTable(const history::Table& table) { setTable(std::make_shared<const history::Table>(table)); }
    // The crosshair's row, shared by every chart of the window; absent hides it.
    void setCursorRow(std::optional<std::size_t> row);
    std::optional<std::size_t> cursorRow() const { return cursor_; }
    // Called when the pointer or an arrow key moves the crosshair on this chart.
    std::function<void(std::optional<std::size_t>)> onCursorMoved;

    // The title and description again, in the interface language now in force.
    void retranslate();
    // The local zone's offset the time labels use (seconds east of UTC).
    void setUtcOffset(int seconds);

    // What the last setTable/setCursorRow asked to repaint (empty: nothing), for tests.
    QRegion lastInvalidated() const { return lastInvalidated_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void relayout();
    void invalidate(const QRegion& region);
    QRect cursorBand(std::optional<std::size_t> row) const;
    QRect readoutRect() const;
    std::string readout() const;
    void moveCursor(std::optional<std::size_t> row);

    historyview::ChartSpec spec_;
    std::shared_ptr<const history::Table> table_ = std::make_shared<const history::Table>();
    historyview::ChartGeometry geometry_;
    std::optional<std::size_t> cursor_;
    int utcOffset_ = 0;
    QRegion lastInvalidated_;
    QSize layoutSize_;  // the size geometry_ was laid out for
};

// Makes screen readers see each chart as a named group (its title) whose description is the
// range's summary in words. Idempotent.
void installHistoryAccessibility();

}  // namespace corvella
