#pragma once
// Which readings the user wants to see.
#include "platform/UserDefaults.h"

namespace corvella {

struct MonitorSettings {
    bool showCPU = true;
    bool showMemory = true;
    bool showDisk = true;
    bool showBattery = true;

    MonitorSettings() = default;
    MonitorSettings(bool cpu, bool memory, bool disk, bool battery)
        : showCPU(cpu), showMemory(memory), showDisk(disk), showBattery(battery) {}

    static MonitorSettings load(const platform::UserDefaults& defaults);
    void save(platform::UserDefaults& defaults) const;
    static void restoreDefaults(platform::UserDefaults& defaults);
    static MonitorSettings load();
    void save() const;
    static void restoreDefaults();
};

}  // namespace corvella
