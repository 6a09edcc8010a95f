#pragma once
// /proc/PID/stat: the processor times of one process; /proc/stat: those of all processors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Host.h"

namespace corvella::platform {

// The processors' time since boot, summed over all of them, in clock ticks (USER_HZ): the share
// busy over an interval is the growth of `busy` over the growth of `busy + idle`.
struct ProcessorTimes {
    std::uint64_t busy = 0;  // user, nice, system, irq, softirq, steal (guest time is inside user)
    std::uint64_t idle = 0;  // idle and iowait
    bool operator==(const ProcessorTimes&) const = default;
};

struct TaskTicks {
    std::uint64_t user = 0;    // utime, field 14
    std::uint64_t system = 0;  // stime, field 15
};

// Reads utime and stime (clock ticks) from a /proc/PID/stat line, as laid out in the kernel's
// Documentation/filesystems/proc.rst (table "Contents of the stat fields"). The command name
// (field 2) is in parentheses and may itself hold spaces, parentheses or newlines, so the fields
// are counted from the last ')'. Nullopt when the line is cut short or a field is not a number.
std::optional<TaskTicks> parseTaskTicks(std::string_view stat);

// The aggregate "cpu" line of /proc/stat (kernel Documentation/filesystems/proc.rst, section
// "Miscellaneous kernel statistics in /proc/stat"): user nice system idle iowait irq softirq steal
// guest guest_nice, in USER_HZ ticks. Busy is user + nice + system + irq + softirq + steal; idle is
// idle + iowait; guest and guest_nice are left out, being counted in user and nice already. Older
// kernels end the line early: the first four fields are needed, a missing later one counts 0.
// Nullopt without such a line, when one of its fields is not a number, or when the sums overflow.
std::optional<ProcessorTimes> parseProcessorTimes(std::string_view procStat);

// The processors' times under <procRoot>/stat as a gauge's counters: one row, busy then idle
// ticks; nullopt when the file cannot be read or parsed. Any thread.
std::optional<Counters> readProcessorCounters(const std::string& procRoot);

// The next whitespace-separated field of `rest`, which it consumes; empty when `rest` is used up.
// Shared by the readers of /proc/PID/stat and /proc/PID/status.
std::string_view nextField(std::string_view& rest);

// Ticks of `ticksPerSecond` (sysconf(_SC_CLK_TCK)) in nanoseconds; nullopt on overflow or a
// non-positive rate.
std::optional<std::uint64_t> ticksToNanoseconds(std::uint64_t ticks, long ticksPerSecond);

}  // namespace corvella::platform
