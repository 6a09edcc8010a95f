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
    bool synchronize() override {
        ++synchronizeCalls;
        if (outside.empty()) return false;
        for (auto& [key, value] : outside) values[key] = std::move(value);
        outside.clear();
        return true;
    }
    std::optional<std::string> unreadableReason() const override { return unreadable; }

    std::map<std::string, platform::DefaultsValue> values;
    // What another program wrote: taken in at the next synchronize().
    std::map<std::string, platform::DefaultsValue> outside;
    int synchronizeCalls = 0;
    std::optional<std::string> unreadable;
};

}  // namespace corvella::fakes
