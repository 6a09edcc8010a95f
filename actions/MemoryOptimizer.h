#pragma once
// The dashboard's memory clean-up: flush file-system buffers, measure what went away, tell the user.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Services.h"

namespace corvella {

// Stateless; overlapping runs are the caller's to prevent. Call on the main thread.
class MemoryOptimizer {
public:
    // Uses the services' host, dispatch and user notifications.
    explicit MemoryOptimizer(platform::Services services);

    // Measures used memory now, then on a worker flushes buffers twice, waits 0.3 s and measures
    // again; back on the main thread it requests the notification and calls `completion` once
    // with the bytes freed (0 when memory grew). Returns at once; the main thread never waits.
    void optimize(std::function<void(std::uint64_t freedBytes)> completion);

    // The notification body for an amount freed.
    static std::string successBody(std::uint64_t freedBytes);

private:
    platform::Services services_;
};

}  // namespace corvella
