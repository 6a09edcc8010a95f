// The controller's operations for the status title: each hands a snapshot of the controller's state
// to the plain functions in StatusTitle.h, and the queued update sets what they build on the status
// item.
#include "app/AppDelegate.h"
#include "app/present/PanelWords.h"
#include "app/present/StatusTitle.h"
#include "platform/StatusBar.h"
#include "settings/LocalizationManager.h"

namespace corvella {

void AppDelegate::updateStatusTitle() {
    // Only queued: the builds of one cycle run after it and all see its final state.
    onMainQueue([](AppDelegate& app) { app.showTitle(ReadingSnapshot::of(app.metrics)); });
}

void AppDelegate::showTitle(const ReadingSnapshot& snapshot) {
    if (!statusItem) return;
    const std::vector<TitleSegment> segments = title::segments(snapshot, settings, palette());
    if (auto* sink = dynamic_cast<TitleSegmentSink*>(statusItem.get())) {
        sink->showSegments(segments);
    } else if (statusItem->hasButton()) {
        statusItem->setAttributedTitle(title::build(segments, palette()));
    }
    statusItem->setPanelReadings(panel::panelReadings(snapshot, settings, [](std::string_view key) { return L(key); }));
}

TitlePalette AppDelegate::palette() const { return TitlePalette{neutralText, warnOrange, critRed, okGreen}; }

ui::AttributedString AppDelegate::buildStatusTitle() const {
    return title::build(ReadingSnapshot::of(metrics), settings, palette());
}

ui::AttributedString AppDelegate::makeSegment(const std::string& symbol, const std::string& text, const ui::Rgba& color,
                                              bool showDot, bool isCrit) const {
    return title::makeSegment(palette(), symbol, text, color, showDot, isCrit);
}

QImage AppDelegate::symbolImage(const std::string& name, const ui::Rgba& color) const {
    return title::symbolImage(name, color);
}

ThermalInfo AppDelegate::thermalInfo() const {
    return title::thermalInfo(title::thermalState(ReadingSnapshot::of(metrics)), palette());
}

bool AppDelegate::colorForMem(double percent) const { return title::colorForMem(percent); }

bool AppDelegate::colorForDisk(double percent) const { return title::colorForDisk(percent); }

std::string AppDelegate::formatBatteryMenuBar() const {
    // Without a battery, the text of an empty one: the zeros a reading not taken has always shown.
    return title::formatBatteryMenuBar(ReadingSnapshot::of(metrics).battery.value_or(BatteryValue{}));
}

}  // namespace corvella
