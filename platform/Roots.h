#pragma once
// Where /proc and /sys are read from: the real ones, or a fake tree (tests, containers).
#include <string>

namespace corvella::platform {

struct Roots {
    std::string procfs = "/proc";
    std::string sysfs = "/sys";
};

}  // namespace corvella::platform
