// Any bytes as the header of an earlier history file, its rows unknown: looking at it and reading
// every range never crash, and a file is read exactly when it is taken as ours.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "history/RrdFile.h"

using namespace corvella::history;

namespace {

// The size of our layout's file, for the rows after the header.
const std::size_t kFileSize = rrd::fileSize();
constexpr std::int64_t kNow = 1'797'518'700;

// A file of the process's own in memory, opened by path as any file (memfd_create(2)).
struct MemoryFile {
    int fd = ::memfd_create("history", MFD_CLOEXEC);
    ~MemoryFile() {
        if (fd >= 0) ::close(fd);
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file;
    if (file.fd < 0) return 0;
    std::vector<unsigned char> bytes(data, data + size);
    // The rows as a new file has them, unless the input is longer than a whole file.
    if (bytes.size() < kFileSize) {
        const double unknown = std::nan("");
        const std::size_t at = bytes.size();
        bytes.resize(kFileSize);
        for (std::size_t i = (at + 7) / 8 * 8; i + 8 <= kFileSize; i += 8) std::memcpy(bytes.data() + i, &unknown, 8);
    }
    if (::write(file.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 0;

    const rrd::Inspection seen = rrd::inspect(file.path());
    std::string error;
    for (const Range range : {Range::Hour, Range::Day, Range::Month}) {
        const auto table = rrd::fetch(file.path(), range, kNow, &error);
        if (table.has_value() != (seen.kind == rrd::Inspection::Kind::Usable)) std::abort();
        if (table && table->rows.size() != static_cast<std::size_t>(rangeSeconds(range) / table->step)) std::abort();
    }
    return 0;
}
