/*
 * Finds the program's resources folder and reads string tables under it. A language code becomes a
 * .lproj folder through pathForLocalization, and readTable joins such a folder with a table name
 * to load one .strings file. Lookups that fail give nullopt, and nothing is cached, so each call
 * asks the file system again.
 */
#include "platform/linux/DirBundle.h"

#include "platform/linux/Files.h"

#include <system_error>

namespace corvella::platform {

bool isPlainName(std::string_view name) {
    // Empty is refused because it would pass the loop and name a bare ".lproj" or ".strings".
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

bool isDirectory(const std::filesystem::path& p) {
    // With an error_code the check does not throw; a missing or unreachable path counts as no
    // folder.
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

DirBundle::DirBundle(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::filesystem::path> DirBundle::findResources(const std::filesystem::path& executable) {
    if (executable.empty()) return std::nullopt;
    const auto dir = executable.parent_path();
    // For /opt/x/bin/app: /opt/x/bin/resources first, then /opt/x/share/corvella.
    for (const auto& candidate : {dir / "resources", dir.parent_path() / "share" / "corvella"}) {
        if (isDirectory(candidate / "en.lproj")) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> DirBundle::findResources() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link becomes an empty path, which the overload above answers with nullopt.
    return findResources(ec ? std::filesystem::path() : self);
}

std::string DirBundle::resourcePath() const { return root_.string(); }

std::optional<std::string> DirBundle::pathForLocalization(std::string_view code) const {
    if (!isPlainName(code)) return std::nullopt;
    auto folder = root_ / (std::string(code) + ".lproj");
    if (!isDirectory(folder)) return std::nullopt;
    return folder.string();
}

std::optional<std::string> DirBundle::readTable(const std::string& folder, std::string_view table) const {
    if (!isPlainName(table)) return std::nullopt;
    const auto file = std::filesystem::path(folder) / (std::string(table) + ".strings");
    std::error_code ec;
    // A FIFO or device under that name would block or never end; only a regular file is a table.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return readTextFile(file.string());
}

}  // namespace corvella::platform
