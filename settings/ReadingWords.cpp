/*
 * Joins the charge and at most one state into a sentence, each piece looked up through the
 * caller's function.
 */
#include "settings/ReadingWords.h"

#include "settings/LocalizationManager.h"

namespace corvella {

std::string batteryInWords(std::int64_t percent, bool charged, bool charging, const std::string& time,
                           const TextLookup& text) {
    std::string words = withValue(text("words_battery"), std::to_string(percent));
    std::string state;
    if (charged) {
        state = text("words_battery_charged");
    } else if (charging) {
        state = time.empty() ? text("words_battery_charging") : withValue(text("words_battery_until_full"), time);
    } else if (!time.empty()) {
        state = withValue(text("words_battery_remaining"), time);
    }
    // With 80 percent, neither flag set and no time, the state is empty and no separator is left
    // dangling.
    if (!state.empty()) words += text("words_separator") + state;
    return words;
}

}  // namespace corvella
