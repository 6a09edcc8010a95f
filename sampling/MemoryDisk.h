#pragma once
// Memory in use and space on the root file system, each read once per call.
#include <cstdint>

#include "platform/Host.h"

namespace corvella {

struct MemorySample {
    double percent = 0;            // used ÷ total × 100, unrounded, kept to 0–100
    std::uint64_t used = 0;        // bytes active, wired and compressed
    std::uint64_t wired = 0;       // the part of `used` the kernel can neither reclaim nor swap
    std::uint64_t compressed = 0;  // the part of `used` held compressed (zswap)
    std::uint64_t total = 0;       // installed physical memory in bytes
    bool read = false;             // the memory figures and the total were both had
};

struct DiskSample {
    double percent = 0;       // used ÷ total × 100, unrounded, kept to 0–100
    std::uint64_t total = 0;  // block size × blocks
    std::uint64_t free = 0;   // block size × free blocks, including the superuser's reserve
    std::uint64_t used = 0;   // total − free, never below 0
    bool read = false;        // the root file system could be examined
};

// Failures read as zeros: no memory figures give used 0 against the right total.
MemorySample fetchMemory(platform::Host& host);
// The file system holding "/"; where it cannot be examined every figure is 0.
DiskSample fetchDisk(platform::Host& host);

}  // namespace corvella
