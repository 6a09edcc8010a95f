#pragma once
// The program's read-only resources: one folder per interface language ("pt.lproj"), each with
// its string tables ("Localizable.strings").
#include <optional>
#include <string>
#include <string_view>

namespace corvella::platform {

// Callable from any thread; nothing is cached, every call looks at the resources as they are now.
class Bundle {
public:
    virtual ~Bundle() = default;
    // The resources folder itself.
    virtual std::string resourcePath() const = 0;
    // The folder of language `code` ("<code>.lproj"), or nullopt when there is none. A code that is
    // not a plain language tag (letters, digits, '-' and '_') names no folder.
    virtual std::optional<std::string> pathForLocalization(std::string_view code) const = 0;
    // The raw bytes of table `table` ("<table>.strings") in `folder`, or nullopt when it cannot be
    // read. `folder` is resourcePath() or a path from pathForLocalization().
    virtual std::optional<std::string> readTable(const std::string& folder, std::string_view table) const = 0;
};

}  // namespace corvella::platform
