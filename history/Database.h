#pragma once
// The history database: one SQLite file (`history.db`) that keeps every sensor's samples at three
// resolutions, and that anyone can read with `sqlite3` while the program writes it (WAL).
//
//   sensors(id, name, unit, first_seen, last_seen)       one row per sensor ever recorded
//   samples_3s(time, sensor, value)                      each cycle, the last 6 hours
//   samples_1m(time, sensor, avg, min, max, count)       each minute, the last 7 days
//   samples_1h(time, sensor, avg, min, max, count)       each hour, the last 400 days
//   busiest_apps(time, rank, name, share)                each minute's busiest applications
//
// Times are Unix seconds at the end of the interval a row covers (a 3-second sample at the end of
// its step, a minute's row at the minute's end). An unknown value has no row, never a zero. A new
// sensor is new rows; one that vanishes keeps its past. min is NULL where the source kept none.
//
// Not thread-safe: one Database per thread, or calls serialised by the caller. Every statement is
// prepared once with bound parameters; no SQL is ever built from data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace corvella::history::db {

enum class Tier { Cycle, Minute, Hour };
inline constexpr std::int64_t tierStep(Tier tier) { return tier == Tier::Cycle ? 3 : tier == Tier::Minute ? 60 : 3600; }
// How long each tier is kept, in seconds behind the newest row written.
inline constexpr std::int64_t tierKeep(Tier tier) {
    return tier == Tier::Cycle ? 6 * 3600 : tier == Tier::Minute ? 7 * 86400 : 400 * 86400;
}

struct Sensor {
    std::string name;  // the column's id ("memory_percent", later "memory/used")
    std::string unit;
};

// One cycle: its time (the end of its 3-second step) and one value per sensor of the batch, NaN
// where the sensor was not read.
struct CycleSample {
    std::int64_t time = 0;
    std::vector<double> values;
};

// A stretch of one tier: for each row time (ascending, end of interval), each sensor's value.
struct Series {
    Tier tier = Tier::Minute;
    std::vector<std::string> sensors;  // those with data in the stretch, by name
    std::vector<std::int64_t> times;
    std::vector<std::vector<double>> averages;  // [time][sensor], NaN unknown
    std::vector<std::vector<double>> maxima;    // the same, the interval's maximum
};

struct OpenResult {
    enum class Kind {
        Ok,
        Missing,  // read-only open: no file yet
        Refused,  // not a regular file (a symbolic link, a FIFO, a folder): never opened
        Broken,   // unreadable, damaged or another program's database
        Failed,   // cannot be made (no room, no rights on the folder)
    };
    Kind kind = Kind::Ok;
    std::string reason;
};

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file for writing, making it (0600) and its schema where it does not exist. Checks
    // with lstat(2) that the path, when there, is a regular file, and opens it without following
    // a link; a file that is not ours or fails SQLite's quick check is Broken.
    static std::unique_ptr<Database> openForWriting(const std::string& path, OpenResult* result);
    // Opens an existing file read-only, waiting up to two seconds for a writer's lock.
    static std::unique_ptr<Database> openForReading(const std::string& path, OpenResult* result);

    // One transaction: the cycles' rows, the minutes they fall in recomputed from all 3-second rows
    // kept of them (a copy that quit earlier in the minute counts too), the hours from their
    // minutes, the sensors' last_seen, and what has grown older than each tier keeps. The error
    // text on failure, nothing written then.
    std::optional<std::string> writeCycles(const std::vector<Sensor>& sensors, const std::vector<CycleSample>& cycles);

    // Rows of the minute and hour tiers as another source kept them (the import): averages and
    // maxima at the tier's step, NaN unknown, `count` the 3-second samples each row stands for.
    std::optional<std::string> writeAggregates(Tier tier, const std::vector<Sensor>& sensors,
                                               const std::vector<CycleSample>& averages,
                                               const std::vector<CycleSample>& maxima, std::int64_t count);

    // Removes every row stamped after `now` whose interval began after it (what a wall clock set
    // too far ahead made) and recomputes the minute and the hour that hold `now`. How many rows
    // were removed.
    std::int64_t discardAfter(std::int64_t now);

    // The newest 3-second row's time; 0 when there is none.
    std::int64_t newestTime();

    // The rows of `tier` with from < time <= to; of the sensors named in `only` where it is given.
    std::optional<Series> read(Tier tier, std::int64_t from, std::int64_t to, std::string* error = nullptr,
                               const std::vector<std::string_view>* only = nullptr);

    // A value kept in the database's own small table of settings (the import's mark).
    std::optional<std::string> mark(std::string_view key);
    std::optional<std::string> setMark(std::string_view key, std::string_view value);

    // PRAGMA integrity_check's answer ("ok" when whole).
    std::string integrityCheck();

    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db);
    std::optional<std::string> prepareSchema();
    std::optional<std::int64_t> sensorId(const Sensor& sensor, std::int64_t seen);

    sqlite3* db_ = nullptr;
    struct Statements;
    std::unique_ptr<Statements> st_;
};

// The file at `path` (a history database, or an earlier version's file) and its WAL where there is
// one, renamed to `<path>.broken-<UTC time>` (with -2, -3 … when taken); its shared-memory index
// removed. The new path, or absent with `error`.
std::optional<std::string> moveAside(const std::string& path, std::int64_t now, std::string* error);

// The unit of a column key today ("memory_percent" → "percent").
std::string unitOfKey(std::string_view key);

}  // namespace corvella::history::db
