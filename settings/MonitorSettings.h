#pragma once
// Which readings the user wants to see: the title's segments and the dashboard's metric cards.
#include <cstdint>
#include <span>
#include <string_view>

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
    // The gauges chosen for the strip (processor load, network, …), one bit per ReadingId; off
    // unless chosen.
    std::uint32_t shownGauges = 0;
    // The processor's degrees beside its state in the strip and the panel's label, stored under
    // "showDegrees" and off unless a Boolean true is. Not in the settings window: a hand edit is
    // its way in, so saving and restoring the window's choices leave it as it is.
    bool showDegrees = false;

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

    // Whether the reading is chosen, and choosing it.
    bool shows(ReadingId reading) const;
    void setShows(ReadingId reading, bool on);

    bool operator==(const MonitorSettings&) const = default;
};

// One reading's on/off choice, from its row of the reading table: the key it is stored under,
// the string-table key of its row, its reading, its value when nothing is stored, and whether the
// settings window has a row for it. The one list of the choices, in table order with the four of
// the settings window first (tags 0–3, top to bottom) and the gauges after them (tags from 4 on,
// off by default and kept out of the settings window): loading, saving and restoring walk it, and
// the controller's toggle finds a tag's reading in it (tags 4 and 5 are load and network; the
// show-strip and dock choices of the settings window come from elsewhere).
struct ReadingChoice {
    std::string_view key;
    std::string_view labelKey;
    ReadingId reading = ReadingId::Thermal;
    bool byDefault = true;
    bool inSettingsWindow = true;
};
std::span<const ReadingChoice> readingChoices();

// The settings key of MonitorSettings::showDegrees.
inline constexpr std::string_view kShowDegreesKey = "showDegrees";

// The settings key that hides the strip for users whose panel shows the label: true unless a
// Boolean false is stored.
bool showStripSetting(const platform::UserDefaults& defaults);

}  // namespace corvella
