#include "settings/MonitorSettings.h"

#include "platform/Services.h"

namespace corvella {

namespace {

// The fields in their persisted order, each with its key.
struct Field {
    const char* key;
    bool MonitorSettings::*flag;
};
constexpr Field kFields[] = {
    {"showCPU", &MonitorSettings::showCPU},
    {"showMemory", &MonitorSettings::showMemory},
    {"showDisk", &MonitorSettings::showDisk},
    {"showBattery", &MonitorSettings::showBattery},
};

platform::UserDefaults& installedDefaults() { return *platform::Services::current().defaults; }

}  // namespace

MonitorSettings MonitorSettings::load(const platform::UserDefaults& defaults) {
    MonitorSettings settings;
    for (const auto& field : kFields) {
        const auto stored = defaults.object(field.key);
        const bool* flag = stored ? std::get_if<bool>(&*stored) : nullptr;
        settings.*field.flag = flag != nullptr ? *flag : true;
    }
    return settings;
}

void MonitorSettings::save(platform::UserDefaults& defaults) const {
    for (const auto& field : kFields) defaults.setBool(field.key, this->*field.flag);
}

void MonitorSettings::restoreDefaults(platform::UserDefaults& defaults) {
    for (const auto& field : kFields) defaults.remove(field.key);
}

MonitorSettings MonitorSettings::load() { return load(installedDefaults()); }

void MonitorSettings::save() const { save(installedDefaults()); }

void MonitorSettings::restoreDefaults() { restoreDefaults(installedDefaults()); }

}  // namespace corvella
