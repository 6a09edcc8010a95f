// The earlier history file's reader against librrd, the library whose format it is: a fetch reads
// what librrd's fetch reads, and a file not of the layout is not read.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <rrd.h>

#include "history/RrdFile.h"

using namespace corvella;
using namespace corvella::history;

namespace {

constexpr std::int64_t kStart = 1'797'518'700;  // 2026-12-17T14:45:00Z, a whole hour's minute
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One cycle's values at the end of its step.
struct Sample {
    std::int64_t time = 0;
    Row row{};
};

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What librrd makes of our layout.
std::string librrdCreate(const std::string& path, std::int64_t lastUpdate) {
    std::vector<std::string> args;
    for (const ColumnInfo& c : columns()) args.push_back("DS:" + std::string(c.key) + ":GAUGE:10:U:U");
    for (const char* a :
         {"RRA:AVERAGE:0.9:20:1440", "RRA:MAX:0.9:20:1440", "RRA:AVERAGE:0.9:1200:720", "RRA:MAX:0.9:1200:720"}) {
        args.push_back(a);
    }
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(a.c_str());
    rrd_clear_error();
    if (rrd_create_r(path.c_str(), 3, static_cast<time_t>(lastUpdate), static_cast<int>(argv.size()), argv.data()) !=
        0) {
        return std::string("librrd: ") + rrd_get_error();
    }
    return "";
}

// The text the program has always handed librrd: the shortest that reads back as the value. The
// file keeps it as a source's last reading, so the bytes agree only when the texts do.
std::string text(double v) {
    if (!std::isfinite(v)) return "U";
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

std::string librrdUpdate(const std::string& path, const std::vector<Sample>& samples) {
    std::vector<std::string> args;
    for (const Sample& s : samples) {
        std::string arg = std::to_string(s.time);
        for (double v : s.row) arg += ":" + text(v);
        args.push_back(arg);
    }
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(a.c_str());
    rrd_clear_error();
    if (rrd_updatex_r(path.c_str(), nullptr, RRD_SKIP_PAST_UPDATES, static_cast<int>(argv.size()), argv.data()) != 0) {
        return std::string("librrd: ") + rrd_get_error();
    }
    return "";
}

// The header's row pointers: librrd starts each archive at a random row, so two new files differ
// there and nowhere else.
constexpr std::size_t kRowPointersAt =
    128 + kColumnCount * 120 + 4 * 120 + 16 + kColumnCount * 112 + 4 * kColumnCount * 80;

// A row of values that change from cycle to cycle, with an unknown now and then.
Row rowAt(std::int64_t t) {
    Row row{};
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        const double x = static_cast<double>((t / 3) % 97) + static_cast<double>(c) * 1.37;
        row[c] = (t / 3 + static_cast<std::int64_t>(c)) % 11 == 0 ? kNan : x * (c % 2 == 0 ? 1.0 : 1e6) / 7.0;
    }
    return row;
}
std::vector<Sample> cycles(std::int64_t from, int count, std::int64_t every = 3) {
    std::vector<Sample> samples;
    for (int i = 1; i <= count; ++i) samples.push_back({from + i * every, rowAt(from + i * every)});
    return samples;
}

class RrdFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(RrdFileTest, AFetchReadsWhatLibrrdsFetchReads) {
    const std::string file = path("file");
    ASSERT_EQ(librrdCreate(file, kStart - 3), "");
    // Three hours, a gap of five, then two more and a half, then two days asleep (longer than the
    // minute archive's ring) and an hour: the rows before each gap, unknown rows and the rows after.
    for (int m = 0; m < 180; ++m) ASSERT_EQ("", librrdUpdate(file, cycles(kStart - 3 + m * 60, 20)));
    const std::int64_t resumed = kStart - 3 + 8 * 3600;
    for (int m = 0; m < 150; ++m) ASSERT_EQ("", librrdUpdate(file, cycles(resumed + m * 60, 20)));
    const std::int64_t woke = resumed + 150 * 60 + 2 * 86400 + 420;
    for (int m = 0; m < 60; ++m) ASSERT_EQ("", librrdUpdate(file, cycles(woke + m * 60, 20)));
    const std::int64_t last = rrd::inspect(file).lastUpdate;

    for (const Range range : {Range::Hour, Range::Day, Range::Month}) {
        for (const std::int64_t now : {last, last + 1, last + 59, last + 3000, kStart + 3600}) {
            SCOPED_TRACE(std::string(rangeName(range)) + " at " + std::to_string(now - last));
            std::string error;
            const auto table = rrd::fetch(file, range, now, &error);
            ASSERT_TRUE(table) << error;
            ASSERT_EQ(table->rows.size(), static_cast<std::size_t>(rangeSeconds(range) / table->step));
            std::size_t known = 0;
            for (const char* cf : {"AVERAGE", "MAX"}) {
                const std::vector<Row>& rows = std::strcmp(cf, "AVERAGE") == 0 ? table->rows : table->maxima;
                // librrd's rows of the same stretch, up to the last whole step written.
                time_t start = static_cast<time_t>(table->start);
                time_t end = static_cast<time_t>(std::min(
                    table->start + static_cast<std::int64_t>(rows.size()) * table->step, last - last % table->step));
                if (end <= start) {
                    for (const Row& row : rows) {
                        for (double v : row) EXPECT_TRUE(std::isnan(v));
                    }
                    continue;
                }
                unsigned long step = static_cast<unsigned long>(table->step);
                unsigned long count = 0;
                char** names = nullptr;
                rrd_value_t* data = nullptr;
                ASSERT_EQ(rrd_fetch_r(file.c_str(), cf, &start, &end, &step, &count, &names, &data), 0)
                    << rrd_get_error();
                // Where the finer archive does not reach back to the stretch's start, librrd gives
                // the coarser one instead, which is not what is asked here.
                const bool sameArchive = step == static_cast<unsigned long>(table->step);
                ASSERT_EQ(count, kColumnCount);
                for (std::size_t r = 0; sameArchive && r < rows.size(); ++r) {
                    const std::int64_t at = table->start + static_cast<std::int64_t>(r + 1) * table->step;
                    const std::int64_t k = (at - start) / table->step - 1;
                    for (std::size_t c = 0; c < kColumnCount; ++c) {
                        const double theirs =
                            at > start && at <= end ? data[static_cast<std::size_t>(k) * count + c] : kNan;
                        if (std::isnan(theirs)) {
                            EXPECT_TRUE(std::isnan(rows[r][c])) << cf << " row " << r << " column " << c;
                        } else {
                            EXPECT_EQ(rows[r][c], theirs) << cf << " row " << r << " column " << c;
                            ++known;
                        }
                    }
                }
                for (unsigned long d = 0; d < count; ++d) rrd_freemem(names[d]);
                rrd_freemem(names);
                rrd_freemem(data);
            }
            if (now >= last && now <= last + 59) {
                EXPECT_GT(known, 0u);
            }
        }
    }
}

// A file that is not ours whole is neither read nor written.
TEST_F(RrdFileTest, AFileNotOfOurLayoutIsNeitherReadNorWritten) {
    const std::string good = path("good");
    ASSERT_EQ(librrdCreate(good, kStart), "");
    const std::string bytes = readBytes(good);
    const auto with = [&bytes](std::size_t at, const std::string& replacement) {
        std::string b = bytes;
        b.replace(at, replacement.size(), replacement);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", "", "not a round-robin database"},
        {"text", "not a database at all, but long enough to hold a header's first part..." + std::string(200, '.'),
         "not a round-robin database"},
        {"another version", with(4, "0001"), "another version"},
        {"another machine's doubles", with(16, std::string(8, '\x01')), "another kind of machine"},
        {"another step", with(40, std::string("\x05", 1)), "step is not 3 seconds"},
        {"one source less", with(24, std::string(1, static_cast<char>(kColumnCount - 1))), "other readings"},
        {"a source renamed", with(128, "x"), "other readings"},
        {"a counter, not a gauge", with(128 + 20, "COUNTER"), "other readings"},
        {"a row pointer past its archive", with(kRowPointersAt, std::string("\xff\xff", 2)), "other archives"},
        {"a fraction of a second past one", with(128 + kColumnCount * 120 + 4 * 120 + 8, std::string(8, '\x7f')),
         "no time of last update"},
        {"cut inside the header", bytes.substr(0, 900), "cut short"},
        {"cut short", bytes.substr(0, bytes.size() - 8), "cut short"},
        {"data past its end", bytes + "x", "data past its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("bad");
        writeBytes(file, c.bytes);
        const rrd::Inspection seen = rrd::inspect(file);
        EXPECT_EQ(seen.kind, rrd::Inspection::Kind::Broken);
        EXPECT_NE(seen.reason.find(c.reason), std::string::npos) << seen.reason;
        std::string error;
        EXPECT_FALSE(rrd::fetch(file, Range::Day, kStart + 600, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(readBytes(file), c.bytes);
    }
}
