#pragma once
// /sys/class/net: which interfaces carry the machine's own traffic, and their byte counters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace corvella::platform {

// One network interface's byte counters since it came up (or was last reset).
struct InterfaceCounters {
    std::string name;
    std::uint64_t receivedBytes = 0;
    std::uint64_t transmittedBytes = 0;
    bool operator==(const InterfaceCounters&) const = default;
};

// What sysfs says of one interface, as read from /sys/class/net/<name>/ (kernel
// Documentation/ABI/testing/sysfs-class-net and sysfs-class-net-statistics); an attribute that
// could not be read is absent.
struct NetInterfaceAttributes {
    std::string name;
    std::optional<std::string> operstate;  // operstate
    bool hasDevice = false;                // a `device` link: backed by hardware (or a paravirtual device)
    std::optional<std::string> rxBytes;    // statistics/rx_bytes
    std::optional<std::string> txBytes;    // statistics/tx_bytes
};

// The interface's counters when its traffic is counted, else nullopt. Counted: operstate "up" and
// a device behind it. Loopback, bridges, bonds, VPN tunnels and container veths have no device,
// and what they carry also crosses a device-backed interface, so counting them would count it
// twice. Nullopt as well when either counter is missing or not a number.
std::optional<InterfaceCounters> countedInterface(const NetInterfaceAttributes& attributes);

// A sysfs counter: decimal digits, optionally followed by one newline; nullopt for anything else,
// including a value beyond 64 bits.
std::optional<std::uint64_t> parseSysfsCounter(std::string_view text);

// The counted interfaces under <sysfsRoot>/class/net, in name order. An interface that vanishes
// while it is read is left out; nullopt when the folder cannot be listed. Any thread.
std::optional<std::vector<InterfaceCounters>> readNetworkCounters(const std::string& sysfsRoot);
// The same as a gauge's counters: a row per counted interface, bytes received then sent.
std::optional<Counters> readNetworkCounterRows(const std::string& sysfsRoot);

}  // namespace corvella::platform
