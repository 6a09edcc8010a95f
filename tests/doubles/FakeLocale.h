/*
 * Both getters return a copy of the public fields as they stand at the call, so a test can change
 * the language or region after handing the locale over.
 */
#pragma once
#include "platform/Locale.h"

namespace corvella::fakes {

// A locale whose every part the test sets.
class FakeLocale : public platform::Locale {
public:
    FakeLocale() = default;
    FakeLocale(platform::LocaleParts language, std::optional<std::string> region = std::nullopt)
        : parts(std::move(language)), region(std::move(region)) {}

    platform::LocaleParts language() const override { return parts; }
    std::optional<std::string> regionCode() const override { return region; }

    platform::LocaleParts parts;
    std::optional<std::string> region;
};

}  // namespace corvella::fakes
