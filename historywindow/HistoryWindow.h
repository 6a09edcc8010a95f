#pragma once
// The history window: one chart per reading, stacked, with buttons for the last hour, 24 hours
// and 30 days, and beside each chart the reading's "show in the status bar" check box, the same
// choice the settings window makes. It reads the kept history from a history::Source and reports
// every click through its actions; what a click does is the controller's business. Main thread only.
#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "history/History.h"
#include "settings/MonitorSettings.h"

class QPushButton;

namespace corvella {

class HistoryChart;
class TaggedCheckBox;

struct HistoryWindowActions {
    // A reading's check box was clicked; the sender shows the new state and carries the row of
    // readingChoices() it stands for as its tag, as the settings window's boxes do.
    std::function<void(TaggedCheckBox& sender)> toggleSetting;
};

class HistoryWindow : public QWidget {
public:
    static constexpr int kWidth = 720;

    // `source` may be null (no history is kept): the charts then say that nothing is kept. It has
    // to outlive the window.
    HistoryWindow(const history::Source* source, const MonitorSettings& settings, HistoryWindowActions actions);

    // Reads the shown range again and repaints what changed: once a cycle while the window is open.
    void refresh();
    void setRange(history::Range range);
    history::Range range() const { return range_; }

    // Shows `settings` in the check boxes (a state set here is not a click: no action runs).
    void showSettings(const MonitorSettings& settings);
    // The title and every text again, in the interface language now in force.
    void retranslate();

    const std::vector<HistoryChart*>& charts() const { return charts_; }
    // Beside each chart, in the same order; null where the reading has no choice in the settings.
    const std::vector<TaggedCheckBox*>& showBoxes() const { return boxes_; }

protected:
    // Escape closes the window (a chart's crosshair takes the first Escape).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setCursorRow(std::optional<std::size_t> row);

    const history::Source* source_ = nullptr;
    HistoryWindowActions actions_;
    history::Range range_ = history::Range::Hour;
    std::vector<QPushButton*> rangeButtons_;
    std::vector<HistoryChart*> charts_;
    std::vector<TaggedCheckBox*> boxes_;
};

}  // namespace corvella
