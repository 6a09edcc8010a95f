#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/Files.h"
#include "platform/linux/JsonUserDefaults.h"
#include "platform/linux/XdgPaths.h"
#include "support/AsNobody.h"

using namespace corvella;
using platform::DefaultsValue;
using platform::JsonUserDefaults;
using testkit::asNobody;
using testkit::kCannotDrop;

namespace {

std::string slurp(const std::string& path) { return platform::readTextFile(path).value_or(""); }

void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(JsonDefaultsParse, KindsWeKeepAndKindsWeLeaveOut) {
    const auto values = platform::parseDefaults(R"({
        "flag": true, "off": false, "count": -42, "big": 9223372036854775807,
        "name": "Português ✓", "list": [1], "nested": {"a": 1}, "nothing": null,
        "fraction": 1.5, "too big": 9223372036854775808, "huge": 1e300,
        "whole but written with a fraction": 2.0
    })");
    ASSERT_TRUE(values.has_value());
    const platform::DefaultsMap expected = {
        {"flag", DefaultsValue{true}},
        {"off", DefaultsValue{false}},
        {"count", DefaultsValue{std::int64_t{-42}}},
        {"big", DefaultsValue{std::int64_t{9223372036854775807}}},
        {"name", DefaultsValue{std::string("Português ✓")}},
        // JSON has one number type: a whole number is whole however it is written.
        {"whole but written with a fraction", DefaultsValue{std::int64_t{2}}},
    };
    EXPECT_EQ(*values, expected);
    EXPECT_EQ(platform::parseDefaults(platform::formatDefaults(expected)), expected);
}

TEST(JsonDefaultsParse, TextsThatAreNotADefaultsFile) {
    using namespace std::string_literals;
    for (const std::string& text :
         {"[]"s, "[1, 2]"s, "\"text\""s, "42"s, "null"s, "{"s, "{\"a\": }"s, "{\"a\": 1} trailing"s, "{\"a\": 1,}"s,
          "\xff\xfe{}"s, "{\"a\" 1}"s, "{\"a\": [1}"s, "{\"a\": 1e400"s, std::string(8, '\0'), "{\"a\": 1}\0"s}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(platform::parseDefaults(text).has_value());
    }
    EXPECT_EQ(platform::parseDefaults("{}"), platform::DefaultsMap{});
    // Nothing written yet is no setting at all, not a broken file.
    EXPECT_EQ(platform::parseDefaults(""), platform::DefaultsMap{});
    EXPECT_EQ(platform::parseDefaults(" \n\t"), platform::DefaultsMap{});
}

class JsonDefaultsFile : public ::testing::Test {
protected:
    std::string configDir() const { return dir_.path().toStdString() + "/config"; }
    std::string folder() const { return configDir() + "/corvella"; }
    std::string file() const { return folder() + "/defaults.json"; }

    QTemporaryDir dir_;
};

TEST_F(JsonDefaultsFile, WritesAtOnceWithPrivateModesAndReadsBack) {
    {
        JsonUserDefaults defaults(file());
        EXPECT_FALSE(defaults.object("showCPU").has_value());
        EXPECT_FALSE(std::filesystem::exists(folder()));  // nothing written until something changes
        defaults.setBool("showCPU", false);
        defaults.set("selectedLanguageCode", DefaultsValue{std::string("pt")});
        defaults.set("count", DefaultsValue{std::int64_t{1} << 62});
    }
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(configDir()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});  // no temporary left

    JsonUserDefaults again(file());
    EXPECT_EQ(again.object("showCPU"), DefaultsValue{false});
    EXPECT_EQ(again.stringForKey("selectedLanguageCode"), "pt");
    EXPECT_EQ(again.object("count"), DefaultsValue{std::int64_t{1} << 62});
    again.remove("showCPU");
    EXPECT_FALSE(JsonUserDefaults(file()).object("showCPU").has_value());
}

// A file someone else wrote, with members we have no kind for: reading ignores them, rewriting
// keeps them exactly, and a member of another kind under one of our keys reads as absent.
TEST_F(JsonDefaultsFile, KeepsMembersItDoesNotUnderstand) {
    std::filesystem::create_directories(folder());
    spit(file(), R"({"showDisk": [true], "window": {"x": 10, "y": 20}, "ratio": 0.25, "gone": null})");
    JsonUserDefaults defaults(file());
    EXPECT_FALSE(defaults.object("showDisk").has_value());
    EXPECT_FALSE(defaults.object("ratio").has_value());
    defaults.setBool("showCPU", true);

    const auto rewritten = slurp(file());
    EXPECT_NE(rewritten.find("\"window\""), std::string::npos);
    EXPECT_NE(rewritten.find("0.25"), std::string::npos);
    EXPECT_NE(rewritten.find("\"gone\": null"), std::string::npos);
    EXPECT_NE(rewritten.find("\"showDisk\": ["), std::string::npos);
    EXPECT_EQ(JsonUserDefaults(file()).object("showCPU"), DefaultsValue{true});
}

TEST_F(JsonDefaultsFile, ABrokenFileIsMovedAsideNotLost) {
    for (const std::string& broken : {std::string("{\"showCPU\": fal"), std::string("[1, 2, 3]"),
                                      std::string("plain words"), std::string(64, '\0')}) {
        SCOPED_TRACE(broken);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        spit(file(), broken);

        JsonUserDefaults defaults(file());
        EXPECT_FALSE(defaults.object("showCPU").has_value());
        ASSERT_TRUE(defaults.movedAsideTo().has_value());
        EXPECT_EQ(defaults.movedAsideTo()->rfind(file() + ".corrupt-", 0), 0u);
        EXPECT_EQ(slurp(*defaults.movedAsideTo()), broken);
        EXPECT_FALSE(defaults.unreadableReason().has_value()) << "moved aside, the file is new";

        defaults.setBool("showCPU", false);
        EXPECT_EQ(JsonUserDefaults(file()).object("showCPU"), DefaultsValue{false});
        EXPECT_EQ(slurp(*defaults.movedAsideTo()), broken);  // still there after the rewrite
    }
}

// One value that cannot be used costs its own key only: the others are read, the file stays
// where it is, the key is named once, and writing the file again puts that member back as it
// stood. A value of another kind than the key's is the reader's business, and nothing is said.
TEST_F(JsonDefaultsFile, AValueThatCannotBeUsedCostsOnlyItsKey) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string member;  // under "showDisk", between two good ones
        bool said;
    } cases[] = {
        {"a number beyond a double", R"("showDisk": 1e400)", true},
        {"a negative one", R"("showDisk": -1e999)", true},
        {"a text that is not UTF-8", "\"showDisk\": \"n\xff\xfeo\"", true},
        {"a NUL in a text", "\"showDisk\": \"a\0b\""s, true},
        {"a key that is not UTF-8",
         "\"show\xc3"
         "Disk\": true",
         true},
        {"a value of another kind", R"("showDisk": "no")", false},
        {"a nested value that is bad", R"("showDisk": {"a": [1e400, "x"]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        const std::string text = "{\"showCPU\": false,\n  " + c.member + ",\n  \"selectedLanguageCode\": \"de\"}";
        spit(file(), text);

        std::vector<std::string> said;
        JsonUserDefaults defaults(file(), [&said](const std::string& line) { said.push_back(line); });
        EXPECT_EQ(defaults.object("showCPU"), DefaultsValue{false});
        EXPECT_EQ(defaults.stringForKey("selectedLanguageCode"), "de");
        EXPECT_FALSE(defaults.movedAsideTo().has_value());
        EXPECT_FALSE(defaults.unreadableReason().has_value());
        EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});
        if (c.said) {
            EXPECT_FALSE(defaults.object("showDisk").has_value());
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find(file()), std::string::npos) << said[0];
            EXPECT_NE(said[0].find("\"show"), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty());
        }

        // Written again: the member is back byte for byte, and the file reads as before.
        defaults.setBool("showMemory", false);
        const std::string rewritten = slurp(file());
        EXPECT_NE(rewritten.find(c.member), std::string::npos) << rewritten;
        EXPECT_TRUE(defaults.synchronize() == false);
        JsonUserDefaults again(file(), [](const std::string&) {});
        EXPECT_EQ(again.object("showMemory"), DefaultsValue{false});
        EXPECT_EQ(again.object("showCPU"), DefaultsValue{false});
        EXPECT_EQ(again.stringForKey("selectedLanguageCode"), "de");
        EXPECT_EQ(said.size(), c.said ? 1u : 0u) << "said once, not at every read";

        // Setting the key itself replaces what could not be used.
        if (c.member.rfind("\"showDisk\"", 0) != 0) continue;
        defaults.setBool("showDisk", true);
        EXPECT_EQ(JsonUserDefaults(file(), [](const std::string&) {}).object("showDisk"), DefaultsValue{true});
        EXPECT_EQ(slurp(file()).find(c.member), std::string::npos);
    }
}

// An empty file (a crash before the first write, `touch`) is an empty set of settings: it is not
// moved aside, and the first change writes it.
TEST_F(JsonDefaultsFile, AnEmptyFileHasNoSettingsYet) {
    for (const std::string& empty : {std::string(), std::string("\n  \n")}) {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        spit(file(), empty);
        std::vector<std::string> said;
        JsonUserDefaults defaults(file(), [&said](const std::string& line) { said.push_back(line); });
        EXPECT_FALSE(defaults.movedAsideTo().has_value());
        EXPECT_FALSE(defaults.unreadableReason().has_value());
        EXPECT_TRUE(said.empty());
        defaults.setBool("showCPU", false);
        EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});
        EXPECT_EQ(JsonUserDefaults(file()).object("showCPU"), DefaultsValue{false});
    }
}

// When the broken file cannot be moved (read-only folder), it must not be overwritten either:
// changes are kept in memory. Root ignores the folder's mode, so as root the check runs in a child
// that has become an unprivileged user.
TEST_F(JsonDefaultsFile, ABrokenFileThatCannotBeMovedIsLeftAlone) {
    std::filesystem::create_directories(folder());
    spit(file(), "not json");
    ::chmod(file().c_str(), 0644);
    const auto check = [this]() -> bool {
        JsonUserDefaults defaults(file());
        // Met at every start, it counts as an earlier launch's file that cannot be read.
        const auto why = defaults.unreadableReason();
        const bool said = why && why->find("cannot be moved aside") != std::string::npos;
        defaults.setBool("showCPU", false);
        return said && defaults.object("showCPU") == DefaultsValue{false} && !defaults.movedAsideTo().has_value();
    };
    if (::geteuid() != 0) {
        ::chmod(folder().c_str(), 0500);
        EXPECT_TRUE(check());
    } else {
        for (const auto& dir : {dir_.path().toStdString(), configDir()}) ::chmod(dir.c_str(), 0711);
        ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
        ::chmod(folder().c_str(), 0500);
        std::optional<bool> passed;
        ASSERT_NO_FATAL_FAILURE(asNobody(check, passed));
        if (!passed) {
            ::chmod(folder().c_str(), 0700);
            GTEST_SKIP() << kCannotDrop;
        }
        EXPECT_TRUE(*passed);
    }
    ::chmod(folder().c_str(), 0700);
    EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});
    EXPECT_EQ(slurp(file()), "not json");
}

// A file that cannot be read is not broken: it stays where it is, untouched, and the program runs
// on defaults whose changes live in memory only. A folder or FIFO in its place reads as unreadable
// for root too.
TEST_F(JsonDefaultsFile, AFileThatCannotBeReadIsLeftWhereItIs) {
    const auto check = [this] {
        JsonUserDefaults defaults(file());
        EXPECT_FALSE(defaults.object("showCPU").has_value());
        defaults.setBool("showCPU", false);
        EXPECT_EQ(defaults.object("showCPU"), DefaultsValue{false});  // kept for this run
        EXPECT_FALSE(defaults.movedAsideTo().has_value());
        EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});
    };
    std::filesystem::create_directories(file());
    check();
    EXPECT_TRUE(std::filesystem::is_directory(file()));

    std::filesystem::remove(file());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    check();
    EXPECT_TRUE(std::filesystem::is_fifo(file()));
}

// The real case, a file of mode 000: as root (who reads it anyway) the check runs in a child that
// has become an unprivileged user.
TEST_F(JsonDefaultsFile, AFileWithoutReadPermissionIsNeitherMovedNorOverwritten) {
    std::filesystem::create_directories(folder());
    spit(file(), R"({"showCPU": true})");
    ::chmod(file().c_str(), 0);
    const auto check = [this]() -> bool {
        JsonUserDefaults defaults(file());
        if (defaults.object("showCPU").has_value()) return false;  // it could be read after all
        defaults.setBool("showCPU", false);
        return defaults.object("showCPU") == DefaultsValue{false} && !defaults.movedAsideTo().has_value();
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
    } else {
        // The user owns the folder, so moving the file aside would be possible.
        for (const auto& dir : {dir_.path().toStdString(), configDir()}) ::chmod(dir.c_str(), 0711);
        ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
        std::optional<bool> passed;
        ASSERT_NO_FATAL_FAILURE(asNobody(check, passed));
        if (!passed) {
            ::chmod(file().c_str(), 0600);
            GTEST_SKIP() << kCannotDrop;
        }
        EXPECT_TRUE(*passed);
    }
    ::chmod(file().c_str(), 0600);
    EXPECT_EQ(slurp(file()), R"({"showCPU": true})");
    EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});
}

// While the program runs the user edits the file by hand (another language, a reading switched
// off, a key of their own) or removes it: the next change is written onto what the file holds then.
TEST_F(JsonDefaultsFile, AChangeGoesOntoWhatTheFileHoldsAtThatMoment) {
    JsonUserDefaults defaults(file());
    defaults.setBool("showCPU", false);
    spit(file(), R"({"showCPU": false, "showBattery": false, "selectedLanguageCode": "de", "mine": "kept",
                     "window": {"x": 10}, "ratio": 0.5})");
    defaults.setBool("showDisk", false);

    JsonUserDefaults again(file());
    EXPECT_EQ(again.object("showCPU"), DefaultsValue{false});
    EXPECT_EQ(again.object("showDisk"), DefaultsValue{false});
    EXPECT_EQ(again.object("showBattery"), DefaultsValue{false});
    EXPECT_EQ(again.stringForKey("selectedLanguageCode"), "de");
    EXPECT_EQ(again.stringForKey("mine"), "kept");
    const auto text = slurp(file());
    EXPECT_NE(text.find("\"window\": {"), std::string::npos) << text;
    EXPECT_NE(text.find("0.5"), std::string::npos) << text;
    EXPECT_EQ(defaults.object("showBattery"), DefaultsValue{false});  // and it reads what it wrote onto

    // A key removed by hand stays removed; so does the whole file but for the change.
    spit(file(), R"({"showDisk": false})");
    defaults.remove("showDisk");
    EXPECT_EQ(platform::parseDefaults(slurp(file())), platform::DefaultsMap{});
    std::filesystem::remove(file());
    defaults.setBool("showMemory", false);
    EXPECT_EQ(platform::parseDefaults(slurp(file())), (platform::DefaultsMap{{"showMemory", DefaultsValue{false}}}));
    EXPECT_EQ(modeOf(file()), 0600u);
}

// synchronize() takes in what someone else wrote, and only that: our own writes, a file rewritten
// unchanged, and a file half-written by hand are nothing new. A change then moves the broken file
// aside and writes the values last read.
TEST_F(JsonDefaultsFile, SynchronizeTakesInOutsideEditsOnly) {
    JsonUserDefaults defaults(file());
    EXPECT_FALSE(defaults.synchronize());
    defaults.setBool("showCPU", false);
    EXPECT_FALSE(defaults.synchronize()) << "our own write";

    spit(file(), R"({"showCPU": false, "showBattery": false})");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(defaults.object("showBattery"), DefaultsValue{false});
    EXPECT_FALSE(defaults.synchronize());
    spit(file(), R"({"showBattery": false, "showCPU": false})");
    EXPECT_FALSE(defaults.synchronize()) << "the same values in another order";

    spit(file(), R"({"showCPU": tr)");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(defaults.object("showBattery"), DefaultsValue{false});
    EXPECT_EQ(slurp(file()), R"({"showCPU": tr)") << "left alone until something is written";
    defaults.setBool("showDisk", true);
    ASSERT_TRUE(defaults.movedAsideTo().has_value());
    EXPECT_EQ(slurp(*defaults.movedAsideTo()), R"({"showCPU": tr)");
    EXPECT_EQ(platform::parseDefaults(slurp(file())), (platform::DefaultsMap{{"showCPU", DefaultsValue{false}},
                                                                             {"showBattery", DefaultsValue{false}},
                                                                             {"showDisk", DefaultsValue{true}}}));

    std::filesystem::remove(file());
    EXPECT_TRUE(defaults.synchronize()) << "removed by hand: the defaults";
    EXPECT_FALSE(defaults.object("showBattery").has_value());
}

// An edit by hand that one of our own changes took in before the next look is still news to that
// look: whoever reads the values through synchronize() would otherwise keep the old ones, and
// write them back over the edit.
TEST_F(JsonDefaultsFile, AnEditTakenInByOurOwnChangeIsStillNews) {
    JsonUserDefaults defaults(file());
    defaults.setBool("showCPU", true);
    ASSERT_FALSE(defaults.synchronize());

    spit(file(), R"({"showCPU": true, "showMemory": false})");
    defaults.set("selectedLanguageCode", DefaultsValue{std::string("de")});
    EXPECT_TRUE(defaults.synchronize()) << "the hand edit came in with our own write";
    EXPECT_EQ(defaults.object("showMemory"), DefaultsValue{false});
    EXPECT_FALSE(defaults.synchronize());

    std::filesystem::remove(file());
    defaults.setBool("showDisk", false);
    EXPECT_TRUE(defaults.synchronize()) << "the file removed by hand before our write";
    EXPECT_FALSE(defaults.object("showMemory").has_value());
    defaults.setBool("showDisk", true);
    EXPECT_FALSE(defaults.synchronize()) << "our own writes alone";
}

// A settings file that exists but cannot be read (a FIFO, which must not block the start; a valid
// file over 1 MiB; a folder) says why, and is neither written, replaced nor moved.
TEST_F(JsonDefaultsFile, AFileThatCannotBeReadSaysWhyAndIsNeverWritten) {
    const std::string big = R"({"showCPU": false, "padding": ")" + std::string((1 << 20) + 16, 'x') + "\"}";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"fifo", [this] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, "named pipe"},
        {"over 1 MiB", [&] { spit(file(), big); }, "larger than 1 MiB"},
        {"folder", [this] { std::filesystem::create_directories(file()); }, "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        c.make();
        const auto before = std::filesystem::status(file()).type();

        JsonUserDefaults defaults(file());
        ASSERT_TRUE(defaults.unreadableReason().has_value());
        EXPECT_NE(defaults.unreadableReason()->find(file()), std::string::npos) << *defaults.unreadableReason();
        EXPECT_NE(defaults.unreadableReason()->find(c.why), std::string::npos) << *defaults.unreadableReason();
        EXPECT_FALSE(defaults.object("showCPU").has_value());
        defaults.setBool("hasLaunchedBefore", true);
        defaults.remove("showCPU");
        EXPECT_EQ(defaults.object("hasLaunchedBefore"), DefaultsValue{true});  // for this run
        EXPECT_FALSE(defaults.synchronize());

        EXPECT_EQ(std::filesystem::status(file()).type(), before);
        EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});
        if (before == std::filesystem::file_type::regular) {
            EXPECT_EQ(std::filesystem::file_size(file()), big.size());
        }
    }
    // A file read at start is no such file.
    std::filesystem::remove_all(folder());
    EXPECT_FALSE(JsonUserDefaults(file()).unreadableReason().has_value());
}

// Dotfile managers keep the real file elsewhere and link to it: changes are written to the link's
// target, the link stays a link, and a broken target is moved aside beside itself.
TEST_F(JsonDefaultsFile, ASymbolicLinkIsWrittenThrough) {
    const std::string dotfiles = dir_.path().toStdString() + "/dotfiles";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(folder());
    spit(dotfiles + "/defaults.json", R"({"showDisk": false})");
    std::filesystem::create_symlink("../../dotfiles/defaults.json", file());

    JsonUserDefaults defaults(file());
    EXPECT_EQ(defaults.object("showDisk"), DefaultsValue{false});
    defaults.setBool("showCPU", true);
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(JsonUserDefaults(dotfiles + "/defaults.json").object("showCPU"), DefaultsValue{true});
    EXPECT_EQ(filesIn(folder()), std::vector<std::string>{"defaults.json"});

    spit(dotfiles + "/defaults.json", "not json");
    JsonUserDefaults broken(file());
    ASSERT_TRUE(broken.movedAsideTo().has_value());
    const std::filesystem::path moved = *broken.movedAsideTo();
    EXPECT_TRUE(std::filesystem::equivalent(moved.parent_path(), dotfiles));
    EXPECT_EQ(moved.filename().string().rfind("defaults.json.corrupt-", 0), 0u);
    broken.setBool("showCPU", false);
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(JsonUserDefaults(file()).object("showCPU"), DefaultsValue{false});
}

TEST(XdgConfigHome, FollowsTheVariableOnlyWhenAbsolute) {
    EXPECT_EQ(platform::xdgConfigHome("/x/cfg", "/home/u"), "/x/cfg");
    EXPECT_EQ(platform::xdgConfigHome(nullptr, "/home/u"), "/home/u/.config");
    EXPECT_EQ(platform::xdgConfigHome("", "/home/u"), "/home/u/.config");
    EXPECT_EQ(platform::xdgConfigHome("relative/cfg", "/home/u"), "/home/u/.config");
    EXPECT_EQ(JsonUserDefaults::defaultPath(), platform::xdgConfigHome() + "/corvella/defaults.json");
}

TEST(XdgStateHome, FollowsTheVariableOnlyWhenAbsolute) {
    EXPECT_EQ(platform::xdgStateHome("/x/state", "/home/u"), "/x/state");
    EXPECT_EQ(platform::xdgStateHome(nullptr, "/home/u"), "/home/u/.local/state");
    EXPECT_EQ(platform::xdgStateHome("", "/home/u"), "/home/u/.local/state");
    EXPECT_EQ(platform::xdgStateHome("state", "/home/u"), "/home/u/.local/state");
}
