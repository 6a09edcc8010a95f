/*
 * Turns meminfo text into memory figures along two separate paths that share one line splitter
 * pattern and one number parser. The first fills a fixed set of optional kB fields, refuses text
 * too incomplete to tell what is in use, and from the result derives used memory in kB or a
 * summary in bytes. The second keeps whatever rows carry a kB unit, in text order, as named
 * counters in bytes. Absent figures stay empty while parsing and become 0 only in the derived
 * results.
 */
#include "platform/linux/Meminfo.h"

#include <charconv>
#include <iterator>
#include <limits>
#include <set>

#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// "  24683536 kB" → 24683536. Values are kB (the unit is optional on a few counters). A value so
// large that a sum of a few of them, turned into bytes, would overflow is no real figure: refused.
std::optional<std::uint64_t> parseKilobytes(std::string_view s) {
    s = trimSpaces(s);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A minus sign or a number too big for 64 bits fails here too, since from_chars reports an
    // error for both.
    if (ec != std::errc{} || end == s.data()) return std::nullopt;
    const std::string_view rest =
        trimSpaces(std::string_view(end, static_cast<std::size_t>(s.data() + s.size() - end)));
    if (!rest.empty() && rest != "kB") return std::nullopt;
    // The limit is 2^50 - 1 kB, so even sixteen accepted values add up to less than 2^54 kB, which
    // still fits 64 bits once multiplied by 1024.
    if (value > std::numeric_limits<std::uint64_t>::max() / 1024 / 16) return std::nullopt;
    return value;
}

struct Entry {
    std::string_view key;
    std::optional<std::uint64_t> Meminfo::*member;
};
// Keys are compared whole and case-sensitively. A row added here also raises kFieldCount, and with
// it the point where parseMeminfo stops reading.
constexpr Entry kFields[] = {
    {"MemTotal", &Meminfo::memTotal},
    {"MemFree", &Meminfo::memFree},
    {"MemAvailable", &Meminfo::memAvailable},
    {"Buffers", &Meminfo::buffers},
    {"Cached", &Meminfo::cached},
    {"SReclaimable", &Meminfo::sReclaimable},
    {"SUnreclaim", &Meminfo::sUnreclaim},
    {"Unevictable", &Meminfo::unevictable},
    {"KernelStack", &Meminfo::kernelStack},
    {"PageTables", &Meminfo::pageTables},
    {"Zswap", &Meminfo::zswap},
};
constexpr std::size_t kFieldCount = std::size(kFields);

// The pointer leads into `info` and is good only as long as that object; null means the key is not
// in the table.
std::optional<std::uint64_t>* field(Meminfo& info, std::string_view key) {
    for (const auto& e : kFields) {
        if (e.key == key) return &(info.*e.member);
    }
    return nullptr;
}

}  // namespace

std::optional<Meminfo> parseMeminfo(std::string_view text) {
    Meminfo info;
    std::size_t seen = 0;  // the keys we read come early; stop once all have been seen
    while (!text.empty() && seen < kFieldCount) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // Consumed before any `continue` below, so a skipped line cannot stall the loop; a last
        // line without a newline empties the text.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto* slot = field(info, trimSpaces(line.substr(0, colon)));
        if (slot == nullptr || slot->has_value()) continue;  // the first occurrence wins
        *slot = parseKilobytes(line.substr(colon + 1));
        // A refused value leaves the slot empty and uncounted, so a later line with the same key
        // can still fill it.
        if (slot->has_value()) ++seen;
    }
    if (!info.memTotal || *info.memTotal == 0) return std::nullopt;
    // Without MemAvailable or every figure that stands in for it there is no telling what is in
    // use; reading the absent figures as 0 would report all memory used.
    if (!info.memAvailable && !(info.memFree && info.buffers && info.cached && info.sReclaimable)) return std::nullopt;
    return info;
}

namespace {

// The fallback sum: free 1000, buffers 200, cached 3000 and reclaimable 300 give 4500 kB.
std::uint64_t availableKilobytes(const Meminfo& info) {
    return info.memAvailable ? *info.memAvailable
                             : info.memFree.value_or(0) + info.buffers.value_or(0) + info.cached.value_or(0) +
                                   info.sReclaimable.value_or(0);
}

}  // namespace

std::uint64_t usedKilobytes(const Meminfo& info) {
    const std::uint64_t total = info.memTotal.value_or(0);
    const std::uint64_t available = availableKilobytes(info);
    // Unsigned subtraction would wrap to a huge figure if available exceeded total, so that case
    // yields 0.
    return total > available ? total - available : 0;
}

MemoryInfo memoryInfoFromMeminfo(const Meminfo& info) {
    const auto bytes = [](std::optional<std::uint64_t> kb) { return kb.value_or(0) * 1024; };
    MemoryInfo m;
    m.memTotal = bytes(info.memTotal);
    m.memAvailable = availableKilobytes(info) * 1024;
    m.unevictable = bytes(info.unevictable);
    m.sUnreclaim = bytes(info.sUnreclaim);
    m.kernelStack = bytes(info.kernelStack);
    m.pageTables = bytes(info.pageTables);
    m.zswap = bytes(info.zswap);
    return m;
}

std::optional<Counters> parseMeminfoCounters(std::string_view text) {
    Counters rows;
    // The views point into the caller's buffer, not into `text` itself, so they survive its
    // remove_prefix calls.
    std::set<std::string_view> seen;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trimSpaces(line.substr(0, colon));
        std::string_view value = trimSpaces(line.substr(colon + 1));
        // Unitless rows are plain counts, which the conversion to bytes would falsify. The size
        // test comes first because substr throws when its start wraps past the end.
        if (key.empty() || value.size() < 2 || value.substr(value.size() - 2) != "kB") continue;
        const auto kb = parseKilobytes(value);
        // The value is checked before the key is recorded, so a malformed row does not shut out a
        // good one after it.
        if (!kb || !seen.insert(key).second) continue;
        rows.push_back({std::string(key), {*kb * 1024}});
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

// An unreadable file and one without a usable row both give nullopt.
std::optional<Counters> readMeminfoCounters(const std::string& procfs) {
    const auto text = readTextFile(procfs + "/meminfo");
    if (!text) return std::nullopt;
    return parseMeminfoCounters(*text);
}

}  // namespace corvella::platform
