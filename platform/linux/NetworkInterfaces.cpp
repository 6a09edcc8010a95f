/*
 * Turns the interface folders of sysfs into byte counters. One function lists the folder and reads
 * a few small attributes per interface as text; countedInterface and parseSysfsCounter then judge
 * that text without touching a file. The last function reshapes the result into gauge rows.
 * Nothing is kept between calls, so a caller who wants a rate must hold the earlier reading
 * itself.
 */
#include "platform/linux/NetworkInterfaces.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

// Strips one newline at most: "up\n" becomes "up", but "12\n\n" keeps a newline and then fails the
// digit test.
std::string_view withoutNewline(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::uint64_t> parseSysfsCounter(std::string_view text) {
    text = withoutNewline(text);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only digits get this far, so what can still fail is the range: 18446744073709551615 parses,
    // one more gives nullopt.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<InterfaceCounters> countedInterface(const NetInterfaceAttributes& a) {
    // "up" is the one operational state in which the interface passes packets (RFC 2863 states,
    // as operstate lists them); "unknown", "dormant", "down" … are not counted.
    if (!a.hasDevice || !a.operstate || withoutNewline(*a.operstate) != "up") return std::nullopt;
    const auto rx = a.rxBytes ? parseSysfsCounter(*a.rxBytes) : std::nullopt;
    const auto tx = a.txBytes ? parseSysfsCounter(*a.txBytes) : std::nullopt;
    // One bad counter drops the whole interface, because a 0 in its place would pass for a real
    // reading.
    if (!rx || !tx) return std::nullopt;
    return InterfaceCounters{a.name, *rx, *tx};
}

std::optional<std::vector<InterfaceCounters>> readNetworkCounters(const std::string& sysfsRoot) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(sysfsRoot) / "class" / "net";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        std::string name = it->path().filename().string();
        if (!name.empty() && name.front() != '.') names.push_back(std::move(name));
    }
    // Directory iteration has no defined order; sorting keeps the rows in the same order from one
    // call to the next.
    std::sort(names.begin(), names.end());

    std::vector<InterfaceCounters> counted;
    for (const std::string& name : names) {
        const std::string base = (folder / name).string();
        NetInterfaceAttributes a;
        a.name = name;
        std::error_code linkError;
        // symlink_status examines the link itself, not its target. It runs before linkError is
        // tested, and the order matters: an error other than "not found" also leaves the type
        // different from not_found.
        a.hasDevice = fs::symlink_status(base + "/device", linkError).type() != fs::file_type::not_found && !linkError;
        // The state and the counters only of an interface that can count: virtual ones (loopback,
        // bridges, tunnels) have no device and are not read at all.
        if (!a.hasDevice) continue;
        a.operstate = readTextFile(base + "/operstate", 64);
        if (!a.operstate) continue;
        a.rxBytes = readTextFile(base + "/statistics/rx_bytes", 64);
        a.txBytes = readTextFile(base + "/statistics/tx_bytes", 64);
        if (auto c = countedInterface(a)) counted.push_back(std::move(*c));
    }
    return counted;
}

std::optional<Counters> readNetworkCounterRows(const std::string& sysfsRoot) {
    const auto interfaces = readNetworkCounters(sysfsRoot);
    if (!interfaces) return std::nullopt;
    Counters rows;
    rows.reserve(interfaces->size());
    // The two values carry no labels, so their order is the contract. No counted interface gives
    // an empty list, not nullopt.
    for (const InterfaceCounters& i : *interfaces) rows.push_back({i.name, {i.receivedBytes, i.transmittedBytes}});
    return rows;
}

}  // namespace corvella::platform
