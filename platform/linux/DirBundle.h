#pragma once
// Resources kept in a plain folder: `resources/` beside the executable in the build tree,
// `share/corvella` under the install prefix.
#include <filesystem>
#include <optional>

#include "platform/Bundle.h"

namespace corvella::platform {

// Codes and table names come from the user's settings; only a plain name (letters, digits, '-',
// '_') may become part of a path, so that "../x" or "/etc/x" never leaves the resources folder.
bool isPlainName(std::string_view name);

class DirBundle : public Bundle {
public:
    explicit DirBundle(std::filesystem::path root);

    // The program's resources folder, found from where `executable` lies so that a staged or moved
    // install works as it is: `resources` beside it (a build tree), else `../share/corvella` (an
    // install's `bin/`). Only a folder holding the English tables counts; nullopt when neither does.
    static std::optional<std::filesystem::path> findResources(const std::filesystem::path& executable);
    // The same for the running program (/proc/self/exe).
    static std::optional<std::filesystem::path> findResources();

    std::string resourcePath() const override;
    std::optional<std::string> pathForLocalization(std::string_view code) const override;
    std::optional<std::string> readTable(const std::string& folder, std::string_view table) const override;

private:
    std::filesystem::path root_;
};

}  // namespace corvella::platform
