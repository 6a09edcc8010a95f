#pragma once
// The per-process files of procfs that the workspace reads: /proc/PID/stat and /proc/PID/status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvella::platform {

// The fields of /proc/PID/stat the program uses (kernel Documentation/filesystems/proc.rst,
// table "Contents of the stat fields"); times in clock ticks.
struct PidStat {
    std::string comm;             // field 2, without its parentheses
    int ppid = 0;                 // field 4
    std::uint64_t utime = 0;      // field 14
    std::uint64_t stime = 0;      // field 15
    std::uint64_t startTime = 0;  // field 22, ticks after boot: with the pid, names one process
};

// Parses one stat line. The command name may hold spaces, parentheses and newlines, so the fields
// are counted from the last ')'. Nullopt when the line is cut short or a needed field is not a
// number.
std::optional<PidStat> parsePidStat(std::string_view text);

// The real user id from the "Uid:" line of /proc/PID/status; nullopt when absent or malformed.
std::optional<std::uint32_t> parseStatusUid(std::string_view text);

// Reads a whole small file (procfs files report no size, so it reads to the end, at most
// `limit` bytes). Nullopt when it cannot be opened or read. Any thread.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit = 64 * 1024);

}  // namespace corvella::platform
