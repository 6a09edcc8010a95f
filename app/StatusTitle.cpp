// The status title: one segment per chosen reading, each a tinted symbol and a value, coloured
// and emphasised by severity.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QGuiApplication>

#include "app/Corvella.h"
#include "platform/Dispatch.h"
#include "platform/StatusBar.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Symbols.h"
#include "settings/LocalizationManager.h"

namespace corvella {

namespace {

constexpr double kSymbolSide = 13;
constexpr double kSymbolPointSize = 11;
constexpr double kValuePointSize = 11;
constexpr double kDotPointSize = 7;
constexpr double kValueKern = 0.15;
constexpr double kCriticalBackgroundAlpha = 0.12;

std::string percentText(double percent) {
    char buf[32];
    // Rounds for display only; severity is judged on the unrounded value, so 85.4 reads "85%" yet
    // already counts as a warning.
    std::snprintf(buf, sizeof buf, "%.0f%%", percent);
    return buf;
}

// Symbols are drawn at least at twice the point grid, finer on finer screens: sharp on a dense
// screen or picture, and an exact 2:1 reduction on an ordinary one.
double symbolPixelRatio() {
    // The cast gives null without an application object or with a console-only one; the ratio is
    // then 2. A screen at 1.25 also gives 2, one at 2.5 gives 3.
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return std::max(2.0, app ? std::ceil(app->devicePixelRatio()) : 1.0);
}

// Charging wins over the level. Otherwise the nearest quarter is chosen, so 61 shows the half-full
// symbol and 62 the three-quarter one. Values outside 0–100 fall through to the empty symbol.
std::string batterySymbol(std::int64_t percent, bool charging) {
    if (charging) return "battery.100.bolt";
    if (percent >= 87 && percent <= 100) return "battery.100";
    if (percent >= 62 && percent <= 86) return "battery.75";
    if (percent >= 37 && percent <= 61) return "battery.50";
    if (percent >= 12 && percent <= 36) return "battery.25";
    return "battery.0";
}

}  // namespace

// The title is built when the queued call runs, not when this is called, and nothing happens if
// the status item or its button is absent by then.
void AppDelegate::updateStatusTitle() {
    // Only queued: the builds of one cycle run after it and all see its final state.
    onMainQueue([](AppDelegate& app) {
        if (app.statusItem && app.statusItem->hasButton()) app.statusItem->setAttributedTitle(app.buildStatusTitle());
    });
}

// Collects a segment for each enabled reading in the order thermal, memory, disk, battery, then
// joins them. With nothing enabled the result is an empty title.
ui::AttributedString AppDelegate::buildStatusTitle() const {
    ui::AttributedRun separator;
    separator.text = "   ";
    separator.font = ui::FontSpec{ui::FontFamily::System, 11, ui::FontWeight::Regular};
    separator.foreground = ui::namedColor(ui::NamedColor::QuaternaryLabel);

    std::vector<ui::AttributedString> segments;
    if (settings.showCPU) {
        const ThermalInfo t = thermalInfo();
        // The dot starts at level 50, so the warm state gets an orange dot without the critical
        // styling, while hot and critical get a red one.
        segments.push_back(makeSegment(t.symbol, t.text, t.color, t.critical || t.level >= 50, t.critical));
    }
    if (settings.showMemory) {
        // Despite its name the helper returns whether the value is critical, not a colour. Memory
        // at 85 is neutral, at 90 orange with a dot, at 96 red, bold and with a background.
        const bool crit = colorForMem(memPercent);
        const bool warn = memPercent > 85;
        segments.push_back(makeSegment("memorychip", percentText(memPercent),
                                       crit ? critRed : warn ? warnOrange : neutralText, crit || warn, crit));
    }
    if (settings.showDisk) {
        // Same scheme as memory with lower limits: above 80 warns, above 90 is critical.
        const bool crit = colorForDisk(diskPercent);
        const bool warn = diskPercent > 80;
        segments.push_back(makeSegment("internaldrive", percentText(diskPercent),
                                       crit ? critRed : warn ? warnOrange : neutralText, crit || warn, crit));
    }
    if (settings.showBattery && hasBattery) {
        // The battery has no warning step, so one flag drives both dot and emphasis. At 14 percent
        // it is critical when discharging, but green when charging.
        const bool crit = batteryPercent <= 14 && !batteryCharging;
        const ui::Rgba& color = crit ? critRed : batteryCharging ? okGreen : neutralText;
        segments.push_back(makeSegment(batterySymbol(batteryPercent, batteryCharging), formatBatteryMenuBar(), color,
                                       crit, crit));
    }

    ui::AttributedString title;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Added only between segments, so a hidden reading leaves no stray gap at either end.
        if (i > 0) title.append(separator);
        title.append(segments[i]);
    }
    return title;
}

// Lays out one segment as an optional dot, the symbol, a space and the value. The dot takes its
// own severity colour, while symbol and value share the caller's.
ui::AttributedString AppDelegate::makeSegment(const std::string& symbol, const std::string& text,
                                              const ui::Rgba& color, bool showDot, bool isCrit) const {
    ui::AttributedString s;
    if (showDot) {
        ui::AttributedRun dot;
        dot.text = "\u25CF ";
        dot.font = ui::FontSpec{ui::FontFamily::System, kDotPointSize, ui::FontWeight::Bold};
        dot.foreground = isCrit ? critRed : warnOrange;
        dot.baselineOffset = 1;
        s.append(std::move(dot));
    }

    ui::Attachment attachment;
    attachment.symbolName = symbol;
    attachment.image = symbolImage(symbol, color);
    attachment.x = 0;
    attachment.y = -2;
    attachment.width = kSymbolSide;
    attachment.height = kSymbolSide;
    ui::AttributedRun symbolRun;
    symbolRun.attachment = std::move(attachment);
    s.append(std::move(symbolRun));

    ui::AttributedRun space;
    space.text = " ";
    s.append(std::move(space));

    ui::AttributedRun value;
    value.text = text;
    value.font = ui::FontSpec{ui::FontFamily::Monospaced, kValuePointSize,
                              isCrit ? ui::FontWeight::Bold : ui::FontWeight::Semibold};
    value.foreground = color;
    value.kern = kValueKern;
    // The highlight is the value's own colour at 12 percent opacity, leaving the text readable on
    // top.
    if (isCrit) value.background = color.withAlpha(kCriticalBackgroundAlpha);
    s.append(std::move(value));
    return s;
}

QImage AppDelegate::symbolImage(const std::string& name, const ui::Rgba& color) const {
    const double dpr = symbolPixelRatio();
    const QImage symbol = ui::symbol(name, kSymbolPointSize, ui::FontWeight::Medium, ui::SymbolScale::Medium, dpr);
    // Without a symbol the segment carries an empty picture, though its 13-point box is still set.
    if (symbol.isNull()) return {};
    return ui::tintedSymbol(symbol, color, QSizeF(kSymbolSide, kSymbolSide), dpr);
}

// Maps the numeric state to text, level, colour, critical flag and symbol. The level decides
// whether a dot is shown; an unexpected state gets level 0 and neutral colour, so it never looks
// like an alarm.
ThermalInfo AppDelegate::thermalInfo() const {
    switch (thermalState) {
        case 0: return {L("thermal_normal"), 20, neutralText, false, "thermometer.low"};
        case 1: return {L("thermal_warm"), 50, warnOrange, false, "thermometer.medium"};
        case 2: return {L("thermal_hot"), 80, critRed, true, "thermometer.high"};
        case 3: return {L("thermal_critical"), 100, critRed, true, "thermometer.sun.fill"};
        default: return {L("thermal_unknown"), 0, neutralText, false, "thermometer.medium"};
    }
}

bool AppDelegate::colorForMem(double percent) const { return percent > 95; }

bool AppDelegate::colorForDisk(double percent) const { return percent > 90; }

// The first match wins: the full flag gives "100%" even if the percentage lags behind, then a
// positive time is shown in place of the percentage. With 80 percent and a time of 0 or less, the
// result is "80%".
std::string AppDelegate::formatBatteryMenuBar() const {
    if (batteryFullyCharged) return "100%";
    if (batteryPercent > 99) return "100%";
    if (batteryTime > 0) return formatTime(batteryTime);
    return std::to_string(batteryPercent) + "%";
}

}  // namespace corvella
