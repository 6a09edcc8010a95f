/*
 * Pins which network interfaces end up in the counters, at two levels. The filter countedInterface
 * is fed attribute texts directly, one row per rule, and LinuxHost::counters is then run over a
 * fixture tree, a missing tree, a tree without interfaces and the machine's own sysfs. At the host
 * level an empty list and std::nullopt mean different things, and the tests hold them apart.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/NetworkInterfaces.h"

using namespace corvella;
using platform::InterfaceCounters;
using platform::NetInterfaceAttributes;

TEST(NetworkInterfaces, OnlyUpInterfacesBackedByADeviceAreCounted) {
    // The attributes are the name, the state text, whether a device backs the interface, and the
    // two counter texts; std::nullopt there is a value that could not be read, while in counted it
    // means the interface is left out.
    struct Case {
        const char* name;
        NetInterfaceAttributes attributes;
        std::optional<InterfaceCounters> counted;
    };
    // One final newline is tolerated, any other extra character is not: "1\n\n", "+1\n" and "up
    // \n" each drop the interface. 18446744073709551615 is the largest 64-bit value and still
    // counts; one more drops the interface instead of wrapping to 0.
    const Case cases[] = {
        {"up with a device", {"eth0", "up\n", true, "10\n", "20\n"}, InterfaceCounters{"eth0", 10, 20}},
        {"no final newlines", {"eth0", "up", true, "10", "20"}, InterfaceCounters{"eth0", 10, 20}},
        {"loopback: no device, state unknown", {"lo", "unknown\n", false, "10\n", "10\n"}, std::nullopt},
        {"a bridge or veth: up, no device", {"br0", "up\n", false, "10\n", "20\n"}, std::nullopt},
        {"a tunnel: unknown", {"tun0", "unknown\n", true, "10\n", "20\n"}, std::nullopt},
        {"down", {"wlan0", "down\n", true, "10\n", "20\n"}, std::nullopt},
        {"dormant", {"wlan0", "dormant\n", true, "10\n", "20\n"}, std::nullopt},
        {"state unreadable", {"eth0", std::nullopt, true, "10\n", "20\n"}, std::nullopt},
        {"counters gone (interface removed)", {"usb0", "up\n", true, std::nullopt, std::nullopt}, std::nullopt},
        {"one counter gone", {"usb0", "up\n", true, "10\n", std::nullopt}, std::nullopt},
        {"top of 64 bits", {"e", "up\n", true, "18446744073709551615\n", "0\n"}, InterfaceCounters{"e", UINT64_MAX, 0}},
        {"beyond 64 bits", {"e", "up\n", true, "18446744073709551616\n", "0\n"}, std::nullopt},
        {"a sign", {"e", "up\n", true, "+1\n", "0\n"}, std::nullopt},
        {"two newlines", {"e", "up\n", true, "1\n\n", "0\n"}, std::nullopt},
        {"empty counter", {"e", "up\n", true, "", "0\n"}, std::nullopt},
        {"state with trailing space", {"e", "up \n", true, "1\n", "0\n"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::countedInterface(c.attributes), c.counted);
    }
}

TEST(NetworkInterfaces, AFakeTreeIsReadThroughTheSysfsRoot) {
    // eth0 and lo as captured; the rest stand for bridges, veths, tunnels, interfaces that are down,
    // an interface whose statistics vanished while it was read, and broken counters.
    platform::LinuxHost host(platform::Roots{"/nonexistent", std::string(CORVELLA_FIXTURES) + "/sys-net"});
    // 18446744073709551000 lies 615 below the 64-bit maximum, so a detour through a signed integer
    // or a double on the way would change it and fail the comparison.
    const platform::Counters expected = {
        {"enx001122", {UINT64_MAX, 18446744073709551000u}},
        {"eth0", {257713281u, 260218u}},
        {"eth2", {300u, 400u}},
    };
    EXPECT_EQ(host.counters(platform::CounterSource::Network), expected);
    EXPECT_FALSE(platform::LinuxHost(platform::Roots{"/nonexistent", "/nonexistent"})
                     .counters(platform::CounterSource::Network)
                     .has_value());
    // A machine without interfaces lists none: an empty list, not a failure.
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("corvella-net-" + std::to_string(::getpid()));
    // The process id in the folder name keeps test processes running at the same time apart.
    // class/net has to exist, or this would repeat the missing-root case above.
    std::filesystem::create_directories(empty / "class" / "net");
    EXPECT_EQ(
        platform::LinuxHost(platform::Roots{"/nonexistent", empty.string()}).counters(platform::CounterSource::Network),
        platform::Counters{});
    // Reached even when the comparison fails, because EXPECT_EQ does not leave the test.
    std::filesystem::remove_all(empty);
}

// Holds on any machine with a readable sysfs: no particular interface is expected, so a container
// that has only lo passes with an empty list.
TEST(NetworkInterfaces, TheRealSysfsIsListed) {
    platform::LinuxHost host(platform::Roots{});
    const auto counters = host.counters(platform::CounterSource::Network);
    ASSERT_TRUE(counters.has_value());
    for (const auto& c : *counters) EXPECT_NE(c.name, "lo");
}
