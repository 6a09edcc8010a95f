/*
 * Turns text already read from procfs into small structs or a number, touching no file and keeping
 * no state. The stat and loadavg parsers step through the fields in order with nextField, which
 * shortens the view it is given, so a field passed over must still be consumed to keep the count
 * right. The values they keep go through parseNumber, and a missing token or failed conversion
 * gives nullopt for the whole result, never a half-filled struct.
 */
#include "platform/linux/ProcPidStat.h"

#include <algorithm>
#include <charconv>

#include "platform/linux/ProcStat.h"

namespace corvella::platform {

namespace {

// The whole token must be the number: "12a" stops from_chars at the 'a' and is refused, as is a
// value outside T's range. A minus sign passes only for a signed T.
template <typename T>
std::optional<T> parseNumber(std::string_view s) {
    T value{};
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PidStat> parsePidStat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    // First '(' to last ')' keeps a name's own parentheses: "7 (a) b) S" gives "a) b". A ')'
    // before the '(' would make the length below wrap around.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

    PidStat stat;
    stat.comm = std::string(text.substr(open + 1, close - open - 1));
    std::string_view rest = text.substr(close + 1);
    constexpr int kPpid = 4, kFlags = 9, kStartTime = 22;
    for (int field = 3; field <= kStartTime; ++field) {
        const std::string_view token = nextField(rest);
        if (token.empty()) return std::nullopt;
        if (field == kPpid) {
            const auto v = parseNumber<int>(token);
            if (!v) return std::nullopt;
            stat.ppid = *v;
        } else if (field == kFlags) {
            const auto v = parseNumber<std::uint32_t>(token);
            if (!v) return std::nullopt;
            stat.flags = *v;
        } else if (field == kStartTime) {
            const auto v = parseNumber<std::uint64_t>(token);
            if (!v) return std::nullopt;
            stat.startTime = *v;
        }
    }
    return stat;
}

std::optional<TaskStat> parseTaskStat(std::string_view text) {
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    constexpr int kUtime = 14, kStime = 15, kStartTime = 22, kRss = 24;
    TaskStat stat;
    for (int field = 3; field <= kRss; ++field) {
        const std::string_view token = nextField(rest);
        if (token.empty()) return std::nullopt;
        // Fields without a destination are consumed but not converted, since some are not unsigned
        // numbers: the state is a letter.
        std::uint64_t* into = field == kUtime       ? &stat.userTicks
                              : field == kStime     ? &stat.systemTicks
                              : field == kStartTime ? &stat.startTime
                              : field == kRss       ? &stat.residentPages
                                                    : nullptr;
        if (into == nullptr) continue;
        const auto v = parseNumber<std::uint64_t>(token);
        if (!v) return std::nullopt;
        *into = *v;
    }
    return stat;
}

std::optional<TaskCounts> parseLoadavgTasks(std::string_view text) {
    // "0.20 0.18 0.12 1/80 11206": three load averages, runnable/existing, the last pid.
    std::string_view rest = text;
    for (int field = 1; field <= 3; ++field) {
        if (nextField(rest).empty()) return std::nullopt;
    }
    const std::string_view tasks = nextField(rest);
    const auto slash = tasks.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto existing = parseNumber<std::uint64_t>(tasks.substr(slash + 1));
    const auto lastPid = parseNumber<std::uint64_t>(nextField(rest));
    // The runnable count must be a number too, though it is dropped: "1/80 11206" gives 80 and
    // 11206.
    if (!parseNumber<std::uint64_t>(tasks.substr(0, slash)) || !existing || !lastPid) return std::nullopt;
    return TaskCounts{*existing, *lastPid};
}

std::optional<std::uint32_t> parseStatusUid(std::string_view text) {
    // proc.rst, "Contents of the status fields": "Uid  Real, effective, saved set, and file system UIDs".
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Without a final newline find gives npos, which min turns into the text's end; pos then
        // passes the size and the loop stops.
        const auto end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("Uid:")) continue;
        line.remove_prefix(4);
        return parseNumber<std::uint32_t>(nextField(line));
    }
    return std::nullopt;
}

}  // namespace corvella::platform
