/*
 * Checks lookup and reading of translation tables in a resources folder, and how that folder is
 * found from the program's path. Each test gets a fresh temporary tree from the fixture, with real
 * files on disk, and asks for a language folder first, then for a table inside it. Refusals and
 * absences both come back as nullopt.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "platform/linux/DirBundle.h"

using namespace corvella;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, since an ofstream does not create them. The stream is a
// temporary, so the file is flushed and closed before the next statement reads it.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class DirBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        write(root() / "en.lproj" / "Localizable.strings", "\"a\" = \"A\";\n");
        fs::create_directories(root() / "zh-Hant.lproj");
        fs::create_directories(root() / "ko.lproj" / "Localizable.strings");  // a folder, not a table
        // A real table beside resources/, not in it, so an escaping path would find something to
        // read and the refusals can't pass merely because the target is absent.
        write(base() / "outside.lproj" / "Localizable.strings", "\"a\" = \"stolen\";\n");
    }
    fs::path base() const { return fs::path(tmp.path().toStdString()); }
    fs::path root() const { return base() / "resources"; }

    QTemporaryDir tmp;
};

}  // namespace

TEST_F(DirBundleTest, FindsLanguageFoldersAndReadsTheirTables) {
    platform::DirBundle bundle(root());
    EXPECT_EQ(bundle.resourcePath(), root().string());
    const auto en = bundle.pathForLocalization("en");
    ASSERT_TRUE(en);
    EXPECT_EQ(*en, (root() / "en.lproj").string());
    EXPECT_EQ(bundle.readTable(*en, "Localizable"), "\"a\" = \"A\";\n");

    // A folder without its table opens, but has nothing to read.
    const auto hant = bundle.pathForLocalization("zh-Hant");
    ASSERT_TRUE(hant);
    EXPECT_EQ(bundle.readTable(*hant, "Localizable"), std::nullopt);
    EXPECT_EQ(bundle.readTable(*bundle.pathForLocalization("ko"), "Localizable"), std::nullopt);
    EXPECT_EQ(bundle.pathForLocalization("sv"), std::nullopt);
    EXPECT_EQ(bundle.readTable(root().string(), "Localizable"), std::nullopt);
}

TEST_F(DirBundleTest, ACodeOrTableNameNeverLeavesTheResourcesFolder) {
    platform::DirBundle bundle(root());
    for (const char* code : {"../outside", "en/../../outside", "/tmp", "", ".", "en.lproj/..", "en\n"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(bundle.pathForLocalization(code), std::nullopt);
    }
    const auto en = *bundle.pathForLocalization("en");
    // From en.lproj two steps up lead to the base folder, so this names the existing outside table
    // and would yield "stolen" if followed.
    EXPECT_EQ(bundle.readTable(en, "../../outside.lproj/Localizable"), std::nullopt);
    EXPECT_EQ(bundle.readTable(en, ""), std::nullopt);
}

TEST_F(DirBundleTest, ResourcesAreFoundFromWhereTheProgramLies) {
    const fs::path program(CORVELLA_BINARY);
    EXPECT_EQ(platform::DirBundle::findResources(program), program.parent_path() / "resources");

    // An install under any prefix, staged or moved: bin/corvella finds share/corvella beside bin/.
    const fs::path prefix = base() / "staged" / "usr";
    // The steps from here build on one another: each findResources call sees what the earlier ones
    // created, so their order matters.
    write(prefix / "bin" / "corvella", "");
    EXPECT_EQ(platform::DirBundle::findResources(prefix / "bin" / "corvella"), std::nullopt);
    fs::create_directories(prefix / "share" / "corvella" / "ja.lproj");
    EXPECT_EQ(platform::DirBundle::findResources(prefix / "bin" / "corvella"), std::nullopt)
        << "a folder without the English tables is not the program's";
    // An empty en.lproj is enough to be accepted; no table file has to be in it.
    fs::create_directories(prefix / "share" / "corvella" / "en.lproj");
    EXPECT_EQ(platform::DirBundle::findResources(prefix / "bin" / "corvella"), prefix / "share" / "corvella");

    // A build tree's own folder wins over a share/ above it.
    write(prefix / "bin" / "resources" / "en.lproj" / "Localizable.strings", "");
    EXPECT_EQ(platform::DirBundle::findResources(prefix / "bin" / "corvella"), prefix / "bin" / "resources");

    EXPECT_EQ(platform::DirBundle::findResources(fs::path()), std::nullopt);
}
