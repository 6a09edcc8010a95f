#include "platform/linux/ProcStat.h"

#include <charconv>
#include <initializer_list>
#include <limits>

#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<std::uint64_t> parseNumber(std::string_view s) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::string_view nextField(std::string_view& rest) {
    while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && !isSpace(rest[n])) ++n;
    const std::string_view field = rest.substr(0, n);
    rest.remove_prefix(n);
    return field;
}

std::optional<TaskTicks> parseTaskTicks(std::string_view stat) {
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);

    // After the name come field 3 (state) onwards; utime and stime are fields 14 and 15.
    constexpr int kFirstField = 3;
    constexpr int kUtime = 14;
    constexpr int kStime = 15;
    std::optional<std::uint64_t> user;
    for (int fieldNumber = kFirstField; fieldNumber <= kStime; ++fieldNumber) {
        const std::string_view token = nextField(rest);
        if (token.empty()) return std::nullopt;
        if (fieldNumber == kUtime) {
            user = parseNumber(token);
            if (!user) return std::nullopt;
        } else if (fieldNumber == kStime) {
            const auto system = parseNumber(token);
            if (!system) return std::nullopt;
            return TaskTicks{*user, *system};
        }
    }
    return std::nullopt;
}

std::optional<ProcessorTimes> parseProcessorTimes(std::string_view procStat) {
    std::string_view line;
    bool found = false;
    for (std::string_view rest = procStat; !rest.empty();) {
        const auto end = rest.find('\n');
        std::string_view candidate = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::string_view fields = candidate;
        if (nextField(fields) == "cpu") {
            line = fields;
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;

    // Field positions after "cpu", as proc.rst lists them.
    enum { kUser, kNice, kSystem, kIdle, kIowait, kIrq, kSoftirq, kSteal, kUsed };
    constexpr int kRequired = kIowait;  // user nice system idle
    std::uint64_t ticks[kUsed] = {};
    int count = 0;
    for (; count < kUsed; ++count) {
        const std::string_view token = nextField(line);
        if (token.empty()) break;
        const auto value = parseNumber(token);
        if (!value) return std::nullopt;
        ticks[count] = *value;
    }
    if (count < kRequired) return std::nullopt;

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    auto sum = [&](std::initializer_list<int> which) -> std::optional<std::uint64_t> {
        std::uint64_t total = 0;
        for (const int i : which) {
            if (ticks[i] > kMax - total) return std::nullopt;
            total += ticks[i];
        }
        return total;
    };
    const auto busy = sum({kUser, kNice, kSystem, kIrq, kSoftirq, kSteal});
    const auto idle = sum({kIdle, kIowait});
    // The share is taken over busy + idle, so that sum must fit as well.
    if (!busy || !idle || *idle > kMax - *busy) return std::nullopt;
    return ProcessorTimes{*busy, *idle};
}

std::optional<std::uint64_t> ticksToNanoseconds(std::uint64_t ticks, long ticksPerSecond) {
    constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
    if (ticksPerSecond <= 0 || static_cast<std::uint64_t>(ticksPerSecond) > kNanosPerSecond) return std::nullopt;
    const std::uint64_t hz = static_cast<std::uint64_t>(ticksPerSecond);
    // Whole seconds and the remainder separately, so exact for any rate that divides 10^9 and
    // free of overflow in the intermediate product.
    const std::uint64_t seconds = ticks / hz;
    const std::uint64_t remainder = ticks % hz;
    if (seconds > std::numeric_limits<std::uint64_t>::max() / kNanosPerSecond) return std::nullopt;
    const std::uint64_t whole = seconds * kNanosPerSecond;
    const std::uint64_t part = remainder * kNanosPerSecond / hz;  // remainder < hz ≤ 10^9: no overflow
    if (part > std::numeric_limits<std::uint64_t>::max() - whole) return std::nullopt;
    return whole + part;
}

std::optional<Counters> readProcessorCounters(const std::string& procRoot) {
    // The aggregate line comes first; a machine with many processors makes the file long, so the
    // limit is that of any procfs file here.
    const auto text = readTextFile(procRoot + "/stat");
    const auto times = text ? parseProcessorTimes(*text) : std::nullopt;
    if (!times) return std::nullopt;
    return Counters{CounterRow{"", {times->busy, times->idle}}};
}

}  // namespace corvella::platform
