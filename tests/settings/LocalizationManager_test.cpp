#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>

#include "doubles/FakeLocale.h"
#include "doubles/MemoryUserDefaults.h"
#include "platform/linux/DirBundle.h"
#include "settings/LocalizationManager.h"

using namespace corvella;
namespace fs = std::filesystem;
using platform::LocaleParts;

namespace {

// Fills the table below wherever a stored value, script or region is absent, which is different
// from a stored empty text.
const std::optional<std::string> none;

// Resources in a temporary folder. Every table says which one it is under "lang".
class Resources {
public:
    Resources() { EXPECT_TRUE(tmp_.isValid()); }

    fs::path root() const { return fs::path(tmp_.path().toStdString()); }

    // An empty code writes the table straight into the root, as the resources' own table; any
    // other code gets its folder, so "pt" ends up in pt.lproj/Localizable.strings. The body
    // follows the "lang" entry unchanged, so a test can pass broken syntax on purpose.
    void table(const std::string& code, const std::string& body) {
        const fs::path folder = code.empty() ? root() : root() / (code + ".lproj");
        fs::create_directories(folder);
        std::ofstream(folder / "Localizable.strings", std::ios::binary)
            << "\"lang\" = \"" << (code.empty() ? "main" : code) << "\";\n"
            << body;
    }

private:
    // Removes the folder when destroyed, so each test declares its Resources before the Stage that
    // reads from it.
    QTemporaryDir tmp_;
};

// The doubles are held by shared pointer, so a test can still alter or inspect the very objects
// its manager was given.
struct Stage {
    std::shared_ptr<fakes::MemoryUserDefaults> defaults = std::make_shared<fakes::MemoryUserDefaults>();
    std::shared_ptr<fakes::FakeLocale> locale = std::make_shared<fakes::FakeLocale>();
    std::shared_ptr<platform::DirBundle> bundle;

    explicit Stage(const Resources& r) : bundle(std::make_shared<platform::DirBundle>(r.root())) {}
    LocalizationManager make() const { return LocalizationManager(defaults, locale, bundle); }
};

// Looks each key up with `code` chosen and expects its text.
void expectLookups(const Resources& r, const std::string& code, const std::map<std::string, std::string>& expected) {
    Stage s(r);
    // Stored before make(), because a code stored later would need a reload() to count.
    s.defaults->set(std::string(LocalizationManager::key), code);
    const auto m = s.make();
    for (const auto& [key, text] : expected) EXPECT_EQ(m.string(key), text) << key;
}

// The bodies are empty, so "lang" is the one key in each table. Swedish is left out on purpose:
// the cases that ask for "sv" need a language without a folder.
void addStandardTables(Resources& r) {
    for (const char* code : {"en", "pt", "fr", "ko", "ja", "zh-Hans", "zh-Hant"}) r.table(code, "");
}

}  // namespace

TEST(LocalizationManager, ResolvesTheLanguageFromTheStoredCodeOrTheSystem) {
    struct Case {
        const char* what;
        std::optional<platform::DefaultsValue> stored;
        LocaleParts system;
        // The locale's own region, apart from the one in the language parts. It decides only when
        // those have none: {"zh", none, none} with "TW" gives zh-Hant, while {"zh", none, "CN"}
        // with "TW" stays zh-Hans.
        std::optional<std::string> localeRegion;
        const char* expected;  // the table in force
    };
    const Case cases[] = {
        {"Brazilian Portuguese system", none, {"pt", none, "BR"}, "BR", "pt"},
        {"Chinese Hant, any region", none, {"zh", "Hant", "CN"}, "CN", "zh-Hant"},
        {"script wins over region", none, {"zh", "Hans", "TW"}, "TW", "zh-Hans"},
        {"another script reads as simplified", none, {"zh", "Latn", "TW"}, "TW", "zh-Hans"},
        {"Chinese, Hong Kong", none, {"zh", none, "HK"}, "HK", "zh-Hant"},
        {"Chinese, Taiwan", none, {"zh", none, "TW"}, "TW", "zh-Hant"},
        {"Chinese, Macao", none, {"zh", none, "MO"}, "MO", "zh-Hant"},
        {"Chinese, mainland", none, {"zh", none, "CN"}, "CN", "zh-Hans"},
        {"Chinese, Singapore", none, {"zh", none, "SG"}, "SG", "zh-Hans"},
        {"Chinese, no region anywhere", none, {"zh", none, none}, none, "zh-Hans"},
        {"Chinese, only the locale's region", none, {"zh", none, none}, "TW", "zh-Hant"},
        {"language region wins over the locale's", none, {"zh", none, "CN"}, "TW", "zh-Hans"},
        {"no language code", none, {none, none, "FR"}, "FR", "en"},
        {"system language without a folder", none, {"sv", none, "SE"}, "SE", "en"},
        {"stored code wins over the system", std::string("ko"), {"fr", none, "FR"}, "FR", "ko"},
        {"stored Chinese code as it is", std::string("zh-Hant"), {"zh", none, "CN"}, "CN", "zh-Hant"},
        {"stored code without a folder", std::string("sv"), {"fr", none, "FR"}, "FR", "en"},
        {"stored path is no code", std::string("../en.lproj/../pt"), {"fr", none, "FR"}, "FR", "en"},
        {"stored empty text follows the system", std::string(""), {"ja", none, "JP"}, "JP", "ja"},
        {"stored non-text follows the system",
         platform::DefaultsValue{std::int64_t{3}},
         {"ja", none, "JP"},
         "JP",
         "ja"},
    };
    Resources r;
    addStandardTables(r);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Stage per case, so that no stored code carries over into the next one.
        Stage s(r);
        // Without a stored value the key stays absent. The value goes into the map as it is, which
        // lets the integer 3 take the same way as the texts.
        if (c.stored) s.defaults->values[std::string(LocalizationManager::key)] = *c.stored;
        *s.locale = fakes::FakeLocale(c.system, c.localeRegion);
        EXPECT_EQ(s.make().string("lang"), c.expected);
    }
}

TEST(LocalizationManager, AStoredChoiceTakesEffectOnlyOnReload) {
    Resources r;
    addStandardTables(r);
    Stage s(r);
    *s.locale = fakes::FakeLocale({"fr", none, "FR"});
    auto m = s.make();
    EXPECT_EQ(m.selectedCode(), "");

    m.setSelectedCode("ko");
    EXPECT_EQ(s.defaults->stringForKey("selectedLanguageCode"), "ko");
    EXPECT_EQ(m.selectedCode(), "ko");
    // The new code is already stored and reported, yet lookups still come from the French table
    // chosen when the manager was built.
    EXPECT_EQ(m.string("lang"), "fr");
    m.reload();
    EXPECT_EQ(m.string("lang"), "ko");

    // Row 0 stores the empty text: follow the system again.
    m.setSelectedCode("");
    EXPECT_EQ(m.selectedCode(), "");
    m.reload();
    EXPECT_EQ(m.string("lang"), "fr");
}

TEST(LocalizationManager, LooksUpTheChosenTableThenEnglishThenTheKey) {
    Resources r;
    r.table("en", "\"both\" = \"en both\";\n\"only_en\" = \"en only\";\n\"same\" = \"English same\";\n"
                  "\"en_self\" = \"en_self\";\n");
    // "same" has its own key as its text here, which counts as no translation, so the lookup goes
    // on to English.
    r.table("ko", "\"both\" = \"ko both\";\n\"same\" = \"same\";\n\"only_ko\" = \"ko only\";\n");
    expectLookups(r, "ko",
                  {{"both", "ko both"},
                   {"only_ko", "ko only"},
                   {"only_en", "en only"},
                   {"same", "English same"},  // equal to its key: missing in Korean
                   {"en_self", "en_self"},
                   {"nowhere", "nowhere"}});
}

TEST(LocalizationManager, KeysABrokenTableCannotGiveFallBackToEnglish) {
    Resources r;
    r.table("en", "\"a\" = \"en a\";\n\"b\" = \"en b\";\n\"c\" = \"en c\";\n\"d\" = \"en d\";\n");
    r.table("pt", "\"a\" = \"pt \\u12\";\n\"b\" = \"pt b\"\n\"c\" = \"pt c\";\n\"d\" = \"pt d");
    expectLookups(r, "pt", {{"a", "en a"}, {"b", "en b"}, {"c", "pt c"}, {"d", "en d"}});
}

TEST(LocalizationManager, WithoutEnglishAMissingLanguageKeepsTheTableInForce) {
    Resources r;
    r.table("", "\"k\" = \"main k\";\n");
    r.table("pt", "\"k\" = \"pt k\";\n");
    Stage s(r);
    *s.locale = fakes::FakeLocale({"sv", none, "SE"});
    auto m = s.make();
    EXPECT_EQ(m.string("lang"), "main");  // no Swedish, no English: the resources' own table
    m.setSelectedCode("pt");
    m.reload();
    EXPECT_EQ(m.string("k"), "pt k");
    // There is neither a German nor an English table to load, so the reload leaves the Portuguese
    // one in place instead of emptying it or returning to the main table.
    m.setSelectedCode("de");
    m.reload();
    EXPECT_EQ(m.string("k"), "pt k");
    EXPECT_EQ(m.string("absent"), "absent");
}

TEST(LocalizationManager, MissingServicesGiveKeysAndNeverCrash) {
    LocalizationManager m(nullptr, nullptr, nullptr);
    EXPECT_EQ(m.selectedCode(), "");
    // With no defaults to write to, the choice goes nowhere, and the reload after it has no bundle
    // to read from; both must simply return.
    m.setSelectedCode("pt");
    m.reload();
    EXPECT_EQ(m.string("thermal_hot"), "thermal_hot");

    Resources empty;  // no folders, no tables
    Stage s(empty);
    EXPECT_EQ(s.make().string("thermal_hot"), "thermal_hot");
}
