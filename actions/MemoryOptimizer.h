#pragma once
// The dashboard's memory clean-up: flush file-system buffers, ask the kernel to reclaim the page
// cache of the user's applications, report what they gave back, tell the user.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/Services.h"

namespace corvella {

// Stateless; overlapping runs are the caller's to prevent. Call on the main thread.
class MemoryOptimizer {
public:
    // Uses the services' host, dispatch, clock and user notifications.
    explicit MemoryOptimizer(platform::Services services);

    // Measures what the user's application groups hold now, then on a worker flushes buffers
    // twice and, within the 0.3 s pause, asks the kernel to reclaim each group's inactive page
    // cache; after the pause it measures the groups again. Back on the main thread it requests
    // the notification and calls `completion` once with what the groups gave back (givenBack).
    // Where no group can be asked, the flush frees nothing applications hold and the figure is 0.
    // Returns at once; the main thread never waits.
    void optimize(std::function<void(std::uint64_t freedBytes)> completion);

    // The notification body for an amount freed.
    static std::string successBody(std::uint64_t freedBytes);

    // Asks `host` to reclaim each group's `reclaimable` bytes, in small requests taken in turn,
    // until every group has given what it can or `elapsed()` reaches `budgetSeconds`. Answers the
    // bytes asked of each group, in the order of `groups`.
    static std::vector<std::uint64_t> reclaimFromGroups(platform::Host& host,
                                                        const std::vector<platform::MemoryGroup>& groups,
                                                        const std::function<double()>& elapsed, double budgetSeconds);

    // What the groups gave back: for each group still there (same folder, same id), how much less
    // it holds than before, never more than was asked of it; a group that grew gives 0, one that
    // has gone gives nothing. Memory freed anywhere else (a process that ends) is not counted.
    static std::uint64_t givenBack(const std::vector<platform::MemoryGroup>& before,
                                   const std::vector<std::uint64_t>& asked,
                                   const std::vector<platform::MemoryGroup>& after);

private:
    platform::Services services_;
};

}  // namespace corvella
