/*
 * Moves the user's choice of readings between user defaults and a plain MonitorSettings value. The
 * list from readingChoices() drives loading, saving and restoring, so a reading with a settings
 * key takes part in all three without code of its own here. shows() and setShows() hide where a
 * flag lives: four readings have their own bool, the others share the bits of shownGauges.
 */
#include "settings/MonitorSettings.h"

#include <string>
#include <vector>

#include "platform/Services.h"

namespace corvella {

namespace {

// The overloads without an argument go through here, so the services must have their user defaults
// installed before one is called.
platform::UserDefaults& installedDefaults() { return *platform::Services::current().defaults; }

// Two passes over the reading table put the non-gauges first and keep table order within each
// group. Positions in the result serve as control tags, so reordering the table's rows shifts
// them. A row without a settings key offers no choice.
std::vector<ReadingChoice> makeChoices() {
    std::vector<ReadingChoice> choices;
    for (const bool gauges : {false, true}) {
        for (const ReadingDescriptor& d : readingDescriptors()) {
            if (isGauge(d) != gauges || d.settingsKey.empty()) continue;
            choices.push_back({d.settingsKey, d.settingsLabelKey, d.id, !gauges, !gauges});
        }
    }
    return choices;
}

// The reading's number must stay below 32, the width of the mask; number 5, for example, gives 32.
std::uint32_t bit(ReadingId reading) { return std::uint32_t{1} << static_cast<unsigned>(reading); }

}  // namespace

std::span<const ReadingChoice> readingChoices() {
    // Built once and kept for the rest of the program, so the returned span stays valid.
    static const std::vector<ReadingChoice> choices = makeChoices();
    return choices;
}

MonitorSettings MonitorSettings::load(const platform::UserDefaults& defaults) {
    MonitorSettings settings;
    for (const ReadingChoice& choice : readingChoices()) {
        const auto stored = defaults.object(std::string(choice.key));
        // A stored number 1 is not a bool, so it yields null here and the choice's default
        // applies.
        const bool* flag = stored ? std::get_if<bool>(&*stored) : nullptr;
        settings.setShows(choice.reading, flag != nullptr ? *flag : choice.byDefault);
    }
    const auto degrees = defaults.object(std::string(kShowDegreesKey));
    const bool* degreesFlag = degrees ? std::get_if<bool>(&*degrees) : nullptr;
    settings.showDegrees = degreesFlag != nullptr && *degreesFlag;
    return settings;
}

void MonitorSettings::save(platform::UserDefaults& defaults) const {
    // Writes defaults too, so a later change of a default does not reach a user who has saved.
    for (const ReadingChoice& choice : readingChoices())
        defaults.setBool(std::string(choice.key), shows(choice.reading));
}

void MonitorSettings::restoreDefaults(platform::UserDefaults& defaults) {
    for (const ReadingChoice& choice : readingChoices()) defaults.remove(std::string(choice.key));
}

bool MonitorSettings::shows(ReadingId reading) const {
    switch (reading) {
        case ReadingId::Thermal: return showCPU;
        case ReadingId::Memory: return showMemory;
        case ReadingId::Disk: return showDisk;
        case ReadingId::Battery: return showBattery;
        default: return (shownGauges & bit(reading)) != 0;
    }
}

// The cases must match those of shows(); otherwise a flag set by load() would be read from another
// place by save().
void MonitorSettings::setShows(ReadingId reading, bool on) {
    switch (reading) {
        case ReadingId::Thermal: showCPU = on; break;
        case ReadingId::Memory: showMemory = on; break;
        case ReadingId::Disk: showDisk = on; break;
        case ReadingId::Battery: showBattery = on; break;
        default: shownGauges = on ? shownGauges | bit(reading) : shownGauges & ~bit(reading);
    }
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
