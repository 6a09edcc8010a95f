#pragma once
// Small POSIX file helpers shared by the Linux services: whole-file reads and atomic replacement.
#include <optional>
#include <string>

#include <sys/types.h>

namespace corvella::platform {

// The whole contents of a regular file (procfs and sysfs files are regular), or nullopt when it
// cannot be opened or read, or is anything else (a FIFO, socket, device or folder): opening never
// blocks. Files above `limit` bytes are refused rather than read without bound. The same as
// platform/RegularFile.h's readRegularFile, for callers that need no reason.
std::optional<std::string> readTextFile(const std::string& path, std::size_t limit = 1 << 20);

// Creates `dir` and any missing parents with `mode` (existing folders are left as they are).
// True when the folder exists afterwards.
bool makeDirectories(const std::string& dir, mode_t mode = 0700);

// Replaces `path` with `contents` so that readers see either the old file or the whole new one:
// a temporary file in the same folder is written, flushed and renamed over `path`. The new file
// gets exactly `mode`. False (and `path` untouched) on any failure, and when `path` is there but
// is no regular file (a named pipe, a folder): `why`, when given, then says so.
bool writeFileAtomically(const std::string& path, const std::string& contents, mode_t mode, std::string* why = nullptr);

// The folder part of a path ("." when there is none).
std::string parentDirectory(const std::string& path);

}  // namespace corvella::platform
