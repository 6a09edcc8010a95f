#pragma once
// What the workspace reads of /proc/PID/stat and /proc/PID/status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvella::platform {

// The fields of /proc/PID/stat that identify a process (kernel Documentation/filesystems/proc.rst,
// table "Contents of the stat fields"). Its processor times are read by parseTaskTicks.
struct PidStat {
    std::string comm;             // field 2, without its parentheses
    int ppid = 0;                 // field 4
    std::uint64_t startTime = 0;  // field 22, ticks after boot: with the pid, names one process
};

// Parses one stat line. The command name may hold spaces, parentheses and newlines, so the fields
// are counted from the last ')'. Nullopt when the line is cut short or a needed field is not a
// number.
std::optional<PidStat> parsePidStat(std::string_view text);

// The real user id from the "Uid:" line of /proc/PID/status; nullopt when absent or malformed.
std::optional<std::uint32_t> parseStatusUid(std::string_view text);

}  // namespace corvella::platform
