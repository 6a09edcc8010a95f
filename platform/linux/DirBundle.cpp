#include "platform/linux/DirBundle.h"

#include "platform/linux/Files.h"

#include <system_error>

namespace corvella::platform {

namespace {

// Codes and table names come from the user's settings; only a plain name may become part of a
// path, so that "../x" or "/etc/x" never leaves the resources folder.
bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

bool isDirectory(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

DirBundle::DirBundle(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path DirBundle::findResources(const std::filesystem::path& executable) {
    const auto beside = executable.parent_path() / "resources";
    if (!executable.empty() && isDirectory(beside)) return beside;
    return std::filesystem::path(CORVELLA_INSTALL_DATADIR);
}

std::filesystem::path DirBundle::findResources() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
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
