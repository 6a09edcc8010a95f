#include "settings/MonitorSettings.h"

#include "platform/Services.h"

namespace corvella {

namespace {
bool flag(const platform::UserDefaults& d, const char* key) {
    auto v = d.object(key);
    if (v) {
        if (const bool* b = std::get_if<bool>(&*v)) return *b;
    }
    return true;
}
}  // namespace

MonitorSettings MonitorSettings::load(const platform::UserDefaults& d) {
    return MonitorSettings(flag(d, "showCPU"), flag(d, "showMemory"), flag(d, "showDisk"), flag(d, "showBattery"));
}

void MonitorSettings::save(platform::UserDefaults& d) const {
    d.setBool("showCPU", showCPU);
    d.setBool("showMemory", showMemory);
    d.setBool("showDisk", showDisk);
    d.setBool("showBattery", showBattery);
}

void MonitorSettings::restoreDefaults(platform::UserDefaults& d) {
    for (const char* k : {"showCPU", "showMemory", "showDisk", "showBattery"}) d.remove(k);
}

MonitorSettings MonitorSettings::load() { return load(*platform::Services::current().defaults); }
void MonitorSettings::save() const { save(*platform::Services::current().defaults); }
void MonitorSettings::restoreDefaults() { restoreDefaults(*platform::Services::current().defaults); }

}  // namespace corvella
