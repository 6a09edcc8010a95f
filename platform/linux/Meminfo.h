#pragma once
// /proc/meminfo: parsing, and the figures in bytes that the host hands on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Host.h"

namespace corvella::platform {

// The /proc/meminfo figures the program reads, in kB; nullopt where the kernel gave no such line.
struct Meminfo {
    std::optional<std::uint64_t> memTotal;
    std::optional<std::uint64_t> memFree;
    std::optional<std::uint64_t> memAvailable;
    std::optional<std::uint64_t> buffers;
    std::optional<std::uint64_t> cached;
    std::optional<std::uint64_t> sReclaimable;
    std::optional<std::uint64_t> sUnreclaim;
    std::optional<std::uint64_t> unevictable;
    std::optional<std::uint64_t> kernelStack;
    std::optional<std::uint64_t> pageTables;
    std::optional<std::uint64_t> zswap;
};

// Parses the "Key:   value kB" lines described in the kernel's Documentation/filesystems/proc.rst
// (section "meminfo"). Unknown keys, malformed lines and values too large to be byte counts are
// skipped; a missing final newline is fine. Nullopt when there is no MemTotal line (or it is 0),
// since nothing else means anything without it, and when neither MemAvailable nor all of MemFree,
// Buffers, Cached and SReclaimable are there, since then nothing tells what is available.
std::optional<Meminfo> parseMeminfo(std::string_view text);

// Used memory as Linux users know it (free, top, btop): MemTotal − MemAvailable; without
// MemAvailable (kernels before 3.14) the estimate MemFree + Buffers + Cached + SReclaimable is
// taken as available. Never below 0.
std::uint64_t usedKilobytes(const Meminfo& info);

// The host's figures in bytes: each kB figure × 1024, an absent one 0, and MemAvailable or, without
// it, the estimate usedKilobytes() takes. Exact: the parser refuses values whose sums could overflow.
MemoryInfo memoryInfoFromMeminfo(const Meminfo& info);

// Every "Key: value kB" line as a counters row named by its key, its one value in bytes (the kB
// figure × 1024), in the file's order; the first of two lines with one key wins. Lines without
// the kB unit (HugePages_Total is a count), malformed lines and values too large to be byte
// counts are left out. Nullopt when no line is left: the gauges read from it (their rows in
// sampling/ReadingModel.h) pick their lines by the kernel's keys.
std::optional<Counters> parseMeminfoCounters(std::string_view text);
// The same from <procfs>/meminfo; nullopt when it cannot be read.
std::optional<Counters> readMeminfoCounters(const std::string& procfs);

}  // namespace corvella::platform
