#pragma once
// The one way the program opens a file by name, to read it or to write into it: never blocking,
// only regular files, of a bounded size. A named pipe, socket or device put where a file of ours
// was expected would otherwise hold the opening thread for ever (open(2) waits for a FIFO's other
// end; a read waits for data that never comes), and a huge or endless file would be read without
// end. procfs and sysfs files are regular files whose size reads 0 or a page: they are read up to
// the limit, not by the size they report. Safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace corvella::platform {

// Opens `path` with `flags` (O_RDONLY or O_RDWR, with O_CREAT and a mode for a lock file, with
// O_NOFOLLOW where a link must not be written through) and O_NONBLOCK | O_NOCTTY | O_CLOEXEC.
// Refuses anything but a regular file, and one larger than `limit` bytes. The descriptor (blocking again), or -1 with
// errno set (ENOENT and the like from open(2); EINVAL for a file that is not regular, EFBIG for one too large) and
// `why` (when given) a reason to show after a colon: "it is a named pipe, not a regular file". The limit of a file that
// is never read, such as a lock file.
inline constexpr std::uint64_t kAnySize = ~std::uint64_t{0};

int openRegularFile(const std::string& path, int flags, std::uint64_t limit, std::string* why = nullptr,
                    mode_t mode = 0600);

// The whole contents of the regular file `path`, or nullopt with `why` as above (also a read error,
// or more than `limit` bytes read from a file whose size said less).
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t limit, std::string* why = nullptr);

// What a file of this kind is, for the reasons above: "a named pipe", "a folder", "a socket" …
std::string fileKindName(mode_t mode);

// "1 MiB", "64 KiB" or "300 bytes": a limit as the reasons give it.
std::string sizeText(std::uint64_t bytes);

}  // namespace corvella::platform
