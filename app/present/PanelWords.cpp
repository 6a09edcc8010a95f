#include "app/present/PanelWords.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "app/present/StatusTitle.h"
#include "platform/Host.h"
#include "platform/Utf8.h"
#include "sampling/ReadingModel.h"
#include "settings/LocalizationManager.h"
#include "settings/ReadingWords.h"

namespace corvella::panel {

namespace {

constexpr std::string_view kLabelSeparator = " \u00B7 ";  // a middle dot between spaces
// A battery time as wide as the title ever writes one.
constexpr std::string_view kWidestBatteryText = "99h 59m";

std::string wholePercent(double percent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", percent);
    return buf;
}

// Characters, not bytes: the thermal words of most tables are not ASCII.
std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool batteryShown(const ReadingSnapshot& r, const MonitorSettings& s) { return s.showBattery && r.battery; }

std::string batteryWords(const BatteryValue& b, const Lookup& text) {
    const bool full = b.fullyCharged || b.percent > 99;
    return batteryInWords(full ? 100 : b.percent, b.fullyCharged, b.charging,
                          b.minutes && *b.minutes > 0 ? formatTime(*b.minutes) : std::string(), text);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// A gauge in words, a channel at a time: "Processor load 42 %", "Network 1.2 MB/s received,
// 30 kB/s sent", or "… not read yet" before the rate's second reading.
std::string gaugeWords(const ReadingDescriptor& gauge, const ReadingSnapshot& r, const Lookup& text) {
    const std::vector<double>* values = r.gauges.find(gauge.id);
    if (!values || values->size() < gauge.channels.size())
        return withValue(text("words_not_read"), text(gauge.labelKey));
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < gauge.channels.size(); ++i) {
        // A share is said as a whole number before the words' own percent sign.
        const double v = (*values)[i];
        const std::string value =
            gauge.unit == ReadingUnit::Share ? wholePercent(sharePercent(v)) : title::valueText(gauge.unit, v);
        parts.push_back(withValue(text(gauge.channels[i].wordsKey), value));
    }
    return joined(parts, text("words_separator"));
}

// Each gauge chosen, in table order.
void addGauges(const MonitorSettings& s, const std::function<void(const ReadingDescriptor&)>& add) {
    for (const ReadingDescriptor& d : readingDescriptors()) {
        if (isGauge(d) && s.shows(d.id)) add(d);
    }
}

}  // namespace

std::string titleInWords(const ReadingSnapshot& r, const MonitorSettings& s, const Lookup& text) {
    std::vector<std::string> parts;
    if (s.showCPU) {
        std::string processor = withValue(text(descriptor(ReadingId::Thermal).wordsKey),
                                          text(title::thermalWordKey(title::thermalState(r))));
        // The temperature that decided the state, where a sensor gave one: what a reader of the
        // tooltip or a screen reader wants next to the word.
        if (r.thermal && r.thermal->celsius) processor += " (" + title::degreesText(*r.thermal->celsius) + ")";
        parts.push_back(std::move(processor));
    }
    if (s.showMemory)
        parts.push_back(withValue(text(descriptor(ReadingId::Memory).wordsKey), wholePercent(title::memoryPercent(r))));
    if (s.showDisk)
        parts.push_back(withValue(text(descriptor(ReadingId::Disk).wordsKey), wholePercent(title::diskPercent(r))));
    if (batteryShown(r, s)) parts.push_back(batteryWords(*r.battery, text));
    addGauges(s, [&](const ReadingDescriptor& d) { parts.push_back(gaugeWords(d, r, text)); });
    return joined(parts, text("words_separator"));
}

std::string titleLabel(const ReadingSnapshot& r, const MonitorSettings& s, const Lookup& text) {
    std::vector<std::string> parts;
    if (s.showCPU) parts.push_back(title::thermalText(r, s, text(title::thermalWordKey(title::thermalState(r)))));
    if (s.showMemory) parts.push_back(title::percentText(title::memoryPercent(r)));
    if (s.showDisk) parts.push_back(title::percentText(title::diskPercent(r)));
    if (batteryShown(r, s)) parts.push_back(title::formatBatteryMenuBar(*r.battery));
    addGauges(s, [&](const ReadingDescriptor& d) { parts.push_back(title::gaugeText(d, r.gauges.find(d.id))); });
    return joined(parts, kLabelSeparator);
}

std::string titleLabelGuide(const ReadingSnapshot& r, const MonitorSettings& s, const Lookup& text) {
    std::vector<std::string> parts;
    if (s.showCPU) {
        std::string widest;
        for (const ThermalStateLook& look : thermalLooks()) {
            const std::string word = text(look.wordKey);
            if (characters(word) > characters(widest)) widest = word;
        }
        // Three digits at most: the hottest sensor reading a processor gives is below 1000 °C.
        parts.push_back(s.showDegrees ? widest + " " + title::degreesText(100) : widest);
    }
    if (s.showMemory) parts.emplace_back("100%");
    if (s.showDisk) parts.emplace_back("100%");
    if (batteryShown(r, s)) parts.emplace_back(kWidestBatteryText);
    addGauges(s, [&](const ReadingDescriptor& d) { parts.push_back(title::widestGaugeText(d)); });
    return joined(parts, kLabelSeparator);
}

bool needsAttention(const ReadingSnapshot& r) {
    const int thermal = title::thermalState(r);
    return thermal == platform::kThermalSerious || thermal == platform::kThermalCritical ||
           (r.battery && title::batteryIsCritical(*r.battery));
}

platform::PanelReadings panelReadings(const ReadingSnapshot& snapshot, const MonitorSettings& s, const Lookup& text) {
    platform::PanelReadings r;
    // What the panel shows is capped: a string table or a sensor can make any of them long, and a
    // panel lays out whatever it is given.
    r.words = platform::elided(titleInWords(snapshot, s, text));
    r.label = platform::elided(titleLabel(snapshot, s, text));
    r.labelGuide = platform::elided(titleLabelGuide(snapshot, s, text));
    r.needsAttention = needsAttention(snapshot);
    r.openDashboardText = text("panel_open_dashboard");
    r.settingsText = text("panel_settings");
    r.historyText = text("history_open");
    r.quitText = text("panel_quit");
    return r;
}

}  // namespace corvella::panel
