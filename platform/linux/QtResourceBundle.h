#pragma once
// Resources compiled into the program as Qt resources: the English string table, for a program
// that finds no resources folder beside it (a lone copied binary, an install missing its data).
#include <QString>

#include "platform/Bundle.h"

namespace corvella::platform {

class QtResourceBundle : public Bundle {
public:
    // Where the program's build puts the English table: <builtInRoot>/en.lproj/Localizable.strings.
    static constexpr const char* builtInRoot = ":/corvella";

    explicit QtResourceBundle(QString root = builtInRoot);

    std::string resourcePath() const override;
    std::optional<std::string> pathForLocalization(std::string_view code) const override;
    std::optional<std::string> readTable(const std::string& folder, std::string_view table) const override;

private:
    QString root_;
};

}  // namespace corvella::platform
