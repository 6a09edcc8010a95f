#pragma once
// The readings as a desktop panel shows them next to its icons: the title in words, each value
// labelled in the interface language (the tooltip; also what a screen reader should hear), the
// title's text without its symbols (the label panels draw beside the icon) and when the item asks
// for attention. Pure functions of one cycle's snapshot, the choices and a text lookup; a reading
// not taken is said as the title shows it.
#include <string>

#include "platform/StatusBar.h"
#include "sampling/ReadingModel.h"
#include "settings/MonitorSettings.h"
#include "settings/ReadingWords.h"

namespace corvella::panel {

// A translatable text by key (L in the program; a table in tests).
using Lookup = TextLookup;

// "Processor Normal, Memory 75 % used, Disk 7 %, Battery 14 %, 1h 40m remaining": the readings
// the title shows, in its order; empty when it shows none.
std::string titleInWords(const ReadingSnapshot& snapshot, const MonitorSettings& settings, const Lookup& text);
// "Normal · 75% · 7% · 14%": the title's value texts, as the title writes them.
std::string titleLabel(const ReadingSnapshot& snapshot, const MonitorSettings& settings, const Lookup& text);
// The widest label these choices can give on this machine (its longest thermal word, "100%",
// the longest battery time): a panel sizes the label once from it instead of at every reading.
std::string titleLabelGuide(const ReadingSnapshot& snapshot, const MonitorSettings& settings, const Lookup& text);
// The processor at serious or critical, or the battery low and not charging (the title's red
// readings of those two), whether or not the title shows them.
bool needsAttention(const ReadingSnapshot& snapshot);
// All of the above (each at most platform::kExportedTextLimit characters, elided with "…") and
// the small menu's texts.
platform::PanelReadings panelReadings(const ReadingSnapshot& snapshot, const MonitorSettings& settings,
                                      const Lookup& text);

}  // namespace corvella::panel
