#include "platform/linux/SysfsPowerSources.h"

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <QSocketNotifier>

#include "platform/Log.h"
#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kSpace);
    return s.substr(first, last - first + 1);
}

// One sysfs attribute, without its trailing newline; nullopt when it cannot be read (e.g. EIO or
// ENODATA from a driver that cannot answer now) or is not a regular file. Attributes are at most
// a page long.
std::optional<std::string> readAttribute(const std::string& path) {
    const auto text = readTextFile(path, 64 * 1024);
    if (!text) return std::nullopt;
    return std::string(trimmed(*text));
}

std::optional<std::int64_t> number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parseSysfsInteger(*text);
}

// A time beyond a week is no estimate: a rate of a few µW trickling out of a full battery, or a
// driver's placeholder (some report 2^63 − 1 seconds).
constexpr std::int64_t kLongestEstimateMinutes = 7 * 24 * 60;

std::optional<std::int64_t> plausible(std::optional<std::int64_t> minutes) {
    if (!minutes || *minutes < 0 || *minutes > kLongestEstimateMinutes) return std::nullopt;
    return minutes;
}

// amount / rate in minutes, amount and rate in matching units (µWh and µW, or µAh and µA).
std::optional<std::int64_t> minutesFor(std::optional<std::int64_t> amount, std::optional<std::int64_t> rate) {
    if (!amount || !rate || *rate == 0 || *rate == INT64_MIN || *amount < 0) return std::nullopt;
    const std::int64_t r = *rate < 0 ? -*rate : *rate;
    // Real figures stay far below 2^63 / 60 (a battery holds ~10^8 µWh); others are nonsense.
    if (*amount > INT64_MAX / 60) return std::nullopt;
    return plausible(*amount * 60 / r);
}

std::optional<std::int64_t> driverMinutes(const std::optional<std::string>& seconds) {
    const auto s = number(seconds);
    if (!s || *s <= 0) return std::nullopt;
    return plausible(*s / 60);
}

std::optional<std::int64_t> difference(std::optional<std::int64_t> full, std::optional<std::int64_t> now) {
    if (!full || !now || *full < 0 || *now < 0) return std::nullopt;
    return std::max<std::int64_t>(0, *full - *now);
}

std::optional<std::int64_t> percentOf(std::optional<std::int64_t> now, std::optional<std::int64_t> full) {
    if (!now || !full || *full <= 0 || *now < 0) return std::nullopt;
    const double percent = static_cast<double>(*now) * 100.0 / static_cast<double>(*full);
    return percent >= 100 ? 100 : std::llround(percent);
}

}  // namespace

std::optional<std::int64_t> parseSysfsInteger(std::string_view text) {
    const std::string_view t = trimmed(text);
    if (t.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

std::optional<PowerSourceKind> listedPowerSourceKind(const PowerSupplyAttributes& a) {
    if (!a.type) return std::nullopt;
    // An empty bay still has its entry; it powers nothing.
    if (a.present && parseSysfsInteger(*a.present) == 0) return std::nullopt;
    if (*a.type == "Battery") {
        if (!a.scope || *a.scope == "System") return PowerSourceKind::Battery;
        return std::nullopt;  // "Device": a mouse, keyboard or headset; "Unknown": not ours to show
    }
    if (*a.type == "UPS") return PowerSourceKind::Ups;
    return std::nullopt;
}

bool isAppleVendor(std::string_view sysVendor) {
    const std::string_view vendor = trimmed(sysVendor);
    return vendor == "Apple Inc." || vendor == "Apple Computer, Inc.";
}

std::optional<PowerSourceReading> readPowerSupply(PowerSourceKind kind, const PowerSupplyAttributes& a,
                                                  bool capacityIsChargeLevel) {
    PowerSourceReading r;
    r.kind = kind;

    std::optional<std::int64_t> capacity = capacityIsChargeLevel ? number(a.capacity) : std::nullopt;
    if (!capacity) capacity = percentOf(number(a.energyNow), number(a.energyFull));
    if (!capacity) capacity = percentOf(number(a.chargeNow), number(a.chargeFull));
    if (!capacity) capacity = number(a.capacity);  // the only figure there is
    if (!capacity) return std::nullopt;
    r.chargePercent = std::clamp<std::int64_t>(*capacity, 0, 100);

    if (a.status) {
        r.charging = *a.status == "Charging";
        r.charged = *a.status == "Full";
        // While "Unknown" or "Not charging" no time is published: nothing flows to estimate from.
        if (*a.status == "Charging") {
            std::optional<std::int64_t> toFull = driverMinutes(a.timeToFullNow);
            if (!toFull) toFull = minutesFor(difference(number(a.energyFull), number(a.energyNow)), number(a.powerNow));
            if (!toFull)
                toFull = minutesFor(difference(number(a.chargeFull), number(a.chargeNow)), number(a.currentNow));
            r.minutesToFull = toFull;
        } else if (*a.status == "Discharging") {
            std::optional<std::int64_t> toEmpty = driverMinutes(a.timeToEmptyNow);
            if (!toEmpty) toEmpty = minutesFor(number(a.energyNow), number(a.powerNow));
            if (!toEmpty) toEmpty = minutesFor(number(a.chargeNow), number(a.currentNow));
            r.minutesToEmpty = toEmpty;
        }
    }
    return r;
}

PowerSupplyAttributes combineBatteries(const std::vector<PowerSupplyAttributes>& batteries,
                                       const std::vector<PowerSourceReading>& readings) {
    PowerSupplyAttributes c;
    c.type = "Battery";
    // The sum of one figure over every battery; nullopt unless each has it (and it is sane).
    const auto sum = [&](std::optional<std::string> PowerSupplyAttributes::*member, bool magnitude) {
        std::int64_t total = 0;
        for (const auto& b : batteries) {
            auto v = number(b.*member);
            if (!v || *v == INT64_MIN) return std::optional<std::string>();
            if (magnitude && *v < 0) v = -*v;  // some drivers sign the rate while discharging
            if (*v < 0 || *v > INT64_MAX / 64 - total) return std::optional<std::string>();
            total += *v;
        }
        return std::optional<std::string>(std::to_string(total));
    };
    c.energyNow = sum(&PowerSupplyAttributes::energyNow, false);
    c.energyFull = sum(&PowerSupplyAttributes::energyFull, false);
    if (c.energyNow && c.energyFull) {
        c.powerNow = sum(&PowerSupplyAttributes::powerNow, true);
    } else {
        c.energyNow = c.energyFull = std::nullopt;
        c.chargeNow = sum(&PowerSupplyAttributes::chargeNow, false);
        c.chargeFull = sum(&PowerSupplyAttributes::chargeFull, false);
        if (c.chargeNow && c.chargeFull) {
            c.currentNow = sum(&PowerSupplyAttributes::currentNow, true);
        } else {
            // Neither family on every battery: the mean of their own levels.
            c.chargeNow = c.chargeFull = std::nullopt;
            std::int64_t total = 0;
            for (const auto& r : readings) total += r.chargePercent;
            if (!readings.empty()) {
                c.capacity = std::to_string((total + static_cast<std::int64_t>(readings.size()) / 2) /
                                            static_cast<std::int64_t>(readings.size()));
            }
        }
    }
    const auto any = [&](std::string_view status) {
        return std::any_of(batteries.begin(), batteries.end(), [&](const auto& b) { return b.status == status; });
    };
    const bool allFull = !batteries.empty() && std::all_of(batteries.begin(), batteries.end(),
                                                           [](const auto& b) { return b.status == "Full"; });
    if (any("Charging")) {
        c.status = "Charging";
    } else if (any("Discharging")) {
        c.status = "Discharging";
    } else if (allFull) {
        c.status = "Full";
    } else if (!batteries.empty()) {
        c.status = batteries.front().status;
    }
    return c;
}

SysfsPowerSources::SysfsPowerSources(const Roots& roots) : classDir_(roots.sysfs + "/class/power_supply") {
    // The firmware's maker, from DMI (kernel Documentation/ABI/testing/sysfs-firmware-dmi-entries
    // and the dmi/id class device).
    for (const char* where : {"/class/dmi/id/sys_vendor", "/devices/virtual/dmi/id/sys_vendor"}) {
        if (const auto vendor = readAttribute(roots.sysfs + where)) {
            capacityIsChargeLevel_ = !isAppleVendor(*vendor);
            break;
        }
    }
}

std::optional<PowerSourcesSnapshot> SysfsPowerSources::read() {
    DIR* dir = ::opendir(classDir_.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());

    PowerSourcesSnapshot snapshot;
    std::vector<PowerSupplyAttributes> batteries;
    std::vector<PowerSourceReading> batteryReadings;
    std::vector<PowerSourceReading> ups;
    for (const auto& name : names) {
        const std::string base = classDir_ + "/" + name + "/";
        PowerSupplyAttributes a;
        a.type = readAttribute(base + "type");
        if (!a.type || (*a.type != "Battery" && *a.type != "UPS")) continue;  // vanished, or not a source we list
        a.scope = readAttribute(base + "scope");
        a.present = readAttribute(base + "present");
        const auto listed = listedPowerSourceKind(a);
        if (!listed) continue;
        a.status = readAttribute(base + "status");
        a.capacity = readAttribute(base + "capacity");
        // Both families are read: drivers mix them (energy_now without energy_full beside a
        // complete charge_now / charge_full pair), and the description takes the pair that is whole.
        a.energyNow = readAttribute(base + "energy_now");
        a.energyFull = readAttribute(base + "energy_full");
        a.powerNow = readAttribute(base + "power_now");
        a.chargeNow = readAttribute(base + "charge_now");
        a.chargeFull = readAttribute(base + "charge_full");
        a.currentNow = readAttribute(base + "current_now");
        a.timeToEmptyNow = readAttribute(base + "time_to_empty_now");
        a.timeToFullNow = readAttribute(base + "time_to_full_now");
        const auto reading = readPowerSupply(*listed, a, capacityIsChargeLevel_);
        if (!reading) {
            // A supply whose charge no attribute gives would show as an empty battery.
            CORV_LOG(power) << name.c_str() << "not listed: no readable capacity, energy or charge";
            continue;
        }
        if (*listed == PowerSourceKind::Battery) {
            batteries.push_back(std::move(a));
            batteryReadings.push_back(*reading);
        } else {
            ups.push_back(*reading);
        }
    }
    // The system batteries are one source to the user, listed first; UPS units follow as they are.
    if (batteries.size() == 1) {
        snapshot.sources.push_back(batteryReadings.front());
    } else if (batteries.size() > 1) {
        // Every battery gave a charge, so their combination gives one too.
        if (const auto combined = readPowerSupply(
                PowerSourceKind::Battery, combineBatteries(batteries, batteryReadings), capacityIsChargeLevel_)) {
            snapshot.sources.push_back(*combined);
        }
    }
    for (const auto& r : ups) snapshot.sources.push_back(r);
    return snapshot;
}

std::shared_ptr<PowerSourceNotification> SysfsPowerSources::watch(std::function<void()> onChange) {
    if (!onChange) return nullptr;
    udev* u = udev_new();
    if (!u) return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(u, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "power_supply", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        CORV_LOG(power) << "no udev monitor for power_supply; battery changes are seen on the next cycle only";
        if (monitor) udev_monitor_unref(monitor);
        udev_unref(u);
        return nullptr;
    }
    const int fd = udev_monitor_get_fd(monitor);
    const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        udev_monitor_unref(monitor);
        udev_unref(u);
        return nullptr;
    }
    // With the socket non-blocking, receive until nothing is left, so a burst of events (plugging
    // in changes the adapter and the battery) gives one refresh.
    auto drain = [monitor] {
        bool changed = false;
        while (udev_device* device = udev_monitor_receive_device(monitor)) {
            changed = true;
            udev_device_unref(device);
        }
        return changed;
    };
    auto release = [monitor, u] {
        udev_monitor_unref(monitor);
        udev_unref(u);
    };
    return std::make_shared<FdPowerSourceNotification>(fd, std::move(drain), std::move(release), std::move(onChange));
}

FdPowerSourceNotification::FdPowerSourceNotification(int fd, std::function<bool()> drain, std::function<void()> release,
                                                     std::function<void()> onChange)
    : notifier_(new QSocketNotifier(fd, QSocketNotifier::Read)),
      drain_(std::move(drain)),
      release_(std::move(release)),
      onChange_(std::move(onChange)) {
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] {
        if (drain_() && onChange_) onChange_();
    });
}

FdPowerSourceNotification::~FdPowerSourceNotification() {
    notifier_->setEnabled(false);
    delete notifier_;  // before the descriptor it watches goes away
    if (release_) release_();
}

}  // namespace corvella::platform
