#pragma once
// Memory in use and space on the data volume.
#include <cstdint>

#include "platform/Host.h"

namespace corvella {

struct MemorySample {
    double percent = 0;
    std::uint64_t used = 0;
    std::uint64_t total = 0;
};

struct DiskSample {
    double percent = 0;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t used = 0;
};

MemorySample fetchMemory(platform::Host& host);
DiskSample fetchDisk(platform::Host& host);

}  // namespace corvella
