#pragma once
// Points the shared localization manager at a test's user defaults and the program's own string
// tables for the length of a scope, and puts the previous one back afterwards.
#include <memory>
#include <string>

#include "doubles/FakeLocale.h"
#include "platform/UserDefaults.h"
#include "platform/linux/DirBundle.h"
#include "settings/LocalizationManager.h"

namespace corvella::testkit {

class LocalizationScope {
public:
    // `systemLanguage` is the locale's language; `defaults` holds the chosen code.
    LocalizationScope(std::shared_ptr<platform::UserDefaults> defaults, const std::string& systemLanguage = "en")
        : saved_(LocalizationManager::shared()) {
        LocalizationManager::shared() = LocalizationManager(
            std::move(defaults), std::make_shared<fakes::FakeLocale>(platform::LocaleParts{systemLanguage, {}, {}}),
            std::make_shared<platform::DirBundle>(std::string(CORVELLA_SOURCE_DIR) + "/resources"));
    }
    ~LocalizationScope() { LocalizationManager::shared() = saved_; }
    LocalizationScope(const LocalizationScope&) = delete;
    LocalizationScope& operator=(const LocalizationScope&) = delete;

private:
    LocalizationManager saved_;
};

}  // namespace corvella::testkit
