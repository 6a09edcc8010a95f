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
    std::uint32_t flags = 0;      // field 9, the kernel's PF_* flags of the process
    std::uint64_t startTime = 0;  // field 22, ticks after boot: with the pid, names one process
};

// PF_KTHREAD of include/linux/sched.h: the process is a kernel thread, with no program of its own.
inline constexpr std::uint32_t kPfKthread = 0x00200000;

// Parses one stat line. The command name may hold spaces, parentheses and newlines, so the fields
// are counted from the last ')'. Nullopt when the line is cut short or a needed field is not a
// number.
std::optional<PidStat> parsePidStat(std::string_view text);

// What a process has used, from its stat line: fields 14 and 15 (utime, stime, clock ticks), 22
// (starttime, which tells it from a later process under its pid) and 24 (rss, pages). Read every
// cycle for every process of every application, so it keeps nothing of the line (no name).
struct TaskStat {
    std::uint64_t userTicks = 0;
    std::uint64_t systemTicks = 0;
    std::uint64_t startTime = 0;
    std::uint64_t residentPages = 0;
    bool operator==(const TaskStat&) const = default;
};

// Parses one stat line, counting fields from the last ')' as parsePidStat does. Nullopt when the
// line ends before field 24 or one of the four fields is not a number.
std::optional<TaskStat> parseTaskStat(std::string_view text);

// The tasks counted in /proc/loadavg (proc(5)): the fourth field is "runnable/existing" kernel
// scheduling entities (processes and threads), the fifth the pid most recently handed out. While
// both stay the same, no process has been started or has ended in between: a new task takes a new
// pid, and an exit lowers the count.
struct TaskCounts {
    std::uint64_t existing = 0;
    std::uint64_t lastPid = 0;
    bool operator==(const TaskCounts&) const = default;
};

// Parses one /proc/loadavg line; nullopt when a field is missing or not a number.
std::optional<TaskCounts> parseLoadavgTasks(std::string_view text);

// The real user id from the "Uid:" line of /proc/PID/status; nullopt when absent or malformed.
std::optional<std::uint32_t> parseStatusUid(std::string_view text);

}  // namespace corvella::platform
