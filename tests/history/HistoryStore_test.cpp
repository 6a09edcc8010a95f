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

#include <QTemporaryDir>

#include <fcntl.h>
#include <rrd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "doubles/ManualDispatch.h"
#include "history/Database.h"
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

// What sqlite3 prints for `sql` (columns joined by '|', a line a row), read in this process with
// SQLite's own library, as that tool reads it: a child started while the thread sanitizer watches
// the store's writer would leave it blind to the locks taken after.
std::string sqliteShell(const std::string& path, const std::string& sql) {
    ::sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string error = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return "Error: " + error + "\n";
    }
    sqlite3_busy_timeout(db, 5000);
    std::string out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        out = std::string("Error: ") + sqlite3_errmsg(db) + "\n";
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c > 0) out += '|';
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                out += text ? text : "";
            }
            out += '\n';
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}
// Runs statements on a database of the test's own making.
bool sqliteExec(const std::string& path, const char* sql) {
    ::sqlite3* db = nullptr;
    const bool ok =
        sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> copiesWith(const std::string& dir, const std::string& words) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(words) != std::string::npos && name.find("-wal") == std::string::npos)
            names.push_back(e.path().string());
    }
    return names;
}
std::vector<std::string> brokenCopies(const std::string& dir) { return copiesWith(dir, ".broken-"); }

// Memory at `percent`, no battery, nothing else: a cycle's snapshot.
ReadingSnapshot memoryAt(double percent) {
    ReadingSnapshot s;
    s.memory = ShareValue{percent, 1, 2};
    // The load follows memory as a ratio, 20 percent giving 0.2, so neither value is zero unless
    // `percent` is. The battery is left unset on purpose: its column must come out as unknown.
    s.gauges.set(ReadingId::Load, std::vector<double>{percent / 100});
    return s;
}

// A file of rrdtool's format in the layout the program kept until now, made by librrd.
std::string librrdFile(const std::string& path, std::int64_t lastUpdate) {
    std::vector<std::string> args;
    for (const ColumnInfo& c : columns()) args.push_back("DS:" + std::string(c.key) + ":GAUGE:10:U:U");
    for (const char* a :
         {"RRA:AVERAGE:0.9:20:1440", "RRA:MAX:0.9:20:1440", "RRA:AVERAGE:0.9:1200:720", "RRA:MAX:0.9:1200:720"}) {
        args.push_back(a);
    }
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& a : args) argv.push_back(a.c_str());
    rrd_clear_error();
    if (rrd_create_r(path.c_str(), 3, static_cast<time_t>(lastUpdate), static_cast<int>(argv.size()), argv.data()) !=
        0) {
        return rrd_get_error();
    }
    return "";
}
// Memory at `memory(t)` every 3 s from `from` to `to`, in one update a minute.
std::string librrdFill(const std::string& path, std::int64_t from, std::int64_t to, double (*memory)(std::int64_t)) {
    for (std::int64_t t = from; t < to; t += 60) {
        std::vector<std::string> args;
        for (std::int64_t u = t + 3; u <= std::min(t + 60, to); u += 3) {
            std::string arg = std::to_string(u);
            for (const ColumnInfo& c : columns())
                arg += c.column == Column::Memory ? ":" + std::to_string(memory(u)) : ":U";
            args.push_back(arg);
        }
        std::vector<const char*> argv;
        argv.reserve(args.size());
        for (const std::string& a : args) argv.push_back(a.c_str());
        rrd_clear_error();
        if (rrd_update_r(path.c_str(), nullptr, static_cast<int>(argv.size()), argv.data()) != 0)
            return rrd_get_error();
    }
    return "";
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString() + "/state/corvella";
        path_ = folder_ + "/history.db";
        rrdPath_ = folder_ + "/history.rrd";
        // Cycles then fall at 14:45:02.5, 05.5 …: in the steps that end at :03, :06 … :00.
        clock_->set(kMinuteStart - 0.5);
    }

    std::unique_ptr<HistoryStore> makeStore(const std::string& path = "") {
        return std::make_unique<HistoryStore>(HistoryStore::Options{path.empty() ? path_ : path, clock_,
                                                                    [this](const std::string& text) {
                                                                        std::lock_guard lock(saidMutex_);
                                                                        said_.push_back(text);
                                                                    },
                                                                    rrdPath_});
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
    std::string query(const std::string& sql) { return sqliteShell(path_, sql); }

    QTemporaryDir dir_;
    std::string folder_;
    std::string path_;
    std::string rrdPath_;
    std::shared_ptr<fakes::VirtualClock> clock_ = std::make_shared<fakes::VirtualClock>();
    std::mutex saidMutex_;
    std::vector<std::string> said_;
};

constexpr const char* kMemoryMinutes =
    "SELECT m.time, m.avg, m.min, m.max, m.count FROM samples_1m m JOIN sensors s ON s.id = m.sensor "
    "WHERE s.name = 'memory_percent' ORDER BY m.time";

}  // namespace

TEST_F(HistoryStoreTest, OneTransactionAMinuteThatSqlite3ReadsWithUnknownsAbsentNeverZero) {
    auto store = makeStore();
    store->settle();
    ASSERT_EQ(store->fileState(), HistoryStore::FileState::Writing);
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);

    // 14:45:03 … 14:45:57: the minute is gathered, not written.
    run(*store, 19, 1);
    store->settle();
    EXPECT_EQ(query("SELECT count(*) FROM samples_3s"), "0\n");
    // 14:46:00 ends it, 14:46:03 starts the next: one write, the minute's twenty samples.
    run(*store, 2, 20);
    store->settle();
    EXPECT_EQ(query("SELECT count(*) FROM samples_3s"), "40\n");  // memory and load, 20 each
    // The files are the user's alone, the log included, and read while the program writes.
    for (const std::string& f : {path_, path_ + "-wal", path_ + "-shm"}) {
        EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << f;
    }
    EXPECT_EQ(query("PRAGMA journal_mode"), "wal\n");
    const std::string end = std::to_string(static_cast<std::int64_t>(kMinuteStart) + 60);
    EXPECT_EQ(query(kMemoryMinutes), end + "|10.5|1.0|20.0|20\n");
    // No battery was read: no row, no sensor, never a zero.
    EXPECT_EQ(query("SELECT name, unit FROM sensors ORDER BY id"), "cpu_load_ratio|ratio\nmemory_percent|percent\n");

    run(*store, 20, 22);  // the next minute, up to 14:47:03
    store->settle();
    EXPECT_EQ(query("SELECT count(*) FROM samples_1m"), "4\n");
    EXPECT_EQ(query("SELECT time, avg, max FROM samples_1h"),
              std::to_string(static_cast<std::int64_t>(kMinuteStart) + 900) + "|0.205|0.4\n" +
                  std::to_string(static_cast<std::int64_t>(kMinuteStart) + 900) + "|20.5|40.0\n");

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

TEST_F(HistoryStoreTest, ARestartKeepsTheThreeSecondDetailOfTheHourBefore) {
    {
        auto first = makeStore();
        run(*first, 200, 1);  // 10 minutes, 14:45:03 … 14:55:00
        const Table hour = first->table(Range::Hour);
        ASSERT_EQ(hour.rows.size(), 1200u);
        EXPECT_EQ(hour.step, 3);
        EXPECT_DOUBLE_EQ(hour.rows.back()[col(Column::Memory)], 200);
        EXPECT_DOUBLE_EQ(hour.rows[1199 - 199][col(Column::Memory)], 1);
        EXPECT_TRUE(std::isnan(hour.rows[1199 - 200][col(Column::Memory)]));
    }  // quits: what was gathered of the minute is written
    clock_->set(clock_->now() + 30);
    auto second = makeStore();
    second->settle();
    run(*second, 2, 500);
    for (const Table& hour : {second->table(Range::Hour),
                              *readHistoryFile(path_, Range::Hour, static_cast<std::int64_t>(clock_->now())).table}) {
        ASSERT_EQ(hour.rows.size(), 1200u);
        EXPECT_EQ(hour.step, 3);
        const auto at = [&hour](double time) {
            return static_cast<std::size_t>((static_cast<std::int64_t>(time) - hour.start) / hour.step - 1);
        };
        // Every 3-second value before the restart, as it was measured, not a minute's average.
        for (int k = 1; k <= 200; ++k) {
            EXPECT_DOUBLE_EQ(hour.rows[at(kMinuteStart + 3 * k)][col(Column::Memory)], k) << k;
        }
        EXPECT_TRUE(std::isnan(hour.rows[at(kMinuteStart)][col(Column::Memory)]));
    }
    const Table hour = second->table(Range::Hour);
    EXPECT_DOUBLE_EQ(hour.rows.back()[col(Column::Memory)], 501);
    EXPECT_DOUBLE_EQ(hour.rows[1198][col(Column::Memory)], 500);
    EXPECT_TRUE(said().empty());
}

TEST_F(HistoryStoreTest, AQuitAndARestartInTheSameMinuteBothCountInIt) {
    {
        auto first = makeStore();
        run(*first, 5, 1);  // 14:45:03 … :15
    }
    clock_->set(clock_->now() + 12);  // 14:45:29.5
    {
        auto second = makeStore();
        run(*second, 11, 100);  // 14:45:33 … 14:46:03
        second->settle();
    }
    // 1 … 5 at :03 … :15 and 100 … 110 at :30 … 14:46:00: sixteen samples of the minute.
    EXPECT_EQ(query(kMemoryMinutes),
              std::to_string(static_cast<std::int64_t>(kMinuteStart) + 60) + "|73.125|1.0|110.0|16\n");
    // A third copy started within the step the second ended in: its sample takes that step's
    // place, and nothing is taken for a clock set back.
    clock_->set(clock_->now() + 0.3);
    {
        auto third = makeStore();
        third->record(memoryAt(7));  // 14:46:00 again
        run(*third, 20, 8);          // up to 14:47:00
        third->settle();
    }
    EXPECT_EQ(query(kMemoryMinutes),
              std::to_string(static_cast<std::int64_t>(kMinuteStart) + 60) + "|66.6875|1.0|109.0|16\n" +
                  std::to_string(static_cast<std::int64_t>(kMinuteStart) + 120) + "|17.5|8.0|27.0|20\n");
    EXPECT_TRUE(said().empty()) << said()[0];
}

TEST_F(HistoryStoreTest, AClockADayAheadAndBackCostsNoMoreThanTheDay) {
    auto store = makeStore();
    run(*store, 100, 1);  // 14:45 … 14:50
    store->settle();
    const double back = clock_->now();
    clock_->set(back + 86400);
    run(*store, 60, 1000);  // three minutes stamped a day ahead
    store->flush();
    EXPECT_EQ(
        query("SELECT count(*) FROM samples_3s WHERE time > " + std::to_string(static_cast<std::int64_t>(back) + 3600)),
        "120\n");
    clock_->set(back);  // corrected
    run(*store, 60, 2000);
    store->flush();
    // What was stamped ahead is gone, said once; what came before and after is kept.
    EXPECT_EQ(query("SELECT count(*) FROM samples_3s WHERE time > " +
                    std::to_string(static_cast<std::int64_t>(clock_->now()) + 3)),
              "0\n");
    EXPECT_EQ(query("SELECT count(*) FROM samples_1m WHERE time > " +
                    std::to_string(static_cast<std::int64_t>(clock_->now()) + 60)),
              "0\n");
    EXPECT_EQ(saidWith("the clock was set back"), 1u);
    const Table day = store->table(Range::Day);
    const auto at = [&day](std::int64_t time) { return static_cast<std::size_t>((time - day.start) / day.step - 1); };
    const auto s = static_cast<std::int64_t>(kMinuteStart);
    // The minutes before the jump (their 3-second rows are kept 6 hours behind the newest, so a
    // day ahead took those; the minutes stay).
    EXPECT_DOUBLE_EQ(day.rows[at(s + 60)][col(Column::Memory)], 10.5);
    EXPECT_DOUBLE_EQ(day.rows[at(s + 300)][col(Column::Memory)], 90.5);
    EXPECT_DOUBLE_EQ(day.rows[at(s + 360)][col(Column::Memory)], 2009.5);  // 2000 … 2019
    EXPECT_DOUBLE_EQ(day.rows[at(s + 480)][col(Column::Memory)], 2049.5);
    // And recording goes on, a restart included: no second word, nothing more discarded.
    store.reset();
    clock_->set(clock_->now() + 10);
    auto again = makeStore();
    run(*again, 21, 3000);
    again->settle();
    EXPECT_EQ(saidWith("clock"), 1u);
    EXPECT_EQ(query("SELECT count(*) FROM samples_3s"), std::to_string(2 * (60 + 16)) + "\n");
    EXPECT_EQ(query("SELECT count(*) FROM samples_1m"), std::to_string(2 * (5 + 3 + 1)) + "\n");
}

TEST_F(HistoryStoreTest, ABadFileIsMovedAsideOnceAndAFreshOneStarted) {
    fs::create_directories(folder_);
    std::string randomBytes(20000, '\0');
    std::mt19937 random(7);
    for (char& c : randomBytes) c = static_cast<char>(random());
    // Another program's database, and one of ours damaged in its pages.
    const std::string foreign = folder_ + "/foreign.db";
    ASSERT_TRUE(sqliteExec(foreign, "CREATE TABLE places(url TEXT)"));
    const std::string good = folder_ + "/good.db";
    {
        db::OpenResult r;
        auto d = db::Database::openForWriting(good, &r);
        ASSERT_TRUE(d) << r.reason;
        std::vector<db::CycleSample> cycles;
        for (int i = 1; i <= 2000; ++i)
            cycles.push_back({static_cast<std::int64_t>(kMinuteStart) - 9000 + 3 * i, {double(i)}});
        ASSERT_FALSE(d->writeCycles({{"memory_percent", "percent"}}, cycles));
    }
    const std::string goodBytes = readBytes(good);
    ASSERT_GT(goodBytes.size(), 8192u);
    std::string damaged = goodBytes;
    for (std::size_t k = 4096 + 100; k < damaged.size(); k += 7) damaged[k] = static_cast<char>(k);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"text", "not a database at all"}, {"cut short", goodBytes.substr(0, goodBytes.size() / 2)},
        {"random bytes", randomBytes},     {"another program's database", readBytes(foreign)},
        {"damaged pages", damaged},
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
        EXPECT_EQ(fs::path(copies[0]).filename().string().rfind("history.db.broken-2026", 0), 0u) << copies[0];
        EXPECT_EQ(said().size(), 1u);
        EXPECT_EQ(saidWith("moved to " + copies[0]), 1u);
        // And the program goes on: the next minute is written to the fresh file.
        run(*store, 21, 1);
        store->settle();
        EXPECT_EQ(query("SELECT count(*) FROM samples_1m"), "2\n");
        EXPECT_EQ(said().size(), 1u);
        store.reset();
        EXPECT_EQ(query("PRAGMA integrity_check"), "ok\n");
        fs::remove(path_);
    }
}

TEST_F(HistoryStoreTest, AnUnreadableFileIsMovedAside) {
    fs::create_directories(folder_);
    writeBytes(path_, "");
    ::chmod(path_.c_str(), 0);
    const auto check = [this] {
        auto store = makeStore();
        store->settle();
        return store->fileState() == HistoryStore::FileState::Writing && brokenCopies(folder_).size() == 1 &&
               saidWith("Permission denied") == 1;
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

// A link or a FIFO at the database's path (or its log's) is never opened: said once, the hour kept
// in memory, what the link points at untouched, and nothing waits on the FIFO.
TEST_F(HistoryStoreTest, ALinkOrAFifoAtThePathIsRefused) {
    struct Case {
        const char* name;
        std::string at;
        bool fifo;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"a link at the file", path_, false, "is a symbolic link"},
        {"a link at its log", path_ + "-wal", false, "is a symbolic link"},
        {"a FIFO at the file", path_, true, "it is a named pipe, not a regular file"},
    };
    const std::string target = dir_.path().toStdString() + "/elsewhere";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        said_.clear();
        writeBytes(target, "someone else's");
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(c.at.c_str(), 0600), 0);
        } else {
            fs::create_symlink(target, c.at);
        }
        auto store = makeStore();
        run(*store, 41, 1);
        store->flush();
        EXPECT_EQ(store->fileState(), HistoryStore::FileState::MemoryOnly);
        EXPECT_EQ(said().size(), 1u);
        EXPECT_EQ(saidWith(c.words), 1u) << (said().empty() ? "" : said()[0]);
        EXPECT_EQ(readBytes(target), "someone else's");
        EXPECT_DOUBLE_EQ(store->table(Range::Hour).rows.back()[col(Column::Memory)], 41);
        const FileRead read = readHistoryFile(path_, Range::Day, static_cast<std::int64_t>(clock_->now()));
        EXPECT_FALSE(read.table);
    }
}

TEST_F(HistoryStoreTest, ASecondCopyReadsTheFileButNeverWritesIt) {
    auto first = makeStore();
    run(*first, 21, 1);
    first->settle();
    auto second = makeStore();
    second->settle();
    EXPECT_EQ(second->fileState(), HistoryStore::FileState::ReadOnly);
    EXPECT_TRUE(said().empty());  // a copy beside another is nothing wrong
    run(*second, 45, 300);
    second->flush(true);
    EXPECT_EQ(query("SELECT count(*) FROM samples_3s"), "40\n");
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
    EXPECT_EQ(query("SELECT count(*) FROM samples_3s"), "44\n");
}

// A copy that found another holding the lock before that one had made the file reads the file
// once it is there.
TEST_F(HistoryStoreTest, AReaderFindsTheFileMadeAfterItStarted) {
    fs::create_directories(folder_);
    const int lock = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    auto reader = makeStore();
    reader->settle();
    EXPECT_EQ(reader->fileState(), HistoryStore::FileState::ReadOnly);
    EXPECT_TRUE(reader->table(Range::Day).rows.empty());
    {
        auto d = db::Database::openForWriting(path_, nullptr);
        ASSERT_TRUE(d);
        std::vector<db::CycleSample> cycles;
        for (int i = 1; i <= 20; ++i) cycles.push_back({static_cast<std::int64_t>(kMinuteStart) + 3 * i, {double(i)}});
        ASSERT_FALSE(d->writeCycles({{"memory_percent", "percent"}}, cycles));
    }
    clock_->set(kMinuteStart + 61);
    const Table day = reader->table(Range::Day);
    ASSERT_EQ(day.rows.size(), 1440u);
    EXPECT_DOUBLE_EQ(day.rows[day.rows.size() - 2][col(Column::Memory)], 10.5);
    ::close(lock);
}

// Where the file cannot be written, the store says so once and keeps the hour in memory; once it
// can, what was kept waiting is written.
TEST_F(HistoryStoreTest, AFileThatCannotBeWrittenIsSaidOnceAndTheHourGoesOn) {
    struct Case {
        const char* name;
        std::string path;
        std::string words;
    };
    // A tiny file system, filled: SQLite meets ENOSPC (root, where mounting is allowed).
    const std::string small = dir_.path().toStdString() + "/small";
    fs::create_directories(small);
    const bool mounted = ::geteuid() == 0 && ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") == 0;
    writeBytes(dir_.path().toStdString() + "/blocked", "");
    std::vector<Case> cases = {{"a file where the folder goes",
                                dir_.path().toStdString() + "/blocked/corvella/history.db",
                                "cannot write the history file"}};
    if (mounted) {
        writeBytes(small + "/filler", std::string(1024 * 1024, 'x'));  // as much as fits
        cases.push_back({"a full disk", small + "/history.db", "cannot write the history file"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said_.clear();
        auto store = makeStore(c.path);
        run(*store, 100, 1);
        store->flush();
        EXPECT_EQ(said().size(), 1u);
        EXPECT_EQ(saidWith(c.words), 1u) << (said().empty() ? "" : said()[0]);
        EXPECT_EQ(saidWith("keeping the last hour in memory only"), 1u);
        EXPECT_DOUBLE_EQ(store->table(Range::Hour).rows.back()[col(Column::Memory)], 100);
    }
    if (mounted) {
        // Room again: the minutes kept waiting reach the file at the next write.
        fs::remove(small + "/filler");
        auto store = makeStore(small + "/history.db");
        run(*store, 21, 1);
        store->flush();
        EXPECT_EQ(
            sqliteShell(
                small + "/history.db",
                "SELECT count(*) FROM samples_1m m JOIN sensors s ON s.id = m.sensor WHERE s.name = 'memory_percent'"),
            "2\n")
            << said().size() << (said().empty() ? "" : said().back());
        store.reset();
        ::umount(small.c_str());
    }
}

TEST_F(HistoryStoreTest, AnEarlierFileIsImportedOnceAndShownByTheMonth) {
    fs::create_directories(folder_);
    // Thirty days of the earlier program, memory at the hour of the day, up to a minute ago.
    const auto end = static_cast<std::int64_t>(kMinuteStart) - 60;
    const std::int64_t from = end - 30 * 86400;
    ASSERT_EQ(librrdFile(rrdPath_, from), "");
    ASSERT_EQ(librrdFill(rrdPath_, from, end, [](std::int64_t t) { return static_cast<double>((t - 1) / 3600 % 24); }),
              "");
    // What it left when stopped while making a file: removed at the start.
    writeBytes(rrdPath_ + ".new-Ab12Cd", "half a file");
    {
        auto store = makeStore();
        store->settle();
        EXPECT_TRUE(said().empty()) << said()[0];
    }
    EXPECT_FALSE(fs::exists(rrdPath_));
    EXPECT_FALSE(fs::exists(rrdPath_ + ".new-Ab12Cd"));
    ASSERT_TRUE(fs::exists(rrdPath_ + ".imported"));
    const auto now = static_cast<std::int64_t>(kMinuteStart);
    const FileRead month = readHistoryFile(path_, Range::Month, now);
    ASSERT_TRUE(month.table) << month.problem;
    ASSERT_EQ(month.table->rows.size(), 720u);
    std::size_t known = 0;
    for (std::size_t i = 0; i < month.table->rows.size(); ++i) {
        const double v = month.table->rows[i][col(Column::Memory)];
        if (std::isnan(v)) continue;
        ++known;
        const std::int64_t t = month.table->start + static_cast<std::int64_t>(i + 1) * 3600;
        EXPECT_DOUBLE_EQ(v, static_cast<double>((t - 1) / 3600 % 24)) << i;
    }
    EXPECT_GE(known, 718u);
    const FileRead day = readHistoryFile(path_, Range::Day, now);
    ASSERT_TRUE(day.table);
    EXPECT_DOUBLE_EQ(day.table->rows[day.table->rows.size() - 2][col(Column::Memory)], 14);  // 14:43 … 14:44
    const CommandOutput csv = historyCommand(path_, Range::Month, OutputFormat::Csv, now);
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 721);
    // Once: a file put back is not read again over what is kept, nor renamed.
    fs::rename(rrdPath_ + ".imported", rrdPath_);
    auto again = makeStore();
    again->settle();
    EXPECT_TRUE(fs::exists(rrdPath_));
    EXPECT_TRUE(said().empty());
}

// An earlier file that cannot be read is not imported: it is moved aside as a broken database is,
// said once, and the database is started empty beside it.
TEST_F(HistoryStoreTest, AnEarlierFileThatCannotBeReadIsMovedAsideNotImported) {
    fs::create_directories(folder_);
    writeBytes(rrdPath_, std::string(5000, 'x'));
    {
        auto store = makeStore();
        store->settle();
    }
    EXPECT_FALSE(fs::exists(rrdPath_));
    EXPECT_FALSE(fs::exists(rrdPath_ + ".imported"));
    const auto copies = copiesWith(folder_, "history.rrd.broken-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::file_size(copies[0]), 5000u);
    EXPECT_EQ(saidWith("the earlier history file " + rrdPath_ + " cannot be read"), 1u);
    EXPECT_EQ(saidWith("it was moved to " + copies[0]), 1u);
    EXPECT_TRUE(fs::is_regular_file(path_));
}

TEST_F(HistoryStoreTest, AnotherProgramReadsTheFileAndNeverMovesIt) {
    {
        auto store = makeStore();
        run(*store, 41, 1);
    }
    const auto now = static_cast<std::int64_t>(clock_->now());
    const FileRead hour = readHistoryFile(path_, Range::Hour, now);
    ASSERT_TRUE(hour.table) << hour.problem;
    EXPECT_EQ(hour.table->step, 3);
    EXPECT_EQ(hour.table->rows.size(), 1200u);
    EXPECT_DOUBLE_EQ(hour.table->rows.back()[col(Column::Memory)], 41);
    const FileRead month = readHistoryFile(path_, Range::Month, now);
    ASSERT_TRUE(month.table);
    EXPECT_EQ(month.table->rows.size(), 720u);
    EXPECT_DOUBLE_EQ(month.table->rows.back()[col(Column::Memory)], 21);

    // What `corvella --history` prints of it.
    const CommandOutput text = historyCommand(path_, Range::Hour, OutputFormat::Text, now);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out.rfind("# the last hour, 3-second samples from " + path_, 0), 0u) << text.out.substr(0, 200);
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 1202);  // note, header, 1200 steps
    const CommandOutput csv = historyCommand(path_, Range::Month, OutputFormat::Csv, now);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 721);
    EXPECT_NE(historyCommand(path_, Range::Day, OutputFormat::Json, now).out.find("\"source\":\"file\""),
              std::string::npos);
    const CommandOutput none = historyCommand(folder_ + "/none.db", Range::Day, OutputFormat::Json, now);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "corvella: no history has been kept in " + folder_ + "/none.db yet\n");

    writeBytes(path_ + ".other", "not a database");
    const FileRead broken = readHistoryFile(path_ + ".other", Range::Day, now);
    EXPECT_FALSE(broken.table);
    EXPECT_NE(broken.problem.find("cannot be read"), std::string::npos);
    EXPECT_EQ(readBytes(path_ + ".other"), "not a database");
    EXPECT_TRUE(brokenCopies(folder_).empty());
}

// A new sensor is new rows beside the old ones; one that vanishes keeps its past.
TEST(HistoryDatabase, ANewSensorMovesNothingAsideAndAVanishedOneKeepsItsPast) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/history.db";
    const auto t0 = static_cast<std::int64_t>(kMinuteStart);
    const auto minute = [](std::int64_t from, const std::vector<double>& values) {
        std::vector<db::CycleSample> cycles;
        for (int i = 1; i <= 20; ++i) cycles.push_back({from + 3 * i, values});
        return cycles;
    };
    {
        auto d = db::Database::openForWriting(path, nullptr);
        ASSERT_TRUE(d);
        ASSERT_FALSE(
            d->writeCycles({{"memory_percent", "percent"}, {"cpu_load_ratio", "ratio"}}, minute(t0, {40, 0.5})));
    }
    {
        // The next version reads swap too, and no longer the load.
        auto d = db::Database::openForWriting(path, nullptr);
        ASSERT_TRUE(d);
        ASSERT_FALSE(
            d->writeCycles({{"memory_percent", "percent"}, {"swap_percent", "percent"}}, minute(t0 + 60, {41, 3})));
        const auto series = d->read(db::Tier::Minute, t0, t0 + 120);
        ASSERT_TRUE(series);
        EXPECT_EQ(series->sensors, (std::vector<std::string>{"memory_percent", "cpu_load_ratio", "swap_percent"}));
        ASSERT_EQ(series->times, (std::vector<std::int64_t>{t0 + 60, t0 + 120}));
        EXPECT_DOUBLE_EQ(series->averages[0][0], 40);
        EXPECT_DOUBLE_EQ(series->averages[0][1], 0.5);
        EXPECT_TRUE(std::isnan(series->averages[0][2]));
        EXPECT_DOUBLE_EQ(series->averages[1][0], 41);
        EXPECT_TRUE(std::isnan(series->averages[1][1]));
        EXPECT_DOUBLE_EQ(series->averages[1][2], 3);
    }
    EXPECT_EQ(sqliteShell(path, "SELECT name, first_seen - " + std::to_string(t0) + ", last_seen - " +
                                    std::to_string(t0) + " FROM sensors ORDER BY id"),
              "memory_percent|3|120\ncpu_load_ratio|3|60\nswap_percent|63|120\n");
    EXPECT_EQ(fs::directory_iterator(dir.path().toStdString()) == fs::directory_iterator(), false);
    for (const auto& e : fs::directory_iterator(dir.path().toStdString())) {
        EXPECT_EQ(e.path().filename().string().find("broken"), std::string::npos);
    }
}

// Killed at any moment of its writes, the file is whole at the next open: a child writes minute
// after minute as fast as it can and is killed at a random moment, fifty times.
TEST(HistoryDatabase, AKillAtAnyMomentLeavesTheFileWhole) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/history.db";
    std::vector<db::Sensor> sensors;
    sensors.reserve(60);
    for (int k = 0; k < 60; ++k) sensors.push_back({"sensor_" + std::to_string(k), "percent"});
    std::mt19937 random(11);
    std::int64_t t = static_cast<std::int64_t>(kMinuteStart);
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto d = db::Database::openForWriting(path, nullptr);
            if (!d) ::_exit(3);
            for (std::int64_t m = t;; m += 60) {
                std::vector<db::CycleSample> cycles;
                for (int i = 1; i <= 20; ++i) cycles.push_back({m + 3 * i, std::vector<double>(60, double(i))});
                d->writeCycles(sensors, cycles);
            }
        }
        ::usleep(2000 + random() % 60000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << WEXITSTATUS(status);
        db::OpenResult r;
        auto d = db::Database::openForWriting(path, &r);
        ASSERT_TRUE(d) << r.reason;
        ASSERT_EQ(d->integrityCheck(), "ok");
        t = d->newestTime() + 60 - d->newestTime() % 60;
    }
}
