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

    // Takes in what others wrote to the store since it was last read (the user's editor, another
    // program). True when a value differs afterwards. A store nobody else writes never changes.
    virtual bool synchronize() { return false; }
    // Why the stored values could not be read at all, when they could not: the store exists but is
    // no readable file. The program then runs on defaults and keeps changes for this run only.
    virtual std::optional<std::string> unreadableReason() const { return std::nullopt; }

    // A stored Boolean; a number reads as true when non-zero, a text when it is "YES", "true" or a
    // non-zero number; absent reads as false.
    bool boolForKey(const std::string& key) const;
    void setBool(const std::string& key, bool value) { set(key, DefaultsValue{value}); }
    // A stored text, or nullopt when absent or of another kind.
    std::optional<std::string> stringForKey(const std::string& key) const;
};

}  // namespace corvella::platform
