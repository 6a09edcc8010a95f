/*
 * Holds one process-wide service set, its pointers null until install replaces the set as a whole.
 */
#include "platform/Services.h"

namespace corvella::platform {

namespace {
Services& storage() {
    static Services services;
    return services;
}
}  // namespace

Services& Services::current() { return storage(); }

void Services::install(Services services) { storage() = std::move(services); }

}  // namespace corvella::platform
