/*
 * Builds the history window, a row of range buttons above a grid of charts with their check boxes,
 * and keeps its parts in step. A range button leads through setRange to refresh, which reads one
 * table from the source and hands it to every chart. A crosshair moved on one chart comes back
 * through onCursorMoved and is set on all of them. A click on a box goes out through the
 * toggleSetting action, and showSettings brings the settings' state back in. boxes_ runs parallel
 * to charts_, with null where a reading has no setting.
 */
#include "historywindow/HistoryWindow.h"

#include <cmath>
#include <iterator>
#include <memory>

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "cards/CorvTheme.h"
#include "historywindow/HistoryChart.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Theme.h"
#include "settings/LocalizationManager.h"
#include "settingswindow/SettingsWindow.h"

namespace corvella {

namespace {

struct RangeButton {
    history::Range range;
    const char* objectName;
    const char* key;
};
// The buttons are made in this order, and setRange and retranslate pair them with these rows by
// position.
constexpr RangeButton kRangeButtons[] = {
    {history::Range::Hour, "range1h", "history_range_hour"},
    {history::Range::Day, "range24h", "history_range_day"},
    {history::Range::Month, "range30d", "history_range_month"},
};

// The length is passed along because a string_view need not end in a zero.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Colour parts are kept as 0–1 and written as 0–255, so 0.5 becomes 128; the alpha stays a
// fraction.
QString css(const ui::Rgba& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(std::lround(c.r * 255))
        .arg(std::lround(c.g * 255))
        .arg(std::lround(c.b * 255))
        .arg(c.a, 0, 'f', 3);
}

// The row of readingChoices() that shows or hides `reading`; -1 when the settings have none.
int choiceRow(ReadingId reading) {
    // The row found becomes the box's tag, with which showSettings looks the reading up again, so
    // the list has to keep its order while the window lives.
    const auto choices = readingChoices();
    for (int row = 0; row < static_cast<int>(choices.size()); ++row) {
        if (choices[static_cast<std::size_t>(row)].reading == reading) return row;
    }
    return -1;
}

int localUtcOffset() { return QDateTime::currentDateTime().offsetFromUtc(); }

}  // namespace

// The source is kept as a bare pointer and read at every refresh, so it has to outlive the window;
// null is allowed and gives empty charts.
HistoryWindow::HistoryWindow(const history::Source* source, const MonitorSettings& settings,
                             HistoryWindowActions actions)
    : QWidget(nullptr, Qt::Window), source_(source), actions_(std::move(actions)) {
    setObjectName("historyWindow");
    // The dashboard's dark panel, opaque, with its palette's texts.
    const ui::Rgba bg = ui::theme::dashboardBackground;
    // The single arg calls fill %1 to %3, the lowest numbers first, and the last call fills %4 to
    // %8 at once, so their order matters. The box's transparent border is as wide as its focus
    // border, so its text does not shift when it gets the focus.
    setStyleSheet(
        QStringLiteral("QWidget#historyWindow { background: rgb(%1, %2, %3); }"
                       "QPushButton { color: %4; background: transparent; border: 1px solid %5;"
                       " border-radius: 5px; padding: 3px 12px; }"
                       "QPushButton:checked { color: %6; background: %7; border-color: %8; }"
                       "QPushButton:focus, QCheckBox:focus { outline: none; border: 2px solid %6; }"
                       "QCheckBox { color: %4; border: 2px solid transparent; border-radius: 4px; padding: 1px; }")
            .arg(std::lround(bg.r * 255))
            .arg(std::lround(bg.g * 255))
            .arg(std::lround(bg.b * 255))
            .arg(css(CorvTheme::textSecondary), css(CorvTheme::divider), css(CorvTheme::emerald),
                 css(CorvTheme::emeraldBg), css(CorvTheme::emeraldBorder)));
    // A subclass of QWidget does not paint a style sheet's background without this.
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    for (const RangeButton& r : kRangeButtons) {
        auto* button = new QPushButton(this);
        button->setObjectName(r.objectName);
        // Checkable but not exclusive by Qt's rule, which would leave only the checked one on
        // the Tab chain: setRange checks one and unchecks the others.
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFont(ui::qfont({ui::FontFamily::System, 11, ui::FontWeight::Medium}));
        button->setChecked(r.range == range_);
        const history::Range range = r.range;
        connect(button, &QPushButton::clicked, this, [this, range] { setRange(range); });
        buttons->addWidget(button);
        rangeButtons_.push_back(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 1);
    int row = 0;
    // The Tab chain runs from the last range button to the first chart, then its box, then the
    // next chart.
    QWidget* previous = rangeButtons_.back();
    for (const historyview::ChartSpec& spec : historyview::chartSpecs()) {
        auto* chart = new HistoryChart(spec, this);
        chart->setUtcOffset(localUtcOffset());
        chart->onCursorMoved = [this](std::optional<std::size_t> r) { setCursorRow(r); };
        grid->addWidget(chart, row, 0);
        charts_.push_back(chart);
        setTabOrder(previous, chart);
        previous = chart;

        TaggedCheckBox* box = nullptr;
        if (const int choice = choiceRow(spec.reading); choice >= 0) {
            box = new TaggedCheckBox(QString(), choice, this);
            box->setObjectName(QStringLiteral("show_") + qs(spec.name));
            box->setFont(ui::qfont({ui::FontFamily::System, 11, ui::FontWeight::Regular}));
            box->setFocusPolicy(Qt::StrongFocus);
            // Clicks only: a state set by the program is not a user's choice.
            connect(box, &QCheckBox::clicked, this, [this, box] {
                // The action may be unset, and calling an empty std::function throws.
                if (actions_.toggleSetting) actions_.toggleSetting(*box);
            });
            grid->addWidget(box, row, 1, Qt::AlignTop);
            setTabOrder(previous, box);
            previous = box;
        }
        // Pushed even when null, so that boxes_[i] belongs to charts_[i].
        boxes_.push_back(box);
        ++row;
    }
    column->addLayout(grid);
    column->addStretch(1);

    // The texts go in before sizeHint is asked for below, since the height depends on them.
    retranslate();
    showSettings(settings);
    resize(kWidth, sizeHint().height());
    // The charts have their places before the window is first shown (or drawn into a picture).
    column->activate();
    refresh();
}

void HistoryWindow::retranslate() {
    setWindowTitle(qs(L("history_title")));
    for (std::size_t i = 0; i < rangeButtons_.size(); ++i) rangeButtons_[i]->setText(qs(L(kRangeButtons[i].key)));
    for (HistoryChart* chart : charts_) chart->retranslate();
    for (TaggedCheckBox* box : boxes_) {
        if (box) box->setText(qs(L("history_show_in_bar")));
    }
    // Runs after the charts were retranslated, so the boxes take over the names in the new
    // language.
    for (std::size_t i = 0; i < charts_.size(); ++i) {
        if (boxes_[i]) boxes_[i]->setAccessibleDescription(charts_[i]->accessibleName());
    }
}

void HistoryWindow::refresh() {
    // One read serves all charts, so they show the same rows and a crosshair row means the same
    // time in each.
    const auto table =
        std::make_shared<const history::Table>(source_ ? source_->table(range_) : history::Table{range_, 0, 0, {}, {}});
    for (HistoryChart* chart : charts_) chart->setTable(table);
}

void HistoryWindow::setRange(history::Range range) {
    // Runs even when the range stays the same: a click on the checked button has just unchecked
    // it, and this checks it again.
    for (std::size_t i = 0; i < rangeButtons_.size(); ++i) {
        const QSignalBlocker quiet(rangeButtons_[i]);
        rangeButtons_[i]->setChecked(kRangeButtons[i].range == range);
    }
    if (range == range_) return;
    range_ = range;
    // A row number belongs to the old table and would point at another time in the new one, so the
    // crosshair goes first.
    setCursorRow(std::nullopt);
    refresh();
}

void HistoryWindow::showSettings(const MonitorSettings& settings) {
    for (TaggedCheckBox* box : boxes_) {
        if (!box) continue;
        // setChecked would send toggled; blocked, a state that comes from the settings is not
        // reported as a change.
        const QSignalBlocker quiet(box);
        const auto choices = readingChoices();
        const int tag = box->tag();
        if (tag >= 0 && tag < static_cast<int>(choices.size()))
            box->setChecked(settings.shows(choices[static_cast<std::size_t>(tag)].reading));
    }
}

void HistoryWindow::setCursorRow(std::optional<std::size_t> row) {
    // Includes the chart that reported the move.
    for (HistoryChart* chart : charts_) chart->setCursorRow(row);
}

void HistoryWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Other keys go on to the base class, which leaves those it does not use to be handled
    // elsewhere.
    QWidget::keyPressEvent(event);
}

}  // namespace corvella
