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

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvella::history::rrd {

namespace {

// The round-robin database format as rrdtool writes it (version 0003): a header of fixed C
// structures in the machine's own byte order, then each archive's rows of doubles, one value
// per data source. rrdtool's rrd_format.h lays them out; the sizes below are those structures'
// on a 64-bit Linux machine (8-byte long, time_t and double, each aligned to 8), which is the
// only kind whose files this reads or writes.
static_assert(sizeof(long) == 8 && sizeof(time_t) == 8 && sizeof(double) == 8, "64-bit Linux layout");
static_assert(std::endian::native == std::endian::little, "the layout is the machine's own, little-endian here");

constexpr std::size_t kStatHeadSize = 128;  // cookie[4] version[5] pad, float_cookie, ds_cnt, rra_cnt, pdp_step, par[10]
constexpr std::size_t kDsDefSize = 120;     // ds_nam[20] dst[20] par[10]
constexpr std::size_t kRraDefSize = 120;    // cf_nam[20] pad, row_cnt, pdp_cnt, par[10]
constexpr std::size_t kLiveHeadSize = 16;   // last_up, last_up_usec
constexpr std::size_t kPdpPrepSize = 112;   // last_ds[30] pad, scratch[10]
constexpr std::size_t kCdpPrepSize = 80;    // scratch[10]
constexpr std::size_t kRraPtrSize = 8;      // cur_row
constexpr std::size_t kNameSize = 20;
constexpr std::size_t kLastDsSize = 30;
// The float cookie tells a file written with another double format or byte order.
constexpr double kFloatCookie = 8.642135E130;
constexpr const char* kVersion = "0003";

// rrdtool's unknown: the processor's default NaN, sign bit set, as 0.0 / 0.0 gives it on x86-64.
// Written with this very pattern so that the file is the one rrdtool would have written.
double unknown() { return std::bit_cast<double>(std::uint64_t{0xfff8000000000000}); }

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
constexpr double kXff = 0.9;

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
    static std::size_t pdp(std::size_t d, std::size_t entry) { return kPdpPrepAt + d * kPdpPrepSize + kPdpScratch + entry * 8; }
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

bool writeAt(int fd, const void* from, std::size_t size, std::size_t at) {
    const auto* p = static_cast<const unsigned char*>(from);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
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
            h.count(at + kRraPdpCount) != kArchives[a].pdpPerRow || h.count(Header::rowPointer(a)) >= kArchives[a].rows) {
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

// The shortest text that reads back as the same double; "U" (unknown) for NaN and infinities.
// The file keeps it as the source's last reading, as rrdtool keeps what it was given.
std::string valueText(double v) {
    if (!std::isfinite(v)) return "U";
    std::array<char, 32> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    if (r.ec != std::errc()) return "U";
    return std::string(buffer.data(), r.ptr);
}

using Values = std::array<double, kColumnCount>;

// A row to write: where in the file, and its values.
struct PendingRow {
    std::size_t at = 0;
    Values values{};
};

// The steps that ended with an update: each source's primary data point (the same for all of
// `elapsed` steps), then each archive's consolidation, which writes a row wherever its interval
// closed. `interval` is the time the update's values cover, `preInt` the part of it up to the
// last step's end, `postInt` the part after; `procPdpCount` counts the steps before the first.
void closeSteps(Header& h, double interval, double preInt, double postInt, std::uint64_t elapsed,
                std::uint64_t procPdpCount, const Values& pdpNew, std::vector<PendingRow>& rows) {
    const auto step = static_cast<std::uint64_t>(kStep);
    Values pdpTemp{};
    const std::uint64_t diff = elapsed * step;
    for (std::size_t d = 0; d < kColumnCount; ++d) {
        const std::uint64_t heartbeat = h.count(Header::ds(d) + kDsHeartbeat);
        double preUnknown = 0;
        double value = h.value(Header::pdp(d, kPdpValue));
        if (std::isnan(pdpNew[d])) {
            preUnknown = preInt;
        } else {
            if (std::isnan(value)) value = 0;
            value += pdpNew[d] / interval * preInt;
        }
        // Unknown when the update came later than the heartbeat or more than half the step was
        // not measured.
        const std::uint64_t unknownSeconds = h.count(Header::pdp(d, kPdpUnknownSeconds));
        if (interval > static_cast<double>(heartbeat) ||
            static_cast<double>(step) / 2.0 < static_cast<double>(static_cast<long>(unknownSeconds))) {
            pdpTemp[d] = unknown();
        } else {
            pdpTemp[d] = value / (static_cast<double>(diff - unknownSeconds) - preUnknown);
        }
        if (std::isnan(pdpNew[d])) {
            h.setCount(Header::pdp(d, kPdpUnknownSeconds), static_cast<std::uint64_t>(std::floor(postInt)));
            h.setValue(Header::pdp(d, kPdpValue), unknown());
        } else {
            h.setCount(Header::pdp(d, kPdpUnknownSeconds), 0);
            h.setValue(Header::pdp(d, kPdpValue), pdpNew[d] / interval * postInt);
        }
    }

    for (std::size_t a = 0; a < kArchives.size(); ++a) {
        const std::uint64_t pdpCount = h.count(Header::rra(a) + kRraPdpCount);
        const std::uint64_t rowCount = h.count(Header::rra(a) + kRraRows);
        const double xff = h.value(Header::rra(a) + kRraXff);
        const bool average = h.text(Header::rra(a), kNameSize) == "AVERAGE";
        const std::uint64_t startOffset = pdpCount - procPdpCount % pdpCount;
        const std::uint64_t rowsDue = startOffset <= elapsed ? (elapsed - startOffset) / pdpCount + 1 : 0;
        for (std::size_t d = 0; d < kColumnCount; ++d) {
            const double pdp = pdpTemp[d];
            double cdpValue = h.value(Header::cdp(a, d, kCdpValue));
            std::uint64_t unknownPdps = h.count(Header::cdp(a, d, kCdpUnknownPdps));
            if (rowsDue > 0) {
                // The first row due takes what its interval gathered (primary); any later one, a
                // gap of whole intervals, this update's value alone (secondary).
                if (std::isnan(pdp)) {
                    unknownPdps += startOffset;
                    h.setValue(Header::cdp(a, d, kCdpSecondary), unknown());
                } else {
                    h.setValue(Header::cdp(a, d, kCdpSecondary), pdp);
                }
                if (static_cast<double>(unknownPdps) > static_cast<double>(pdpCount) * xff) {
                    h.setValue(Header::cdp(a, d, kCdpPrimary), unknown());
                } else if (average) {
                    const double sum = std::isnan(cdpValue) ? 0.0 : cdpValue;
                    const double current = std::isnan(pdp) ? 0.0 : pdp;
                    h.setValue(Header::cdp(a, d, kCdpPrimary),
                               (sum + current * static_cast<double>(startOffset)) /
                                   static_cast<double>(pdpCount - unknownPdps));
                } else {
                    const double most = std::isnan(cdpValue) ? -INFINITY : cdpValue;
                    const double current = std::isnan(pdp) ? -INFINITY : pdp;
                    h.setValue(Header::cdp(a, d, kCdpPrimary), current > most ? current : most);
                }
                // What of this update falls into the interval now begun.
                const std::uint64_t into = (elapsed - startOffset) % pdpCount;
                if (into == 0 || std::isnan(pdp)) {
                    cdpValue = average ? 0.0 : -INFINITY;
                } else {
                    cdpValue = average ? pdp * static_cast<double>(into) : pdp;
                }
                unknownPdps = std::isnan(pdp) ? into : 0;
            } else if (std::isnan(pdp)) {
                unknownPdps += elapsed;
            } else if (std::isnan(cdpValue)) {
                cdpValue = average ? pdp * static_cast<double>(elapsed) : pdp;
            } else {
                cdpValue = average ? cdpValue + pdp * static_cast<double>(elapsed) : (pdp > cdpValue ? pdp : cdpValue);
            }
            h.setValue(Header::cdp(a, d, kCdpValue), cdpValue);
            h.setCount(Header::cdp(a, d, kCdpUnknownPdps), unknownPdps);
        }
        // A gap longer than the ring leaves only its last turn to write, every row of it the
        // secondary value; the row pointer still moves by every row, so that each row stays at its
        // time. (librrd 1.7 moves it by one turn only, which leaves the interval before the gap in
        // the ring's oldest row.)
        const std::uint64_t skipped = rowsDue > rowCount ? rowsDue - rowCount : 0;
        std::uint64_t current = (h.count(Header::rowPointer(a)) + skipped % rowCount) % rowCount;
        for (std::uint64_t n = skipped; n < rowsDue; ++n) {
            current = current + 1 >= rowCount ? 0 : current + 1;
            PendingRow pending;
            pending.at = archiveAt(a) + static_cast<std::size_t>(current) * rowBytes();
            for (std::size_t d = 0; d < kColumnCount; ++d) {
                pending.values[d] = h.value(Header::cdp(a, d, n == 0 ? kCdpPrimary : kCdpSecondary));
            }
            rows.push_back(pending);
        }
        h.setCount(Header::rowPointer(a), current);
    }
}

// One value of every source at `time`, as rrdtool's update (librrd 1.7) takes it: the gauge's
// value times the seconds since the last update feeds the steps (primary data points) it spans;
// each step that ends feeds every archive, which writes a row when its interval is whole. A
// source unknown for more than half a step, or an update later than the heartbeat, makes the step
// unknown; a row is unknown when more than xff of its steps are.
void apply(Header& h, std::int64_t time, const Row& row, std::vector<PendingRow>& rows) {
    const auto step = static_cast<std::uint64_t>(kStep);
    const std::int64_t lastUp = h.lastUpdate();
    const std::uint64_t lastMicros = h.lastUpdateMicros();
    double interval =
        static_cast<double>(time - lastUp) + static_cast<double>(0 - static_cast<long>(lastMicros)) / 1e6f;

    Values pdpNew{};
    for (std::size_t d = 0; d < kColumnCount; ++d) {
        const std::uint64_t heartbeat = h.count(Header::ds(d) + kDsHeartbeat);
        const double minimum = h.value(Header::ds(d) + kDsMinimum);
        const double maximum = h.value(Header::ds(d) + kDsMaximum);
        const std::string text = valueText(row[d]);
        pdpNew[d] = unknown();
        if (text != "U" && static_cast<double>(heartbeat) >= interval) {
            // The value itself, where librrd reads its text back with a parser of its own that
            // may miss the nearest double by a unit in the last place.
            pdpNew[d] = row[d] * interval;
            const double rate = pdpNew[d] / interval;
            if (!std::isnan(rate) &&
                ((!std::isnan(maximum) && rate > maximum) || (!std::isnan(minimum) && rate < minimum))) {
                pdpNew[d] = unknown();
            }
        }
        h.setText(Header::lastDs(d), kLastDsSize, text);
    }

    const std::uint64_t procAge = static_cast<std::uint64_t>(lastUp) % step;
    const std::uint64_t procStart = static_cast<std::uint64_t>(lastUp) - procAge;
    const std::uint64_t occuAge = static_cast<std::uint64_t>(time) % step;
    const std::uint64_t occuStart = static_cast<std::uint64_t>(time) - occuAge;
    double preInt = interval;
    double postInt = 0;
    if (occuStart > procStart) {
        preInt = static_cast<double>(static_cast<std::int64_t>(occuStart) - lastUp) -
                 static_cast<double>(lastMicros) / 1e6f;
        postInt = static_cast<double>(occuAge);
    }
    std::uint64_t procPdpCount = procStart / step;
    std::uint64_t elapsed = (occuStart - procStart) / step;

    if (elapsed == 0) {
        // Still inside the step: only its sums grow.
        for (std::size_t d = 0; d < kColumnCount; ++d) {
            if (std::isnan(pdpNew[d])) {
                h.setCount(Header::pdp(d, kPdpUnknownSeconds),
                           h.count(Header::pdp(d, kPdpUnknownSeconds)) + static_cast<std::uint64_t>(std::floor(interval)));
            } else {
                const double v = h.value(Header::pdp(d, kPdpValue));
                h.setValue(Header::pdp(d, kPdpValue), std::isnan(v) ? pdpNew[d] : v + pdpNew[d]);
            }
        }
    } else {
        // An update that closes several steps, the first of them begun before the last update:
        // that step is closed first with its own share, so that the whole steps after it take
        // the new value alone.
        const auto open = static_cast<std::uint64_t>(preInt) % step;
        if (elapsed > 1 && open > 0) {
            Values openNew{};
            for (std::size_t d = 0; d < kColumnCount; ++d) {
                if (!std::isnan(pdpNew[d]) && interval > 0) {
                    openNew[d] = pdpNew[d] * static_cast<double>(open) / interval;
                    pdpNew[d] -= openNew[d];
                } else {
                    openNew[d] = unknown();
                }
            }
            closeSteps(h, static_cast<double>(open), static_cast<double>(open), 0.0, 1, procPdpCount, openNew, rows);
            interval -= static_cast<double>(open);
            preInt -= static_cast<double>(open);
            --elapsed;
            ++procPdpCount;
        }
        closeSteps(h, interval, preInt, postInt, elapsed, procPdpCount, pdpNew, rows);
    }
    h.setCount(kLiveHeadAt, static_cast<std::uint64_t>(time));
    h.setCount(kLastUpMicrosAt, 0);
}

// A new file's header: the sources unknown so far, each archive's first interval counting the
// steps before `lastUpdate` as unknown, every row pointer on the last row so that the first row
// written is row 0.
Header newHeader(std::int64_t lastUpdate) {
    Header h;
    h.setText(0, 4, "RRD");
    h.setText(kVersionAt, 5, kVersion);
    h.setValue(kFloatCookieAt, kFloatCookie);
    h.setCount(kSourceCountAt, kColumnCount);
    h.setCount(kArchiveCountAt, kArchives.size());
    h.setCount(kStepAt, static_cast<std::uint64_t>(kStep));
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        h.setText(Header::ds(c), kNameSize, columns()[c].key);
        h.setText(Header::ds(c) + kDsType, kNameSize, "GAUGE");
        h.setCount(Header::ds(c) + kDsHeartbeat, static_cast<std::uint64_t>(kHeartbeat));
        h.setValue(Header::ds(c) + kDsMinimum, unknown());  // no minimum
        h.setValue(Header::ds(c) + kDsMaximum, unknown());  // no maximum
    }
    for (std::size_t a = 0; a < kArchives.size(); ++a) {
        h.setText(Header::rra(a), kNameSize, kArchives[a].cf);
        h.setCount(Header::rra(a) + kRraRows, kArchives[a].rows);
        h.setCount(Header::rra(a) + kRraPdpCount, kArchives[a].pdpPerRow);
        h.setValue(Header::rra(a) + kRraXff, kXff);
    }
    const auto last = static_cast<std::uint64_t>(lastUpdate);
    const auto step = static_cast<std::uint64_t>(kStep);
    h.setCount(kLiveHeadAt, last);
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        h.setText(Header::lastDs(c), kLastDsSize, "U");
        h.setCount(Header::pdp(c, kPdpUnknownSeconds), last % step);
        h.setValue(Header::pdp(c, kPdpValue), unknown());
    }
    for (std::size_t a = 0; a < kArchives.size(); ++a) {
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            h.setValue(Header::cdp(a, c, kCdpValue), unknown());
            h.setCount(Header::cdp(a, c, kCdpUnknownPdps), ((last - last % step) % (kArchives[a].pdpPerRow * step)) / step);
        }
        h.setCount(Header::rowPointer(a), kArchives[a].rows - 1);
    }
    return h;
}

// Another program's update (rrdtool's) takes the same lock on the whole file.
bool lockForWriting(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

std::size_t fileSize() { return kFileSize; }

Inspection inspect(const std::string& path) {
    Inspection result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return result;  // Missing
        result.kind = Inspection::Kind::Broken;
        result.reason = std::strerror(errno);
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

std::optional<std::string> create(const std::string& path, std::int64_t lastUpdate) {
    // Written whole under a name of its own, then put in place only where nothing is: a failed
    // write leaves nothing behind, and a file that appeared meanwhile is never replaced.
    std::string temporary = path + ".new-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    bool written = false;
    {
        const Fd file(fd);
        const Header h = newHeader(lastUpdate);
        const unsigned long most = std::max_element(kArchives.begin(), kArchives.end(), [](const Archive& x, const Archive& y) {
                                       return x.rows < y.rows;
                                   })->rows;
        std::vector<double> rows(most * kColumnCount, unknown());
        written = writeAt(fd, h.bytes.data(), h.bytes.size(), 0);
        for (std::size_t a = 0; written && a < kArchives.size(); ++a) {
            written = writeAt(fd, rows.data(), kArchives[a].rows * rowBytes(), archiveAt(a));
        }
        written = written && ::fsync(fd) == 0;
    }
    const int why = errno;
    if (!written) {
        ::unlink(temporary.c_str());
        return std::string(std::strerror(why));
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return std::string(std::strerror(renameError));
    }
    return std::nullopt;
}

std::optional<std::string> update(const std::string& path, const std::vector<Sample>& samples) {
    if (std::none_of(samples.begin(), samples.end(), [](const Sample& s) { return s.time > 0; })) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    const Fd file(fd);
    // The header is read under the lock: one read before it could be another writer's last.
    if (!lockForWriting(fd)) return std::string("another program is writing it");
    Header h;
    // Never written into unless it is ours, whole.
    if (std::string problem = readHeader(fd, h); !problem.empty()) return problem;
    std::vector<PendingRow> rows;
    for (const Sample& s : samples) {
        // A value not later than the file's last is left out rather than failing the whole minute.
        if (s.time <= 0 || s.time <= h.lastUpdate()) continue;
        apply(h, s.time, s.row, rows);
    }
    // The rows first, then the header that counts them: a write cut short between the two leaves
    // a file whose next update writes the same rows again.
    for (const PendingRow& r : rows) {
        if (!writeAt(fd, r.values.data(), rowBytes(), r.at)) return std::string(std::strerror(errno));
    }
    if (!writeAt(fd, h.bytes.data() + kLiveHeadAt, kHeaderSize - kLiveHeadAt, kLiveHeadAt)) {
        return std::string(std::strerror(errno));
    }
    return std::nullopt;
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

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (fd < 0) return fail(std::strerror(errno));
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

std::optional<std::string> moveAside(const std::string& path, std::int64_t now, std::string* error) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    std::array<char, 32> stamp{};
    if (::gmtime_r(&t, &tm) == nullptr ||
        std::strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", &tm) == 0) {
        stamp = {'0'};
    }
    const std::string base = path + ".broken-" + stamp.data();
    for (int n = 1; n < 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        // Never over an earlier broken copy (renameat2(2), RENAME_NOREPLACE).
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    if (error) *error = "too many broken copies beside it";
    return std::nullopt;
}

}  // namespace corvella::history::rrd
