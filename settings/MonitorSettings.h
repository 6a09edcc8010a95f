#pragma once
// Which readings the user wants to see: the title's segments and the dashboard's metric cards.
#include "platform/UserDefaults.h"
#include "sampling/ReadingModel.h"

namespace corvella {

// A plain value, persisted as one Boolean per field under a key equal to the field's name.
// Main thread only.
struct MonitorSettings {
    bool showCPU = true;
    bool showMemory = true;
    bool showDisk = true;
    bool showBattery = true;
    // Optional strip items of our own, off unless chosen.
    bool showLoad = false;
    bool showNetwork = false;

    MonitorSettings() = default;
    MonitorSettings(bool showCPU, bool showMemory, bool showDisk, bool showBattery)
        : showCPU(showCPU), showMemory(showMemory), showDisk(showDisk), showBattery(showBattery) {}

    // Each flag is the stored Boolean under its key; absent, or stored as anything other than a
    // Boolean (a text, a number), it is its choice's default (true but for load and network).
    static MonitorSettings load(const platform::UserDefaults& defaults);
    // Stores the flags as Booleans.
    void save(platform::UserDefaults& defaults) const;
    // Removes their keys, so that the next load() gives the defaults.
    static void restoreDefaults(platform::UserDefaults& defaults);

    // The same on the installed services' user defaults.
    static MonitorSettings load();
    void save() const;
    static void restoreDefaults();

    // Whether the reading is chosen.
    bool shows(ReadingId reading) const;

    bool operator==(const MonitorSettings&) const = default;
};

// One reading's on/off choice: the key it is stored under, the string-table key of its row, its
// field, its reading, its value when nothing is stored, and whether the settings window has a row
// for it. The one list of the choices: loading, saving and restoring walk it, the settings window
// makes its rows from those it shows (top to bottom, tags 0–3), and the controller's toggle finds
// a tag's field in it (tags 4 and 5 come from elsewhere). A new reading's choice is one more line
// here, after those of the settings window.
struct ReadingChoice {
    const char* key;
    const char* labelKey;
    bool MonitorSettings::*field;
    ReadingId reading;
    bool byDefault = true;
    bool inSettingsWindow = true;
};
inline constexpr ReadingChoice kReadingChoices[] = {
    {"showCPU", "settings_cpu", &MonitorSettings::showCPU, ReadingId::Thermal},
    {"showMemory", "settings_memory", &MonitorSettings::showMemory, ReadingId::Memory},
    {"showDisk", "settings_disk", &MonitorSettings::showDisk, ReadingId::Disk},
    {"showBattery", "settings_battery", &MonitorSettings::showBattery, ReadingId::Battery},
    {"showLoad", "settings_load", &MonitorSettings::showLoad, ReadingId::Load, false, false},
    {"showNetwork", "settings_network", &MonitorSettings::showNetwork, ReadingId::Network, false, false},
};

// The settings key that hides the strip for users whose panel shows the label: true unless a
// Boolean false is stored.
bool showStripSetting(const platform::UserDefaults& defaults);

}  // namespace corvella
