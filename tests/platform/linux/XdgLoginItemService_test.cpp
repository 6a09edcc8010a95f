#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/Files.h"
#include "platform/linux/XdgLoginItemService.h"

using namespace corvella;
using platform::LoginItemStatus;
using platform::XdgLoginItemService;

namespace {

std::string slurp(const std::string& path) { return platform::readTextFile(path).value_or(""); }

// A desktop-entry string value with its escapes undone.
std::string stringValue(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            text += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        } else {
            text += value[i];
        }
    }
    return text;
}

// What a desktop does with an Exec value, written from the Desktop Entry Specification
// independently of the writer: undo the string escapes, then split the command line, honouring
// double quotes and the backslash escapes allowed inside them, and turn "%%" into "%".
std::vector<std::string> desktopArgv(const std::string& value) {
    const std::string unescaped = stringValue(value);
    std::vector<std::string> argv;
    std::string current;
    bool inQuotes = false, have = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\' && i + 1 < unescaped.size() &&
                       std::string("\"`$\\").find(unescaped[i + 1]) != std::string::npos) {
                current += unescaped[++i];
            } else {
                current += c;
            }
        } else if (c == '"') {
            inQuotes = have = true;
        } else if (c == ' ') {
            if (have) argv.push_back(current);
            current.clear();
            have = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            ++i;
            have = true;
        } else {
            current += c;
            have = true;
        }
    }
    if (have) argv.push_back(current);
    for (auto& a : argv) {  // "%%" inside quotes too
        std::string out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += a[i];
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        a = out;
    }
    return argv;
}

std::string keyValue(const std::string& entry, const std::string& key) {
    const auto at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 2;
    return entry.substr(start, entry.find('\n', start) - start);
}

// Stands in another folder for as long as it lives, then goes back.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace

class XdgLoginItems : public ::testing::Test {
protected:
    std::string configDir() const { return dir_.path().toStdString() + "/config"; }
    QTemporaryDir dir_;
};

TEST_F(XdgLoginItems, RegisterWritesAnEntryThatStartsTheProgramAndUnregisterRemovesIt) {
    XdgLoginItemService items(configDir(), "/opt/corvella/bin/corvella");
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);
    ASSERT_TRUE(items.registerItem());
    EXPECT_EQ(items.status(), LoginItemStatus::Enabled);
    EXPECT_EQ(items.entryPath(), configDir() + "/autostart/org.corvella.Corvella.desktop");
    EXPECT_EQ(slurp(items.entryPath()),
              "[Desktop Entry]\nType=Application\nName=Corvella\nTryExec=/opt/corvella/bin/corvella\n"
              "Exec=/opt/corvella/bin/corvella\n"
              "Icon=org.corvella.Corvella\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    struct stat st {};
    ASSERT_EQ(::stat((configDir() + "/autostart").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(items.unregisterItem());
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);
    EXPECT_TRUE(items.unregisterItem());  // nothing left to remove is still success
}

TEST_F(XdgLoginItems, AwkwardExecutablePathsSurviveTheRoundTrip) {
    const std::vector<std::string> paths = {
        "/home/ana/My Apps/corvella",
        R"(/tmp/we"ird/$HOME/back\slash/corvella)",
        "/tmp/100%/f%u/corvella",
        "/tmp/`id`;(x)|y&z*?#~<>'q'/corvella",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        XdgLoginItemService items(configDir(), path);
        ASSERT_TRUE(items.registerItem());
        EXPECT_EQ(desktopArgv(keyValue(slurp(items.entryPath()), "Exec")), std::vector<std::string>{path});
        EXPECT_EQ(stringValue(keyValue(slurp(items.entryPath()), "TryExec")), path);
    }
    // The path with spaces is quoted; a plain one is not.
    EXPECT_EQ(platform::quoteExecArgument("/home/ana/My Apps/corvella"), "\"/home/ana/My Apps/corvella\"");
    EXPECT_EQ(platform::quoteExecArgument(R"(/a"b$c\d)"), R"("/a\\"b\\$c\\\\d")");
}

TEST_F(XdgLoginItems, PathsAnExecKeyCannotCarryAreRefused) {
    for (const std::string& path :
         {std::string("/tmp/new\nline/corvella"), std::string("/tmp/tab\t/c"), std::string()}) {
        XdgLoginItemService items(configDir(), path);
        EXPECT_FALSE(items.registerItem());
        EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);
    }
}

TEST_F(XdgLoginItems, EntriesSwitchedOffAreNotEnabled) {
    struct Case {
        const char* name;
        const char* text;
        bool enabled;
    };
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nExec=corvella\n", true},
        {"Hidden=true", "[Desktop Entry]\nExec=corvella\nHidden=true\n", false},
        {"Hidden = true with spaces", "[Desktop Entry]\nExec=corvella\nHidden = true\n", false},
        {"Hidden=false", "[Desktop Entry]\nExec=corvella\nHidden=false\n", true},
        {"GNOME switch off", "[Desktop Entry]\nExec=corvella\nX-GNOME-Autostart-enabled=false\n", false},
        {"Hidden in another group", "[Desktop Entry]\nExec=corvella\n[Desktop Action x]\nHidden=true\n", true},
        {"commented out", "[Desktop Entry]\n# Hidden=true\nExec=corvella", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::autostartEntryEnabled(c.text), c.enabled);
    }
    // And through the file: a user's Hidden=true entry reads as not registered.
    XdgLoginItemService items(configDir(), "/usr/bin/corvella");
    std::filesystem::create_directories(configDir() + "/autostart");
    std::ofstream(items.entryPath()) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/corvella\nHidden=true\n";
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);
}

// Earlier versions wrote autostart/corvella.desktop. It still counts as the login item, and whichever
// way the user switches it next, only one entry (or none) is left.
TEST_F(XdgLoginItems, TheEarlierEntryCountsAndIsNeverLeftBesideTheNewOne) {
    const std::string legacy = configDir() + "/autostart/corvella.desktop";
    auto writeLegacy = [&](const char* text) {
        std::filesystem::create_directories(configDir() + "/autostart");
        std::ofstream(legacy) << text;
    };
    XdgLoginItemService items(configDir(), "/usr/bin/corvella");
    EXPECT_EQ(items.legacyEntryPath(), legacy);

    writeLegacy("[Desktop Entry]\nType=Application\nExec=/home/ana/corvella/build/corvella\n");
    EXPECT_EQ(items.status(), LoginItemStatus::Enabled);
    ASSERT_TRUE(items.registerItem());
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_EQ(desktopArgv(keyValue(slurp(items.entryPath()), "Exec")), std::vector<std::string>{"/usr/bin/corvella"});

    writeLegacy("[Desktop Entry]\nType=Application\nExec=corvella\n");
    EXPECT_TRUE(items.unregisterItem());
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_FALSE(std::filesystem::exists(items.entryPath()));
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);

    // A user who switched the old entry off is not registered; the new entry, once written, decides.
    writeLegacy("[Desktop Entry]\nExec=corvella\nHidden=true\n");
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);
}

TEST_F(XdgLoginItems, FailuresReturnFalse) {
    // The autostart folder's place is taken by a file: nothing can be written there.
    std::filesystem::create_directories(configDir());
    std::ofstream(configDir() + "/autostart") << "in the way";
    XdgLoginItemService items(configDir(), "/usr/bin/corvella");
    EXPECT_FALSE(items.registerItem());
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);
    EXPECT_TRUE(items.unregisterItem());  // there is no entry, so it is not registered

    // The entry's place is taken by a folder with something in it: neither call can succeed.
    std::filesystem::remove(configDir() + "/autostart");
    std::filesystem::create_directories(items.entryPath() + "/inside");
    EXPECT_FALSE(items.registerItem());
    EXPECT_FALSE(items.unregisterItem());
    EXPECT_TRUE(std::filesystem::exists(items.entryPath() + "/inside"));
}

// Run from its installed place (the file PATH finds under the program's name), the entry starts
// the program by name; run from anywhere else, by its path. TryExec names it as Exec does, so a
// login skips the entry exactly when Exec would find nothing to start.
TEST_F(XdgLoginItems, ExecNamesTheProgramOnlyWhenPathFindsThisVeryFile) {
    const std::string root = dir_.path().toStdString();
    const std::string bin = root + "/prefix/bin";
    const std::string other = root + "/other/bin";
    const std::string build = root + "/build";
    for (const auto& d : {bin, other, build}) std::filesystem::create_directories(d);
    const auto executable = [](const std::string& path) {
        std::ofstream(path) << "#!/bin/true\n";
        ::chmod(path.c_str(), 0755);
    };
    executable(bin + "/corvella");
    executable(other + "/corvella");
    executable(build + "/corvella");

    struct Case {
        const char* name;
        std::string executable;
        std::string path;
        bool onPath;
        std::string standingIn;  // the current folder, where the relative entries would look
    };
    // The relative and empty entries are tried standing where they WOULD find this very file (an
    // empty entry is the current folder to a shell), so only refusing them keeps the answer false.
    const Case cases[] = {
        {"installed, first on PATH", bin + "/corvella", "/nonexistent:" + bin + ":/usr/bin", true, root},
        {"another corvella comes first", bin + "/corvella", other + ":" + bin, false, root},
        {"not on PATH", build + "/corvella", bin + ":" + other, false, root},
        {"relative folders do not count", build + "/corvella", "build:.:", false, root},
        {"the current folder does not count", build + "/corvella", ".:", false, build},
        {"an empty entry does not count", build + "/corvella", ":", false, build},
        {"empty PATH", bin + "/corvella", "", false, bin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurrentFolder standing(c.standingIn);
        EXPECT_EQ(platform::foundOnPathAs("corvella", c.executable, c.path), c.onPath);
    }
    // A link on PATH to this very file counts.
    std::filesystem::create_directories(root + "/links");
    std::filesystem::create_symlink(build + "/corvella", root + "/links/corvella");
    EXPECT_TRUE(platform::foundOnPathAs("corvella", build + "/corvella", root + "/links"));

    XdgLoginItemService installed(configDir(), bin + "/corvella", true);
    ASSERT_TRUE(installed.registerItem());
    const std::string entry = slurp(installed.entryPath());
    EXPECT_EQ(keyValue(entry, "Exec"), "corvella");
    EXPECT_EQ(keyValue(entry, "TryExec"), "corvella");
    XdgLoginItemService elsewhere(configDir(), build + "/corvella", false);
    ASSERT_TRUE(elsewhere.registerItem());
    EXPECT_EQ(keyValue(slurp(elsewhere.entryPath()), "TryExec"), build + "/corvella");
    EXPECT_EQ(XdgLoginItemService::entryText("relative/corvella"), std::nullopt);
}
