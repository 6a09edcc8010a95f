#include "settings/MonitorSettings.h"

#include "platform/Services.h"

namespace corvella {

namespace {

platform::UserDefaults& installedDefaults() { return *platform::Services::current().defaults; }

}  // namespace

MonitorSettings MonitorSettings::load(const platform::UserDefaults& defaults) {
    MonitorSettings settings;
    for (const ReadingChoice& choice : kReadingChoices) {
        const auto stored = defaults.object(choice.key);
        const bool* flag = stored ? std::get_if<bool>(&*stored) : nullptr;
        settings.*choice.field = flag != nullptr ? *flag : choice.byDefault;
    }
    return settings;
}

void MonitorSettings::save(platform::UserDefaults& defaults) const {
    for (const ReadingChoice& choice : kReadingChoices) defaults.setBool(choice.key, this->*choice.field);
}

void MonitorSettings::restoreDefaults(platform::UserDefaults& defaults) {
    for (const ReadingChoice& choice : kReadingChoices) defaults.remove(choice.key);
}

bool MonitorSettings::shows(ReadingId reading) const {
    for (const ReadingChoice& choice : kReadingChoices) {
        if (choice.reading == reading) return this->*choice.field;
    }
    return false;
}

MonitorSettings MonitorSettings::load() { return load(installedDefaults()); }

void MonitorSettings::save() const { save(installedDefaults()); }

void MonitorSettings::restoreDefaults() { restoreDefaults(installedDefaults()); }

bool showStripSetting(const platform::UserDefaults& defaults) {
    const auto stored = defaults.object("showStrip");
    if (!stored) return true;
    const bool* value = std::get_if<bool>(&*stored);
    return value == nullptr || *value;
}

}  // namespace corvella
