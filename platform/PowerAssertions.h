#pragma once
// Power-management assertions: keeping the display from sleeping while one is held.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvella::platform {

// The assertion type that keeps the display awake, and the level that switches it on.
inline constexpr const char* kAssertionNoDisplaySleep = "NoDisplaySleepAssertion";
inline constexpr int kAssertionLevelOn = 255;

// Main thread only; nothing here waits for the system. A held assertion ends with `release` or
// with the process, never later.
class PowerAssertions {
public:
    // A non-zero identifier, or nullopt when the assertion is refused.
    using Created = std::function<void(std::optional<std::uint32_t> id)>;

    virtual ~PowerAssertions() = default;
    // Asks for an assertion; `done` runs once on the main thread with the answer, possibly before
    // `create` returns. An answer that comes after the object has gone is dropped.
    virtual void create(const std::string& type, int level, const std::string& name, Created done) = 0;
    // Releases a held assertion; an unknown identifier is ignored.
    virtual void release(std::uint32_t id) = 0;
};

}  // namespace corvella::platform
