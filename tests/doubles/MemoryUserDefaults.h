#pragma once
#include <map>

#include "platform/UserDefaults.h"

namespace corvella::fakes {

// User defaults kept in memory; `values` is open for tests to seed and inspect.
class MemoryUserDefaults : public platform::UserDefaults {
public:
    std::optional<platform::DefaultsValue> object(const std::string& key) const override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& key, platform::DefaultsValue value) override { values[key] = std::move(value); }
    void remove(const std::string& key) override { values.erase(key); }
    // Nothing else writes these values: there is never anything new to take in.
    bool synchronize() override { return false; }
    std::optional<std::string> unreadableReason() const override { return unreadable; }

    std::map<std::string, platform::DefaultsValue> values;
    std::optional<std::string> unreadable;
};

}  // namespace corvella::fakes
