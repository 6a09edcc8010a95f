/*
 * Checks how the choice of visible readings travels between MonitorSettings and the user defaults:
 * loading from raw stored values, saving, and removing the keys again. An in-memory store replaces
 * the real one, so tests can plant values of the wrong type and look at exactly which keys are
 * left. The last test runs the overloads without an argument, which go through the process-wide
 * Services and therefore need a store installed first.
 */
#include <gtest/gtest.h>

#include "doubles/MemoryUserDefaults.h"
#include "platform/Services.h"
#include "settings/MonitorSettings.h"

using namespace corvella;
using platform::DefaultsValue;

namespace {
// The four-flag constructor has no place for the degrees, so this sets them on a copy that can be
// used inside the case table.
MonitorSettings withDegrees(MonitorSettings s) {
    s.showDegrees = true;
    return s;
}
// Load and network are likewise outside the four constructor flags and are set by reading id.
MonitorSettings withOptional(MonitorSettings s, bool load, bool network) {
    s.setShows(ReadingId::Load, load);
    s.setShows(ReadingId::Network, network);
    return s;
}
}  // namespace

TEST(MonitorSettings, LoadReadsOnlyStoredBooleans) {
    struct Case {
        const char* name;
        std::map<std::string, DefaultsValue> stored;
        // The four flags stand for processor, memory, disk and battery, in that order: {true,
        // true, false, true} hides the disk alone.
        MonitorSettings expected;
    };
    const Case cases[] = {
        {"first run", {}, {true, true, true, true}},
        {"showDisk false only", {{"showDisk", DefaultsValue{false}}}, {true, true, false, true}},
        {"a text under showCPU", {{"showCPU", DefaultsValue{std::string("NO")}}}, {true, true, true, true}},
        {"a zero under showMemory", {{"showMemory", DefaultsValue{std::int64_t{0}}}}, {true, true, true, true}},
        {"each flag decided alone",
         {{"showCPU", DefaultsValue{false}},
          {"showMemory", DefaultsValue{std::string("false")}},
          {"showDisk", DefaultsValue{true}},
          {"showBattery", DefaultsValue{false}}},
         {false, true, true, false}},
        {"other keys are no concern", {{"showcpu", DefaultsValue{false}}}, {true, true, true, true}},
        {"load and network chosen",
         {{"showLoad", DefaultsValue{true}}, {"showNetwork", DefaultsValue{true}}},
         withOptional({true, true, true, true}, true, true)},
        {"a text under showNetwork: its default, off",
         {{"showLoad", DefaultsValue{true}}, {"showNetwork", DefaultsValue{std::string("true")}}},
         withOptional({true, true, true, true}, true, false)},
        {"degrees chosen", {{"showDegrees", DefaultsValue{true}}}, withDegrees({true, true, true, true})},
        {"a text under showDegrees: off",
         {{"showDegrees", DefaultsValue{std::string("true")}}},
         {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::MemoryUserDefaults defaults;
        // Replaces the whole map, so a key the case doesn't name is truly absent and must load as
        // its default: on for the first four readings, off for load, network and degrees.
        defaults.values = c.stored;
        EXPECT_EQ(MonitorSettings::load(defaults), c.expected);
    }
}

TEST(MonitorSettings, SaveStoresBooleansAndRestoreRemovesTheKeys) {
    fakes::MemoryUserDefaults defaults;
    // A key that belongs to another setting; it has to survive every save and restore below.
    defaults.values["selectedLanguageCode"] = DefaultsValue{std::string("de")};
    const MonitorSettings allOff(false, false, false, false);
    allOff.save(defaults);
    EXPECT_EQ(defaults.values.at("showBattery"), DefaultsValue{false});
    EXPECT_EQ(MonitorSettings::load(defaults), allOff);
    const MonitorSettings optionalOn = withOptional(allOff, true, true);
    optionalOn.save(defaults);
    EXPECT_EQ(defaults.values.at("showNetwork"), DefaultsValue{true});
    EXPECT_EQ(MonitorSettings::load(defaults), optionalOn);
    EXPECT_TRUE(optionalOn.shows(ReadingId::Load) && optionalOn.shows(ReadingId::Network));
    EXPECT_FALSE(optionalOn.shows(ReadingId::Memory));

    // The degrees are a hand edit's: the window's saving and restoring leave the key as it is.
    defaults.values["showDegrees"] = DefaultsValue{true};
    MonitorSettings().save(defaults);
    EXPECT_EQ(defaults.values.at("showDegrees"), DefaultsValue{true});
    MonitorSettings::restoreDefaults(defaults);
    EXPECT_EQ(defaults.values.at("showDegrees"), DefaultsValue{true});
    // Taken out by hand because restoring leaves it, and the comparison with plain defaults and
    // the final count of one both need it gone.
    defaults.values.erase("showDegrees");
    EXPECT_EQ(MonitorSettings::load(defaults), MonitorSettings(true, true, true, true));
    EXPECT_FALSE(MonitorSettings::load(defaults).shows(ReadingId::Load)) << "off by default";
    for (const char* key : {"showCPU", "showMemory", "showDisk", "showBattery", "showLoad", "showNetwork"}) {
        EXPECT_EQ(defaults.values.count(key), 0u);
    }
    // The one left is the language code planted at the start.
    EXPECT_EQ(defaults.values.size(), 1u);  // only its own keys are touched
}

TEST(MonitorSettings, OverloadsUseTheInstalledDefaults) {
    // The installed services are shared by the whole process, so they are kept here and put back
    // at the end; otherwise later tests would run with this test's store.
    const platform::Services saved = platform::Services::current();
    auto defaults = std::make_shared<fakes::MemoryUserDefaults>();
    platform::Services services;
    services.defaults = defaults;
    platform::Services::install(services);

    MonitorSettings(true, false, true, false).save();
    EXPECT_EQ(defaults->values.at("showMemory"), DefaultsValue{false});
    EXPECT_EQ(MonitorSettings::load(), MonitorSettings(true, false, true, false));
    MonitorSettings::restoreDefaults();
    // Empty, not merely back to default values: restoring erases the keys that save() wrote.
    EXPECT_TRUE(defaults->values.empty());

    platform::Services::install(saved);
}
