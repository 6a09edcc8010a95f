#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "platform/PowerSources.h"

namespace corvella::fakes {

// Power sources whose snapshot is a field the test sets; `fire()` plays a change, calling every
// registered callback at once, as the event loop would.
class FakePowerSources : public platform::PowerSources {
public:
    std::optional<platform::PowerSourcesSnapshot> read() override {
        ++snapshots;
        return snapshot;
    }
    std::shared_ptr<platform::PowerSourceNotification> watch(std::function<void()> onChange) override {
        if (refuseNotification || !onChange) return nullptr;
        auto n = std::make_shared<Registration>(std::move(onChange));
        registrations.push_back(n);
        return n;
    }

    // Calls the callback of every change source still alive.
    void fire() {
        for (const auto& weak : registrations) {
            if (auto n = weak.lock(); n && n->onChange) n->onChange();
        }
    }
    // Sets a single source.
    void setOnly(platform::PowerSourceReading reading) { snapshot = platform::PowerSourcesSnapshot{{reading}}; }

    struct Registration : platform::PowerSourceNotification {
        explicit Registration(std::function<void()> f) : onChange(std::move(f)) {}
        std::function<void()> onChange;
    };

    std::optional<platform::PowerSourcesSnapshot> snapshot;  // nullopt: no power-source information
    bool refuseNotification = false;
    int snapshots = 0;
    std::vector<std::weak_ptr<Registration>> registrations;
};

}  // namespace corvella::fakes
