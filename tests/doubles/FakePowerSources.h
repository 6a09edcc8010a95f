#pragma once
#include <optional>
#include <vector>

#include "platform/PowerSources.h"

namespace corvella::fakes {

// Power sources whose snapshot is a field the test sets; `fire()` plays a change, calling every
// registered callback at once, as the event loop would.
class FakePowerSources : public platform::PowerSources {
public:
    std::optional<platform::PowerSourcesSnapshot> copyPowerSourcesInfo() override {
        ++snapshots;
        return snapshot;
    }
    std::shared_ptr<platform::PowerSourceNotification> createNotification(platform::PowerSourceCallbackFunction callback,
                                                                          void* context) override {
        if (refuseNotification) return nullptr;
        auto n = std::make_shared<Registration>(callback, context);
        registrations.push_back(n);
        return n;
    }

    // Calls the callback of every change source still alive.
    void fire() {
        for (const auto& weak : registrations) {
            if (auto n = weak.lock(); n && n->callback) n->callback(n->context);
        }
    }
    // Sets a single source.
    void setOnly(platform::PowerSourceDescription description) {
        snapshot = platform::PowerSourcesSnapshot{{std::move(description)}};
    }

    struct Registration : platform::PowerSourceNotification {
        Registration(platform::PowerSourceCallbackFunction f, void* c) : callback(f), context(c) {}
        platform::PowerSourceCallbackFunction callback;
        void* context;
    };

    std::optional<platform::PowerSourcesSnapshot> snapshot;  // nullopt: no power-source information
    bool refuseNotification = false;
    int snapshots = 0;
    std::vector<std::weak_ptr<Registration>> registrations;
};

}  // namespace corvella::fakes
