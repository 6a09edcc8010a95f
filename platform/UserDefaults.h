#pragma once
// Typed key/value preferences that survive restarts.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace corvella::platform {

using DefaultsValue = std::variant<bool, std::int64_t, std::string>;

// Main thread only. Every write is saved at once.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // The stored object, or nullopt when the key is absent.
    virtual std::optional<DefaultsValue> object(const std::string& key) const = 0;
    virtual void set(const std::string& key, DefaultsValue value) = 0;
    virtual void remove(const std::string& key) = 0;

    // A stored Boolean; a number reads as true when non-zero, a text when it is "YES", "true" or a
    // non-zero number; absent reads as false.
    bool boolForKey(const std::string& key) const;
    void setBool(const std::string& key, bool value) { set(key, DefaultsValue{value}); }
    // A stored text, or nullopt when absent or of another kind.
    std::optional<std::string> stringForKey(const std::string& key) const;
};

}  // namespace corvella::platform
