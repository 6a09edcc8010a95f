/*
 * Picks the strings table of the interface language and answers text lookups from it, with the
 * English table as second source. The constructor loads English and then calls reload(), which
 * turns the stored code, or the system's language when that is empty, into a folder and its table.
 * Storing a new code changes no lookup until reload() runs. Tables come through tableIn(), which
 * keeps what it has read, so switching back to a language does not read its file again.
 */
#include "settings/LocalizationManager.h"

#include "platform/Bundle.h"
#include "platform/Locale.h"
#include "platform/Services.h"
#include "platform/UserDefaults.h"

namespace corvella {

namespace {
constexpr std::string_view kTable = "Localizable";
}  // namespace

// reload() hands a stored code to the bundle unchanged, so a code here has to be the name its
// localization goes by. The two Chinese codes are spelled as systemChineseCode() returns them.
const std::array<LanguageChoice, 13> LocalizationManager::supportedLanguages = {{
    {"", "System Default"},
    {"en", "English"},
    {"pt", "Português"},
    {"es", "Español"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"it", "Italiano"},
    {"nl", "Nederlands"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"zh-Hans", "中文（简体）"},
    {"zh-Hant", "中文（繁體）"},
    {"hi", "हिन्दी"},
}};

LocalizationManager& LocalizationManager::shared() {
    static LocalizationManager instance = [] {
        const auto& services = platform::Services::current();
        return LocalizationManager(services.defaults, services.locale, services.bundle);
    }();
    return instance;
}

LocalizationManager::LocalizationManager(std::shared_ptr<platform::UserDefaults> defaults,
                                         std::shared_ptr<platform::Locale> locale,
                                         std::shared_ptr<platform::Bundle> bundle)
    : defaults_(std::move(defaults)), locale_(std::move(locale)), bundleService_(std::move(bundle)) {
    // Until a language folder is found, lookups go to the resources folder itself.
    bundle_ = tableIn(bundleService_ ? bundleService_->resourcePath() : std::string());
    if (bundleService_) {
        if (auto en = bundleService_->pathForLocalization("en")) enBundle_ = tableIn(*en);
    }
    // enBundle_ has to be set by now, because reload() falls back to it.
    reload();
}

std::string LocalizationManager::selectedCode() const {
    if (!defaults_) return {};
    return defaults_->stringForKey(std::string(key)).value_or(std::string());
}

void LocalizationManager::setSelectedCode(const std::string& code) {
    if (defaults_) defaults_->set(std::string(key), platform::DefaultsValue{code});
}

void LocalizationManager::reload() {
    std::string target = selectedCode();
    if (target.empty()) target = systemChineseCode();
    if (bundleService_) {
        if (auto folder = bundleService_->pathForLocalization(target)) {
            bundle_ = tableIn(*folder);
            languageCode_ = target;
            return;
        }
    }
    // A chosen language without a folder ends here; the system's language is not tried. Without
    // English either, bundle_ and languageCode_ keep their previous values.
    if (enBundle_) {
        bundle_ = enBundle_;
        languageCode_ = "en";
    }
}

std::string LocalizationManager::languageCode() const { return languageCode_; }

std::string LocalizationManager::string(std::string_view key) const {
    auto lookup = [key](const Table& table) -> const std::string* {
        if (!table) return nullptr;
        const auto it = table->entries.find(key);
        // The parser stores an entry written as "key;" with the key as its text, so such an entry
        // is passed over here and English is tried.
        if (it == table->entries.end() || it->second == key) return nullptr;
        return &it->second;
    };
    if (const std::string* text = lookup(bundle_)) return *text;
    if (const std::string* text = lookup(enBundle_)) return *text;
    return std::string(key);
}

std::string LocalizationManager::systemChineseCode() const {
    const platform::LocaleParts language = locale_ ? locale_->language() : platform::LocaleParts{};
    std::string code = language.languageCode.value_or("en");
    if (code != "zh") return code;
    // A script outranks the region: zh with Hans and region HK gives zh-Hans.
    if (language.scriptCode) return *language.scriptCode == "Hant" ? "zh-Hant" : "zh-Hans";
    std::string region = language.regionCode.value_or(std::string());
    // The locale's own region counts only when the language names none: plain zh on a locale with
    // region TW gives zh-Hant.
    if (!language.regionCode && locale_) region = locale_->regionCode().value_or(std::string());
    return (region == "TW" || region == "HK" || region == "MO") ? "zh-Hant" : "zh-Hans";
}

LocalizationManager::Table LocalizationManager::tableIn(const std::string& folder) {
    if (auto it = loaded_.find(folder); it != loaded_.end()) return it->second;
    std::optional<std::string> bytes;
    if (bundleService_ && !folder.empty()) bytes = bundleService_->readTable(folder, kTable);
    // A table that could not be read is kept as an empty one, so the result is never null and the
    // folder is not tried again.
    auto table = std::make_shared<const StringsTable>(bytes ? parseStringsTable(*bytes) : StringsTable{});
    loaded_.emplace(folder, table);
    return table;
}

std::string L(std::string_view key) { return LocalizationManager::shared().string(key); }

std::string withValue(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    const auto at = out.find("%@");
    // The inserted value is not searched again, so a "%@" inside it stays. A pattern without "%@"
    // comes back unchanged.
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace corvella
