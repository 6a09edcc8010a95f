#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <rrd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doubles/ManualDispatch.h"
#include "history/FileSource.h"
#include "history/HistoryFormat.h"
#include "history/HistoryStore.h"
#include "history/RrdFile.h"
#include "support/AsNobody.h"
#include "support/Fifo.h"

using namespace corvella;
using namespace corvella::history;
namespace fs = std::filesystem;

namespace {

constexpr double kMinuteStart = 1797518700;  // 2026-12-17T14:45:00Z, a whole hour's minute
std::size_t col(Column c) { return static_cast<std::size_t>(c); }

// What rrdtool prints, as a user would run it.
std::string rrdtool(const QStringList& args) {
    QProcess p;
    p.start("rrdtool", args);
    if (!p.waitForFinished(10000)) return "(rrdtool did not finish)";
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
}

std::int64_t lastUpdate(const std::string& path) { return rrd::inspect(path).lastUpdate; }

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> brokenCopies(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".broken-") != std::string::npos) names.push_back(e.path().string());
    }
    return names;
}

// Memory at `percent`, no battery, nothing else: a cycle's snapshot.
ReadingSnapshot memoryAt(double percent) {
    ReadingSnapshot s;
    s.memory = ShareValue{percent, 1, 2};
    s.gauges.set(ReadingId::Load, std::vector<double>{percent / 100});
    return s;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString() + "/state/corvella";
        path_ = folder_ + "/history.rrd";
        // Cycles then fall at 14:45:02.5, 05.5 …: in the steps that end at :03, :06 … :00.
        clock_->set(kMinuteStart - 0.5);
    }

    std::unique_ptr<HistoryStore> makeStore(const std::string& path = "") {
        return std::make_unique<HistoryStore>(HistoryStore::Options{
            path.empty() ? path_ : path, clock_, [this](const std::string& text) {
                std::lock_guard lock(saidMutex_);
                said_.push_back(text);
            }});
    }
    // `cycles` cycles 3 s apart from the clock's time on, memory at first + i.
    void run(HistoryStore& store, int cycles, double first = 0) {
        for (int i = 0; i < cycles; ++i) {
            clock_->set(clock_->now() + 3);
            store.record(memoryAt(first + i));
        }
    }
    std::vector<std::string> said() {
        std::lock_guard lock(saidMutex_);
        return said_;
    }
    std::size_t saidWith(const std::string& words) {
        std::size_t n = 0;
        for (const std::string& s : said()) n += s.find(words) != std::string::npos;
        return n;
    }

    QTemporaryDir dir_;
    std::string folder_;
    std::string path_;
    std::shared_ptr<fakes::VirtualClock> clock_ = std::make_shared<fakes::VirtualClock>();
    std::mutex saidMutex_;
    std::vector<std::string> said_;
};

// A whole file of ours, made by a store that ran two minutes: what the cases below damage.
std::string goodFileBytes(const std::string& folder) {
    const std::string path = folder + "/good.rrd";
    if (rrd::create(path, static_cast<std::int64_t>(kMinuteStart) - 3)) return "";
    return readBytes(path);
}

}  // namespace

TEST_F(HistoryStoreTest, OneWriteAMinuteThatRrdtoolReadsWithUnknownsNeverZero) {
    auto store = makeStore();
    store->settle();
    ASSERT_EQ(store->fileState(), HistoryStore::FileState::Writing);
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::int64_t created = lastUpdate(path_);

    // 14:45:03 … 14:45:57: the minute is gathered, not written.
    run(*store, 19, 1);
    store->settle();
    EXPECT_EQ(lastUpdate(path_), created);
    // 14:46:00 ends it, 14:46:03 starts the next: one write, up to the minute's end.
    run(*store, 2, 20);
    store->settle();
    EXPECT_EQ(lastUpdate(path_), static_cast<std::int64_t>(kMinuteStart) + 60);
    run(*store, 20, 22);  // the next minute, up to 14:47:03
    store->settle();
    EXPECT_EQ(lastUpdate(path_), static_cast<std::int64_t>(kMinuteStart) + 120);

    const std::string info = rrdtool({"info", QString::fromStdString(path_)});
    EXPECT_NE(info.find("step = 3\n"), std::string::npos) << info;
    EXPECT_NE(info.find("ds[memory_percent].type = \"GAUGE\""), std::string::npos);
    EXPECT_NE(info.find("rra[0].cf = \"AVERAGE\""), std::string::npos);
    EXPECT_NE(info.find("rra[3].cf = \"MAX\""), std::string::npos);
    EXPECT_NE(info.find("rra[3].rows = 720"), std::string::npos);
    EXPECT_LT(fs::file_size(path_), 1024u * 1024u);

    // The first minute held memory 1 … 20: average 10.5, maximum 20; no battery: unknown.
    const QString from = QString::number(static_cast<std::int64_t>(kMinuteStart));
    const QString to = QString::number(static_cast<std::int64_t>(kMinuteStart) + 60);
    const std::string avg =
        rrdtool({"fetch", QString::fromStdString(path_), "AVERAGE", "-r", "60", "-s", from, "-e", to});
    const std::string max = rrdtool({"fetch", QString::fromStdString(path_), "MAX", "-r", "60", "-s", from, "-e", to});
    const std::string minute = std::to_string(static_cast<std::int64_t>(kMinuteStart) + 60) + ":";
    const auto rowOfMinute = [&minute](const std::string& text) {
        const std::size_t at = text.find(minute);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    // Columns: thermal_state thermal_celsius cpu_load_ratio memory_percent … battery_percent …
    EXPECT_NE(rowOfMinute(avg).find("1.0500000000e+01"), std::string::npos) << avg;
    EXPECT_NE(rowOfMinute(max).find("2.0000000000e+01"), std::string::npos) << max;
    EXPECT_NE(rowOfMinute(avg).find("nan"), std::string::npos);
    EXPECT_EQ(rowOfMinute(avg).find(" 0.0000000000e+00"), std::string::npos) << avg;

    // The same through the store's day.
    const Table day = store->table(Range::Day);
    ASSERT_EQ(day.rows.size(), 1440u);
    EXPECT_EQ(day.step, 60);
    // The clock at 14:47:02.5: the last row is the minute in progress, unknown until written.
    EXPECT_TRUE(std::isnan(day.rows.back()[col(Column::Memory)]));
    const std::size_t i = day.rows.size() - 3;
    EXPECT_EQ(day.start + static_cast<std::int64_t>(i + 1) * 60, static_cast<std::int64_t>(kMinuteStart) + 60);
    EXPECT_DOUBLE_EQ(day.rows[i][col(Column::Memory)], 10.5);
    EXPECT_DOUBLE_EQ(day.maxima[i][col(Column::Memory)], 20);
    EXPECT_TRUE(std::isnan(day.rows[i][col(Column::BatteryCharge)]));
    EXPECT_TRUE(std::isnan(day.rows[0][col(Column::Memory)]));
    EXPECT_TRUE(said().empty());
}

TEST_F(HistoryStoreTest, TheHourIsAtThreeSecondsAndSurvivesARestart) {
    {
        auto first = makeStore();
        run(*first, 200, 1);  // 10 minutes, 14:45:03 … 14:55:00
        const Table hour = first->table(Range::Hour);
        ASSERT_EQ(hour.rows.size(), 1200u);
        EXPECT_EQ(hour.step, 3);
        EXPECT_DOUBLE_EQ(hour.rows.back()[col(Column::Memory)], 200);
        EXPECT_DOUBLE_EQ(hour.rows[1199 - 199][col(Column::Memory)], 1);
        EXPECT_TRUE(std::isnan(hour.rows[1199 - 200][col(Column::Memory)]));
        EXPECT_TRUE(std::isnan(hour.rows.back()[col(Column::BatteryCharge)]));
    }  // quits: the last minute is closed and written
    clock_->set(clock_->now() + 30);
    auto second = makeStore();
    second->settle();
    run(*second, 2, 500);
    const Table hour = second->table(Range::Hour);
    ASSERT_EQ(hour.rows.size(), 1200u);
    // Its own two cycles at 3 s; the ten minutes before the restart, each from its file minute.
    EXPECT_DOUBLE_EQ(hour.rows.back()[col(Column::Memory)], 501);
    EXPECT_DOUBLE_EQ(hour.rows[1198][col(Column::Memory)], 500);
    const auto at = [&hour](double time) {
        return static_cast<std::size_t>((static_cast<std::int64_t>(time) - hour.start) / hour.step - 1);
    };
    EXPECT_DOUBLE_EQ(hour.rows[at(kMinuteStart + 30)][col(Column::Memory)], 10.5);   // 1 … 20
    EXPECT_DOUBLE_EQ(hour.maxima[at(kMinuteStart + 30)][col(Column::Memory)], 20);
    EXPECT_DOUBLE_EQ(hour.rows[at(kMinuteStart + 570)][col(Column::Memory)], 190.5);  // 181 … 200
    EXPECT_TRUE(std::isnan(hour.rows[at(kMinuteStart - 30)][col(Column::Memory)]));
    EXPECT_TRUE(said().empty());
}

TEST_F(HistoryStoreTest, ABadFileIsMovedAsideOnceAndAFreshOneStarted) {
    fs::create_directories(folder_);
    const std::string good = goodFileBytes(folder_);
    ASSERT_GT(good.size(), 300'000u);
    std::string damagedStep = good;
    damagedStep[47] = 0x10;  // the header's step: librrd would trust it and abort in a fetch
    std::string randomBytes(20000, '\0');
    std::mt19937 random(7);
    for (char& c : randomBytes) c = static_cast<char>(random());
    const std::string foreign = folder_ + "/foreign.rrd";
    // Made in this process rather than by running rrdtool: a child started while the sanitizer
    // watches this thread leaves it blind to the locks taken after.
    const char* foreignArgs[] = {"DS:temp:GAUGE:10:U:U", "RRA:AVERAGE:0.5:20:1440"};
    ASSERT_EQ(rrd_create_r(foreign.c_str(), 3, 1'797'000'000, 2, foreignArgs), 0) << rrd_get_error();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() / 2)},
        {"cut inside the header", good.substr(0, 900)},
        {"random bytes", randomBytes},
        {"another program's database", readBytes(foreign)},
        {"a damaged step in the header", damagedStep},
        {"data past its end", good + "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& old : brokenCopies(folder_)) fs::remove(old);
        said_.clear();
        writeBytes(path_, c.bytes);
        auto store = makeStore();
        store->settle();
        EXPECT_EQ(store->fileState(), HistoryStore::FileState::Writing);
        const auto copies = brokenCopies(folder_);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readBytes(copies[0]), c.bytes);  // kept as it was, for whoever wants to look
        EXPECT_EQ(fs::path(copies[0]).filename().string().rfind("history.rrd.broken-2026", 0), 0u) << copies[0];
        EXPECT_EQ(said().size(), 1u);
        EXPECT_EQ(saidWith("moved to " + copies[0]), 1u);
        EXPECT_EQ(rrd::inspect(path_).kind, rrd::Inspection::Kind::Usable);
        // And the program goes on: the next minute is written to the fresh file.
        run(*store, 21, 1);
        store->settle();
        EXPECT_GT(lastUpdate(path_), static_cast<std::int64_t>(clock_->now()) - 62);
        EXPECT_EQ(said().size(), 1u);
        store.reset();
        fs::remove(path_);
    }
}

// A named pipe where the file should be, with or without someone at its other end, at the start or
// put there while the program runs: nothing waits on it (the start, a minute's write, the last
// write at quit, a reader's look), it is moved aside like a broken file and a fresh file started.
TEST_F(HistoryStoreTest, ANamedPipeInItsPlaceHoldsNothingUp) {
    for (const bool held : {false, true}) {
        for (const bool whileRunning : {false, true}) {
            SCOPED_TRACE(std::string(held ? "held" : "alone") + (whileRunning ? ", while running" : ", at the start"));
            fs::remove_all(folder_);
            fs::create_directories(folder_);
            said_.clear();
            std::unique_ptr<HistoryStore> store;
            if (whileRunning) {
                store = makeStore();
                run(*store, 21, 1);
                store->settle();
            }
            FileRead seen;
            EXPECT_TRUE(testkit::returnsBesideAFifo(path_, [&] {
                seen = readHistoryFile(path_, Range::Day, static_cast<std::int64_t>(clock_->now()));
                if (!store) store = makeStore();
                store->settle();
                run(*store, 20, 100);
                store->flush(true);
                store.reset();
            }, held));
            EXPECT_FALSE(seen.table.has_value());
            EXPECT_NE(seen.problem.find("it is a named pipe, not a regular file"), std::string::npos) << seen.problem;
            const auto copies = brokenCopies(folder_);
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_TRUE(fs::is_fifo(copies[0]));
            EXPECT_EQ(saidWith("it is a named pipe, not a regular file"), 1u);
            EXPECT_EQ(rrd::inspect(path_).kind, rrd::Inspection::Kind::Usable);
            EXPECT_GT(lastUpdate(path_), static_cast<std::int64_t>(kMinuteStart));
        }
    }
}

TEST_F(HistoryStoreTest, AFileDamagedWhileRunningIsMovedAsideAtTheNextWrite) {
    auto store = makeStore();
    run(*store, 21, 1);
    store->settle();
    writeBytes(path_, std::string(5000, 'x'));
    run(*store, 20, 100);
    store->settle();
    EXPECT_EQ(brokenCopies(folder_).size(), 1u);
    EXPECT_EQ(saidWith("moved to"), 1u);
    EXPECT_EQ(rrd::inspect(path_).kind, rrd::Inspection::Kind::Usable);
    EXPECT_EQ(lastUpdate(path_), static_cast<std::int64_t>(kMinuteStart) + 120);
    const Table day = store->table(Range::Day);
    EXPECT_NEAR(day.rows[day.rows.size() - 2][col(Column::Memory)], 104.6, 1e-9);  // 21, 100 … 118
}

TEST_F(HistoryStoreTest, AnUnreadableFileIsMovedAside) {
    fs::create_directories(folder_);
    writeBytes(path_, goodFileBytes(folder_));
    ::chmod(path_.c_str(), 0);
    const auto check = [this] {
        auto store = makeStore();
        store->settle();
        return store->fileState() == HistoryStore::FileState::Writing && brokenCopies(folder_).size() == 1 &&
               saidWith("Permission denied") == 1 && rrd::inspect(path_).kind == rrd::Inspection::Kind::Usable;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    for (const std::string& d : {dir_.path().toStdString(), dir_.path().toStdString() + "/state", folder_}) {
        ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
    std::optional<bool> passed;
    ASSERT_NO_FATAL_FAILURE(testkit::asNobody(check, passed));
    if (!passed) GTEST_SKIP() << testkit::kCannotDrop;
    EXPECT_TRUE(*passed);
}

TEST_F(HistoryStoreTest, ASecondCopyReadsTheFileButNeverWritesIt) {
    auto first = makeStore();
    run(*first, 21, 1);
    first->settle();
    const std::string before = readBytes(path_);
    auto second = makeStore();
    second->settle();
    EXPECT_EQ(second->fileState(), HistoryStore::FileState::ReadOnly);
    EXPECT_TRUE(said().empty());  // a copy beside another is nothing wrong
    run(*second, 45, 300);
    second->flush(true);
    EXPECT_EQ(readBytes(path_), before);
    // It reads what the first wrote, and keeps its own hour.
    const Table day = second->table(Range::Day);
    ASSERT_FALSE(day.rows.empty());
    EXPECT_DOUBLE_EQ(day.rows[day.rows.size() - 4][col(Column::Memory)], 10.5);
    EXPECT_DOUBLE_EQ(second->table(Range::Hour).rows.back()[col(Column::Memory)], 344);
    second.reset();
    EXPECT_TRUE(said().empty());
    // The first writes on.
    run(*first, 1, 1000);
    first->flush();
    EXPECT_NE(readBytes(path_), before);
}

// Where the file cannot be written, the store says so once and keeps the hour in memory.
TEST_F(HistoryStoreTest, AFileThatCannotBeWrittenIsSaidOnceAndTheHourGoesOn) {
    struct Case {
        const char* name;
        std::string path;
        std::string words;
    };
    // A tiny file system, filled: rrdtool's create meets ENOSPC (root, where mounting is allowed).
    const std::string small = dir_.path().toStdString() + "/small";
    fs::create_directories(small);
    const bool mounted = ::geteuid() == 0 && ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    // A folder that cannot be made: a file stands where it should be.
    writeBytes(dir_.path().toStdString() + "/blocked", "");
    std::vector<Case> cases = {{"a file where the folder goes", dir_.path().toStdString() + "/blocked/corvella/history.rrd",
                                "cannot write the history file"}};
    if (mounted) cases.push_back({"a full disk", small + "/history.rrd", "No space left on device"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said_.clear();
        auto store = makeStore(c.path);
        run(*store, 100, 1);
        store->flush();
        EXPECT_EQ(store->fileState(), HistoryStore::FileState::MemoryOnly);
        EXPECT_EQ(said().size(), 1u);
        EXPECT_EQ(saidWith(c.words), 1u) << (said().empty() ? "" : said()[0]);
        EXPECT_EQ(saidWith("keeping the last hour in memory only"), 1u);
        EXPECT_DOUBLE_EQ(store->table(Range::Hour).rows.back()[col(Column::Memory)], 100);
        EXPECT_TRUE(store->table(Range::Day).rows.empty());
        // Nothing half-written is left to be taken for a broken file later.
        EXPECT_EQ(rrd::inspect(c.path).kind, rrd::Inspection::Kind::Missing);
    }
    if (mounted) ::umount(small.c_str());
}

TEST_F(HistoryStoreTest, AnotherProgramReadsTheFileAtOneMinuteAndNeverMovesIt) {
    {
        auto store = makeStore();
        run(*store, 41, 1);
    }
    const FileRead hour = readHistoryFile(path_, Range::Hour, static_cast<std::int64_t>(clock_->now()));
    ASSERT_TRUE(hour.table) << hour.problem;
    EXPECT_EQ(hour.table->step, 60);
    EXPECT_EQ(hour.table->rows.size(), 60u);
    EXPECT_DOUBLE_EQ(hour.table->rows[hour.table->rows.size() - 2][col(Column::Memory)], 30.5);
    EXPECT_DOUBLE_EQ(hour.table->rows[hour.table->rows.size() - 3][col(Column::Memory)], 10.5);
    const FileRead month = readHistoryFile(path_, Range::Month, static_cast<std::int64_t>(clock_->now()));
    ASSERT_TRUE(month.table);
    EXPECT_EQ(month.table->rows.size(), 720u);

    // What `corvella --history` prints of it.
    const auto now = static_cast<std::int64_t>(clock_->now());
    const CommandOutput text = historyCommand(path_, Range::Hour, OutputFormat::Text, now);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out.rfind("# the last hour, 1-minute averages from " + path_, 0), 0u) << text.out;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 62);  // note, header, 60 minutes
    const CommandOutput csv = historyCommand(path_, Range::Month, OutputFormat::Csv, now);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 721);
    EXPECT_NE(historyCommand(path_, Range::Day, OutputFormat::Json, now).out.find("\"source\":\"file\""),
              std::string::npos);
    const CommandOutput none = historyCommand(folder_ + "/none.rrd", Range::Day, OutputFormat::Json, now);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "corvella: no history has been kept in " + folder_ + "/none.rrd yet\n");

    EXPECT_FALSE(readHistoryFile(folder_ + "/none.rrd", Range::Day, 0).table);
    EXPECT_NE(readHistoryFile(folder_ + "/none.rrd", Range::Day, 0).problem.find("no history"), std::string::npos);
    writeBytes(path_, "not a database");
    const FileRead broken = readHistoryFile(path_, Range::Day, static_cast<std::int64_t>(clock_->now()));
    EXPECT_FALSE(broken.table);
    EXPECT_NE(broken.problem.find("cannot be read"), std::string::npos);
    EXPECT_TRUE(brokenCopies(folder_).empty());
    EXPECT_EQ(readBytes(path_), "not a database");
}
