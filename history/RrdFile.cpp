#include "history/RrdFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace corvella::history::rrd {

namespace {

// The round-robin database format as rrdtool writes it (version 0003): a header of fixed C
// structures in the machine's own byte order, then each archive's rows of doubles, one value
// per data source. rrdtool's rrd_format.h lays them out; the sizes below are those structures'
// on a 64-bit Linux machine (8-byte long, time_t and double, each aligned to 8), which is the
// only kind whose files this reads or writes.
static_assert(sizeof(long) == 8 && sizeof(time_t) == 8 && sizeof(double) == 8, "64-bit Linux layout");
static_assert(std::endian::native == std::endian::little, "the layout is the machine's own, little-endian here");

constexpr std::size_t kStatHeadSize =
    128;                                   // cookie[4] version[5] pad, float_cookie, ds_cnt, rra_cnt, pdp_step, par[10]
constexpr std::size_t kDsDefSize = 120;    // ds_nam[20] dst[20] par[10]
constexpr std::size_t kRraDefSize = 120;   // cf_nam[20] pad, row_cnt, pdp_cnt, par[10]
constexpr std::size_t kLiveHeadSize = 16;  // last_up, last_up_usec
constexpr std::size_t kPdpPrepSize = 112;  // last_ds[30] pad, scratch[10]
constexpr std::size_t kCdpPrepSize = 80;   // scratch[10]
constexpr std::size_t kRraPtrSize = 8;     // cur_row
// A maximum's start: every value read is above it. (INFINITY is a float.)
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::size_t kNameSize = 20;
constexpr std::size_t kLastDsSize = 30;
// The float cookie tells a file written with another double format or byte order.
constexpr double kFloatCookie = 8.642135E130;
constexpr const char* kVersion = "0003";

struct Archive {
    const char* cf;
    unsigned long pdpPerRow;
    unsigned long rows;
};
// Per the layout in the header; the order is the file's.
constexpr std::array<Archive, 4> kArchives = {{
    {"AVERAGE", 20, 1440},
    {"MAX", 20, 1440},
    {"AVERAGE", 1200, 720},
    {"MAX", 1200, 720},
}};

// Where each part of our layout's header starts.
constexpr std::size_t kDsDefAt = kStatHeadSize;
constexpr std::size_t kRraDefAt = kDsDefAt + kColumnCount * kDsDefSize;
constexpr std::size_t kLiveHeadAt = kRraDefAt + kArchives.size() * kRraDefSize;
constexpr std::size_t kPdpPrepAt = kLiveHeadAt + kLiveHeadSize;
constexpr std::size_t kCdpPrepAt = kPdpPrepAt + kColumnCount * kPdpPrepSize;
constexpr std::size_t kRraPtrAt = kCdpPrepAt + kArchives.size() * kColumnCount * kCdpPrepSize;
constexpr std::size_t kHeaderSize = kRraPtrAt + kArchives.size() * kRraPtrSize;

constexpr std::size_t rowBytes() { return kColumnCount * sizeof(double); }
constexpr std::size_t archiveAt(std::size_t archive) {
    std::size_t at = kHeaderSize;
    for (std::size_t a = 0; a < archive; ++a) at += kArchives[a].rows * rowBytes();
    return at;
}
constexpr std::size_t kFileSize = archiveAt(kArchives.size());
// Opened only up to well past that: a file of another size is then told apart by its header.
constexpr std::uint64_t kOpenLimit = 64u << 20;

// The fields within those parts (rrd_format.h: stat_head_t, ds_def_t with ds_param_en, rra_def_t
// with rra_par_en, live_head_t).
constexpr std::size_t kVersionAt = 4, kFloatCookieAt = 16, kSourceCountAt = 24, kArchiveCountAt = 32, kStepAt = 40;
constexpr std::size_t kDsType = 20, kDsHeartbeat = 40, kDsMinimum = 48, kDsMaximum = 56;
constexpr std::size_t kRraRows = 24, kRraPdpCount = 32, kRraXff = 40;
constexpr std::size_t kLastUpMicrosAt = kLiveHeadAt + 8;
constexpr std::size_t kPdpScratch = 32;  // after last_ds[30], aligned to 8
// The scratch entries rrdtool keeps per data source (pdp_par_en) and per archive and source
// (cdp_par_en).
constexpr std::size_t kPdpUnknownSeconds = 0, kPdpValue = 1;
constexpr std::size_t kCdpValue = 0, kCdpUnknownPdps = 1, kCdpPrimary = 8, kCdpSecondary = 9;

// The header in memory, read and written as the bytes it is, so that whatever this code does not
// touch (padding, unused parameters) stays as the file had it.
class Header {
public:
    std::array<unsigned char, kHeaderSize> bytes{};

    std::uint64_t count(std::size_t at) const { return load<std::uint64_t>(at); }
    void setCount(std::size_t at, std::uint64_t v) { store(at, v); }
    double value(std::size_t at) const { return load<double>(at); }
    void setValue(std::size_t at, double v) { store(at, v); }
    std::string_view text(std::size_t at, std::size_t size) const {
        const char* p = reinterpret_cast<const char*>(bytes.data() + at);
        return {p, strnlen(p, size)};
    }
    void setText(std::size_t at, std::size_t size, std::string_view t) {
        // As strncpy into the field leaves it: the text, then zeros to the end.
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), size, 0);
        std::memcpy(bytes.data() + at, t.data(), std::min(t.size(), size - 1));
    }

    std::int64_t lastUpdate() const { return static_cast<std::int64_t>(count(kLiveHeadAt)); }
    std::uint64_t lastUpdateMicros() const { return count(kLastUpMicrosAt); }
    static std::size_t ds(std::size_t d) { return kDsDefAt + d * kDsDefSize; }
    static std::size_t rra(std::size_t a) { return kRraDefAt + a * kRraDefSize; }
    static std::size_t pdp(std::size_t d, std::size_t entry) {
        return kPdpPrepAt + d * kPdpPrepSize + kPdpScratch + entry * 8;
    }
    static std::size_t lastDs(std::size_t d) { return kPdpPrepAt + d * kPdpPrepSize; }
    static std::size_t cdp(std::size_t a, std::size_t d, std::size_t entry) {
        return kCdpPrepAt + (a * kColumnCount + d) * kCdpPrepSize + entry * 8;
    }
    static std::size_t rowPointer(std::size_t a) { return kRraPtrAt + a * kRraPtrSize; }

private:
    template <typename T>
    T load(std::size_t at) const {
        T v;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        return v;
    }
    template <typename T>
    void store(std::size_t at, T v) {
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
};

// Closes the descriptor when it goes.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

private:
    int fd_;
};

bool readAt(int fd, void* to, std::size_t size, std::size_t at) {
    auto* p = static_cast<unsigned char*>(to);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // shorter than its header said
            return false;
        }
        p += n;
        at += static_cast<std::size_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// What differs from our layout, for the user; empty when the header is ours. `fileSize` is the
// file's length; nothing past the fixed part is looked at unless the counts are ours.
std::string layoutProblem(const Header& h, std::size_t readBytes, std::int64_t fileSize) {
    if (readBytes < kStatHeadSize || h.text(0, 4) != "RRD" || h.text(kVersionAt, 5).substr(0, 3) != "000") {
        return "it is not a round-robin database";
    }
    if (h.text(kVersionAt, 5) != kVersion) return "it is a round-robin database of another version";
    if (h.value(kFloatCookieAt) != kFloatCookie) return "it was written on another kind of machine";
    if (h.count(kStepAt) != static_cast<std::uint64_t>(kStep)) return "its step is not 3 seconds";
    if (h.count(kSourceCountAt) != kColumnCount) return "it holds other readings";
    if (h.count(kArchiveCountAt) != kArchives.size()) return "it keeps other archives";
    if (readBytes < kHeaderSize) return "it is cut short or has data past its end";
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        const std::size_t at = Header::ds(c);
        if (h.text(at, kNameSize) != columns()[c].key || h.text(at + kDsType, kNameSize) != "GAUGE" ||
            h.count(at + kDsHeartbeat) != static_cast<std::uint64_t>(kHeartbeat)) {
            return "it holds other readings";
        }
    }
    for (std::size_t a = 0; a < kArchives.size(); ++a) {
        const std::size_t at = Header::rra(a);
        if (h.text(at, kNameSize) != kArchives[a].cf || h.count(at + kRraRows) != kArchives[a].rows ||
            h.count(at + kRraPdpCount) != kArchives[a].pdpPerRow ||
            h.count(Header::rowPointer(a)) >= kArchives[a].rows) {
            return "it keeps other archives";
        }
    }
    if (fileSize != static_cast<std::int64_t>(kFileSize)) return "it is cut short or has data past its end";
    // The seconds' fraction is below one second in any file rrdtool or this code wrote.
    if (h.lastUpdate() <= 0 || h.lastUpdateMicros() >= 1'000'000) return "it has no time of last update";
    return "";
}

// Reads and checks the header of an open file; the problem for the user, else empty.
std::string readHeader(int fd, Header& h) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is not a file";
    const auto size = static_cast<std::int64_t>(st.st_size);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, kHeaderSize));
    if (!readAt(fd, h.bytes.data(), wanted, 0)) return std::strerror(errno);
    return layoutProblem(h, wanted, size);
}
}  // namespace

std::size_t fileSize() { return kFileSize; }

Inspection inspect(const std::string& path) {
    Inspection result;
    std::string why;
    const int fd = platform::openRegularFile(path, O_RDONLY, kOpenLimit, &why);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return result;  // Missing
        result.kind = Inspection::Kind::Broken;
        result.reason = std::move(why);
        return result;
    }
    const Fd file(fd);
    result.kind = Inspection::Kind::Broken;
    Header h;
    if (std::string problem = readHeader(fd, h); !problem.empty()) {
        result.reason = std::move(problem);
        return result;
    }
    result.kind = Inspection::Kind::Usable;
    result.lastUpdate = h.lastUpdate();
    return result;
}

std::optional<Table> fetch(const std::string& path, Range range, std::int64_t now, std::string* error) {
    Table table;
    table.range = range;
    table.step = rangeStep(range, false);
    const std::int64_t count = rangeSeconds(range) / table.step;
    // The last row is the step in progress, as in the hour in memory: empty until written, or
    // already whole when a copy that quit closed its minute.
    const std::int64_t end = (now + table.step - 1) / table.step * table.step;
    table.start = end - count * table.step;
    table.rows.assign(static_cast<std::size_t>(count), unknownRow());
    table.maxima.assign(static_cast<std::size_t>(count), unknownRow());

    std::string why;
    const int fd = platform::openRegularFile(path, O_RDONLY, kOpenLimit, &why);
    const auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (fd < 0) return fail(std::move(why));
    const Fd file(fd);
    Header h;
    if (std::string problem = readHeader(fd, h); !problem.empty()) return fail(problem);

    std::vector<double> values;
    for (std::size_t a = 0; a < kArchives.size(); ++a) {
        const auto archiveStep = static_cast<std::int64_t>(kArchives[a].pdpPerRow) * kStep;
        if (archiveStep != table.step) continue;
        const bool average = std::string_view(kArchives[a].cf) == "AVERAGE";
        std::vector<Row>& into = average ? table.rows : table.maxima;
        const auto rowCount = static_cast<std::int64_t>(kArchives[a].rows);
        // The archive's newest row is the interval that ended last at or before the last update;
        // the rows before it go back one interval each, round the ring.
        const std::int64_t newest = h.lastUpdate() - h.lastUpdate() % archiveStep;
        const std::int64_t oldest = newest - (rowCount - 1) * archiveStep;
        const auto current = static_cast<std::int64_t>(h.count(Header::rowPointer(a)));
        values.resize(static_cast<std::size_t>(rowCount) * kColumnCount);
        if (!readAt(fd, values.data(), values.size() * sizeof(double), archiveAt(a))) return fail(std::strerror(errno));
        for (std::size_t r = 0; r < into.size(); ++r) {
            const std::int64_t at = table.start + static_cast<std::int64_t>(r + 1) * table.step;
            if (at > newest || at < oldest) continue;
            const std::int64_t back = (newest - at) / archiveStep;
            const auto index = static_cast<std::size_t>(((current - back) % rowCount + rowCount) % rowCount);
            for (std::size_t c = 0; c < kColumnCount; ++c) into[r][c] = values[index * kColumnCount + c];
        }
    }
    return table;
}

}  // namespace corvella::history::rrd
