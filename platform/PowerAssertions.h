#pragma once
// Power-management assertions: keeping the display from sleeping while one is held.
#include <cstdint>
#include <optional>
#include <string>

namespace corvella::platform {

// The assertion type that keeps the display awake, and the level that switches it on.
inline constexpr const char* kAssertionNoDisplaySleep = "NoDisplaySleepAssertion";
inline constexpr int kAssertionLevelOn = 255;

// Main thread only. `create` answers at once; a held assertion ends with `release` or with the
// process, never later.
class PowerAssertions {
public:
    virtual ~PowerAssertions() = default;
    // A non-zero identifier, or nullopt when the assertion is refused.
    virtual std::optional<std::uint32_t> create(const std::string& type, int level, const std::string& name) = 0;
    // Releases a held assertion; an unknown identifier is ignored.
    virtual void release(std::uint32_t id) = 0;
};

}  // namespace corvella::platform
