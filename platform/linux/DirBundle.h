#pragma once
// Resources kept in a plain folder: `resources/` beside the executable in the build tree,
// `share/corvella` under the install prefix.
#include <filesystem>

#include "platform/Bundle.h"

namespace corvella::platform {

class DirBundle : public Bundle {
public:
    explicit DirBundle(std::filesystem::path root);

    // The program's resources folder: `resources` beside `executable` when that is a folder
    // (a build tree), else the installed data folder.
    static std::filesystem::path findResources(const std::filesystem::path& executable);
    // The same for the running program (/proc/self/exe).
    static std::filesystem::path findResources();

    std::string resourcePath() const override;
    std::optional<std::string> pathForLocalization(std::string_view code) const override;
    std::optional<std::string> readTable(const std::string& folder, std::string_view table) const override;

private:
    std::filesystem::path root_;
};

}  // namespace corvella::platform
