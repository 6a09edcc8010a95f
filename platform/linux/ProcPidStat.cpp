#include "platform/linux/ProcPidStat.h"

#include <algorithm>
#include <charconv>

namespace corvella::platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

template <typename T>
std::optional<T> parseNumber(std::string_view s) {
    T value{};
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The next whitespace-separated token; empty when the text is used up.
std::string_view nextToken(std::string_view& rest) {
    while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && !isSpace(rest[n])) ++n;
    const std::string_view token = rest.substr(0, n);
    rest.remove_prefix(n);
    return token;
}

}  // namespace

std::optional<PidStat> parsePidStat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

    PidStat stat;
    stat.comm = std::string(text.substr(open + 1, close - open - 1));
    std::string_view rest = text.substr(close + 1);
    constexpr int kPpid = 4, kStartTime = 22;
    for (int field = 3; field <= kStartTime; ++field) {
        const std::string_view token = nextToken(rest);
        if (token.empty()) return std::nullopt;
        if (field == kPpid) {
            const auto v = parseNumber<int>(token);
            if (!v) return std::nullopt;
            stat.ppid = *v;
        } else if (field == kStartTime) {
            const auto v = parseNumber<std::uint64_t>(token);
            if (!v) return std::nullopt;
            stat.startTime = *v;
        }
    }
    return stat;
}

std::optional<std::uint32_t> parseStatusUid(std::string_view text) {
    // proc.rst, "Contents of the status fields": "Uid  Real, effective, saved set, and file system UIDs".
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("Uid:")) continue;
        line.remove_prefix(4);
        return parseNumber<std::uint32_t>(nextToken(line));
    }
    return std::nullopt;
}

}  // namespace corvella::platform
