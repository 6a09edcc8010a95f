#pragma once
// The user's own application groups in the cgroup v2 hierarchy, and asking the kernel to reclaim
// memory from them (Documentation/admin-guide/cgroup-v2.rst: "memory.current", "memory.stat",
// "memory.reclaim", and "Delegation").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace corvella::platform {

// memory.current: one decimal byte count on a line. Nothing for anything else. Pure.
std::optional<std::uint64_t> parseMemoryCurrent(std::string_view text);

// One "key value" line of memory.stat (bytes, or counts for the event keys), by its key. Pure.
std::optional<std::uint64_t> memoryStatValue(std::string_view text, std::string_view key);

// The slice that user `uid`'s own service manager runs its applications in, under the cgroup v2
// mount `cgroupRoot`: systemd delegates user@UID.service to the user, and starts every desktop
// application in a unit of its app.slice (systemd.special(7), "app.slice").
std::string applicationSliceOf(const std::string& cgroupRoot, unsigned uid);

// The leaf groups below `slice` (the groups that hold processes: a cgroup v2 group with children
// holds none of its own) whose memory.reclaim this process may write, with what they hold now.
// At most 512 groups, 8 levels deep; a group that vanishes while it is read is left out. Nothing
// when `slice` does not exist or the memory controller is not enabled there. Any thread.
std::vector<MemoryGroup> readApplicationGroups(const std::string& slice);

// Writes "<bytes> swappiness=0" to the group's memory.reclaim, so that only page cache is
// reclaimed and no application memory is pushed out to swap; an older kernel that knows no such key
// refuses it (EINVAL) and is asked for the bytes alone. Blocks while the kernel reclaims.
// True when the kernel reclaimed at least `bytes`; false when it gave back less (EAGAIN), the
// group has gone, or the file is not a regular file that can be written.
bool writeMemoryReclaim(const MemoryGroup& group, std::uint64_t bytes);

}  // namespace corvella::platform
