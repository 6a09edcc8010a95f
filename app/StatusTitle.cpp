// The status title. (Placeholder until the title lands: plain text segments.)
#include <cstdio>

#include "app/Corvella.h"
#include "platform/Dispatch.h"
#include "platform/StatusBar.h"

namespace corvella {

void AppDelegate::updateStatusTitle() {
    services_.dispatch->async([this] {
        if (statusItem && statusItem->hasButton()) statusItem->setAttributedTitle(buildStatusTitle());
    });
}

ui::AttributedString AppDelegate::buildStatusTitle() const {
    ui::AttributedString title;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f%%", memPercent);
    if (settings.showMemory) title.append(makeSegment("memorychip", buf, neutralText));
    return title;
}

ui::AttributedString AppDelegate::makeSegment(const std::string& symbol, const std::string& text,
                                              const ui::Rgba& color, bool, bool) const {
    ui::AttributedString s;
    ui::AttributedRun r;
    r.text = text;
    r.foreground = color;
    (void)symbol;
    s.append(r);
    return s;
}

QImage AppDelegate::symbolImage(const std::string&, const ui::Rgba&) const { return {}; }
ThermalInfo AppDelegate::thermalInfo() const { return {}; }
bool AppDelegate::colorForMem(double p) const { return p > 95; }
bool AppDelegate::colorForDisk(double p) const { return p > 90; }
std::string AppDelegate::formatBatteryMenuBar() const { return std::to_string(batteryPercent) + "%"; }

}  // namespace corvella
