/*
 * Keeps sensor samples in one SQLite file at three resolutions (3 seconds, a minute, an hour) and
 * reads a span of one of them back as a table of columns. A connection comes from openForWriting
 * or openForReading, which check the file in steps and give back no object if a step fails, with
 * the reason in an OpenResult. Both fill the shared set of prepared statements, the reader only
 * the few it needs, and the methods rest on that set. Batch writes and the discarding of later
 * rows each run in one transaction, so an early return undoes the whole call. A row's time is the
 * end of its interval, so each range here leaves out its start and takes in its end.
 */
#include "history/Database.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvella::history::db {

namespace {

// "CVHL" in PRAGMA application_id: a database of this program, and no other's.
constexpr std::int64_t kApplicationId = 0x4356484C;
constexpr std::int64_t kSchemaVersion = 1;
// Marks a gap in what read() returns. NaN compares unequal even to itself, so a gap has to be
// found with std::isnan or std::isfinite, not with ==.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// The schema. Each sample table is keyed by (time, sensor) without a rowid: a range of time is one
// walk of the key, and a row costs its bytes only.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sensors(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    unit TEXT NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS samples_3s(
    time INTEGER NOT NULL,
    sensor INTEGER NOT NULL REFERENCES sensors(id),
    value REAL NOT NULL,
    PRIMARY KEY(time, sensor)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS samples_1m(
    time INTEGER NOT NULL,
    sensor INTEGER NOT NULL REFERENCES sensors(id),
    avg REAL NOT NULL, min REAL, max REAL NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY(time, sensor)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS samples_1h(
    time INTEGER NOT NULL,
    sensor INTEGER NOT NULL REFERENCES sensors(id),
    avg REAL NOT NULL, min REAL, max REAL NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY(time, sensor)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS busiest_apps(
    time INTEGER NOT NULL,
    rank INTEGER NOT NULL,
    name TEXT NOT NULL,
    share REAL,
    PRIMARY KEY(time, rank)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS marks(
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL) WITHOUT ROWID;
)sql";

// A minute's row from every 3-second row kept of it; an hour's from its minutes, each weighted by
// the samples it stands for. ?1 is the interval's end.
constexpr const char* kMinuteFromCycles =
    "INSERT INTO samples_1m(time, sensor, avg, min, max, count) "
    "SELECT ?1, sensor, avg(value), min(value), max(value), count(*) FROM samples_3s "
    "WHERE time > ?1 - 60 AND time <= ?1 GROUP BY sensor "
    "ON CONFLICT(time, sensor) DO UPDATE SET avg = excluded.avg, min = excluded.min, max = excluded.max, "
    "count = excluded.count";
// The weights matter when minutes are unevenly filled: a minute of average 10 from 20 samples and
// one of average 40 from 10 give (200 + 400) / 30 = 20, where a plain mean would give 25. count >
// 0 keeps the divisor from being zero. min() passes over NULL, which is what writeAggregates
// stores as the minimum.
constexpr const char* kHourFromMinutes =
    "INSERT INTO samples_1h(time, sensor, avg, min, max, count) "
    "SELECT ?1, sensor, sum(avg * count) / sum(count), min(min), max(max), sum(count) FROM samples_1m "
    "WHERE time > ?1 - 3600 AND time <= ?1 AND count > 0 GROUP BY sensor "
    "ON CONFLICT(time, sensor) DO UPDATE SET avg = excluded.avg, min = excluded.min, max = excluded.max, "
    "count = excluded.count";

// A tier's rows in key order (no sort), by sensor id; the names come from the sensors table.
constexpr const char* kRead3s =
    "SELECT time, sensor, value, value FROM samples_3s WHERE time > ?1 AND time <= ?2 ORDER BY time, sensor";
constexpr const char* kRead1m =
    "SELECT time, sensor, avg, max FROM samples_1m WHERE time > ?1 AND time <= ?2 ORDER BY time, sensor";
constexpr const char* kRead1h =
    "SELECT time, sensor, avg, max FROM samples_1h WHERE time > ?1 AND time <= ?2 ORDER BY time, sensor";
constexpr const char* kSensorNames = "SELECT id, name FROM sensors ORDER BY id";

// Owns one prepared statement. Finalizing null does nothing, so a member that was not prepared
// costs nothing at the end. A copy would finalize the same handle twice, so the struct is filled
// in place through the address of stmt.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// SQLite leaves the handle null when it cannot allocate the connection, and then there is no
// connection to ask for a message.
std::string errorOf(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// Runs statements that take no parameters (the schema, pragmas, transactions).
std::optional<std::string> exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
    // The message is SQLite's own allocation: it is copied before it is freed, and it may be null
    // even on failure.
    std::string text = message ? message : errorOf(db);
    sqlite3_free(message);
    return text;
}

// The first column of a statement's first row, as an integer or text.
std::optional<std::int64_t> oneInteger(sqlite3* db, const char* sql, std::string* error) {
    // The error text is read while the statement still exists; the destructor finalizes it only
    // after the return value has been made.
    Statement s;
    if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) {
        if (error) *error = errorOf(db);
        return std::nullopt;
    }
    const int rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_ROW) return sqlite3_column_int64(s.stmt, 0);
    // No row at all counts as 0, so a nullopt from here means a real failure.
    if (rc == SQLITE_DONE) return 0;
    if (error) *error = errorOf(db);
    return std::nullopt;
}
std::optional<std::string> oneText(sqlite3* db, const char* sql, std::string* error) {
    Statement s;
    if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) {
        if (error) *error = errorOf(db);
        return std::nullopt;
    }
    // Unlike oneInteger, a statement without a row is a failure here, since the callers need an
    // answer to compare.
    if (sqlite3_step(s.stmt) != SQLITE_ROW) {
        if (error) *error = errorOf(db);
        return std::nullopt;
    }
    const unsigned char* text = sqlite3_column_text(s.stmt, 0);
    // The text belongs to the statement and goes when it is finalized, so it is copied out first.
    // A NULL column becomes an empty string.
    return std::string(text ? reinterpret_cast<const char*>(text) : "");
}

// The path and SQLite's files beside it must be regular files where they exist: a symbolic link
// would be written through, a FIFO would block the open.
std::optional<std::string> notRegular(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        const std::string p = path + suffix;
        // lstat looks at the link itself, where stat would report the file it points to. A path
        // that cannot be looked up is passed over, so a missing file is no objection here, and the
        // callers deal with it when they open it.
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) return p + ": it is a symbolic link, not a regular file";
        if (!S_ISREG(st.st_mode)) return p + ": it is " + platform::fileKindName(st.st_mode) + ", not a regular file";
    }
    return std::nullopt;
}

// Only a file SQLite finds not to be a database, or damaged, is broken; anything else (no room, an
// input/output error, no rights) is the disk's or the folder's, and the file is left as it is.
OpenResult::Kind kindOf(sqlite3* db) {
    // The low byte is the primary result code, so an extended code such as a particular kind of
    // corruption still compares equal to SQLITE_CORRUPT.
    const int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_NOMEM;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? OpenResult::Kind::Broken : OpenResult::Kind::Failed;
}

void closeQuietly(sqlite3* db) {
    if (db) sqlite3_close_v2(db);
}

}  // namespace

// After openForReading only read3s, read1m, read1h, sensorNames and getMark are prepared and the
// other handles stay null, so a non-null st_ alone does not mean that a statement for writing
// exists.
struct Database::Statements {
    Statement insertCycle, upsertSensor, minuteFromCycles, hourFromMinutes, insertMinute, insertHour;
    Statement prune3s, prune1m, prune1h;
    Statement read3s, read1m, read1h, sensorNames;
    Statement discard3s, discard1m, discard1h, deleteMinute, deleteHour, newest3s, newest1m;
    Statement dropMinuteIfCycles, dropHourIfMinutes;
    Statement getMark, putMark;
};

// Takes over the handle, null or half opened included; the destructor closes it.
Database::Database(sqlite3* db) : db_(db) {}

// Members are destroyed only after this body has run, so without the explicit reset the statements
// would be finalized after the close.
Database::~Database() {
    st_.reset();  // statements go before the connection
    closeQuietly(db_);
}

// The order of the steps counts: the kind of file is checked first, then its permissions are set
// before SQLite touches it, then it must prove to be this program's, and only after that is
// anything in it changed. The result pointer may be null, in which case the reason is dropped.
std::unique_ptr<Database> Database::openForWriting(const std::string& path, OpenResult* result) {
    OpenResult local;
    OpenResult& r = result ? *result : local;
    r = {};
    if (auto why = notRegular(path)) {
        r = {OpenResult::Kind::Refused, *why};
        return nullptr;
    }
    // Made here, 0600, so that SQLite's WAL and index (which take the file's mode) are private too.
    bool fresh = false;
    // O_NOFOLLOW and O_NONBLOCK repeat the check of notRegular at the moment of opening, in case
    // the path has been replaced since: a link makes the open fail, and a FIFO does not hold it
    // up.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes this fail if the file has appeared since the first try, so fresh is true
        // only for a file made by this very call.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        fresh = fd >= 0;
        if (fd < 0) {
            r = {OpenResult::Kind::Failed, std::strerror(errno)};
            return nullptr;
        }
    }
    if (fd < 0) {
        r = {OpenResult::Kind::Broken, std::strerror(errno)};
        return nullptr;
    }
    struct stat st {};
    // A file that was already there may carry wider permissions than the 0600 of a new one. Any
    // bit for group or others leads to the change: 0644 & 077 is 044, so it is set to 0600.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    ::close(fd);

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Wrapped before rc is looked at: SQLite usually hands out a handle even when opening fails,
    // and it has to be closed on every early return below.
    std::unique_ptr<Database> db(new Database(raw));
    if (rc != SQLITE_OK) {
        r = {kindOf(raw), errorOf(raw)};
        return nullptr;
    }
    // Waits up to five seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_extended_result_codes(raw, 0);
    std::string error;
    const auto appId = oneInteger(raw, "PRAGMA application_id", &error);
    if (!appId) {
        r = {kindOf(raw), error};
        return nullptr;
    }
    const auto tables = oneInteger(raw, "SELECT count(*) FROM sqlite_schema", &error);
    if (!tables) {
        r = {kindOf(raw), error};
        return nullptr;
    }
    // An id of 0 with no tables is what a new, empty file shows, and it is taken over. An id of 0
    // with tables, or another program's id, is turned away before anything is written into it.
    if (*appId != kApplicationId && !(*appId == 0 && *tables == 0)) {
        r = {OpenResult::Kind::Broken, "not a history database of this program"};
        return nullptr;
    }
    const auto mode = oneText(raw, "PRAGMA journal_mode = WAL", &error);
    if (!mode || *mode != "wal") {
        r = {mode || fresh ? OpenResult::Kind::Failed : kindOf(raw), mode ? "cannot keep a write-ahead log" : error};
        return nullptr;
    }
    // A file without tables has nothing to check. quick_check leaves out the comparison of indexes
    // with their tables, which makes it cheaper than the integrity_check that integrityCheck()
    // runs.
    if (*tables > 0) {
        const auto check = oneText(raw, "PRAGMA quick_check", &error);
        if (!check || *check != "ok") {
            r = {check ? OpenResult::Kind::Broken : kindOf(raw), check ? "damaged: " + *check : error};
            return nullptr;
        }
    }
    // A crash loses at most the last transaction, never the file (WAL with NORMAL).
    if (auto e = exec(raw, "PRAGMA synchronous = NORMAL")) {
        r = {kindOf(raw), *e};
        return nullptr;
    }
    if (auto e = db->prepareSchema()) {
        r = {kindOf(raw), *e};
        return nullptr;
    }
    return db;
}

std::unique_ptr<Database> Database::openForReading(const std::string& path, OpenResult* result) {
    OpenResult local;
    OpenResult& r = result ? *result : local;
    r = {};
    struct stat st {};
    // Looked up separately because notRegular passes over a missing file, and here a missing file
    // has a kind of its own, apart from a broken one.
    if (::lstat(path.c_str(), &st) != 0) {
        r = {errno == ENOENT ? OpenResult::Kind::Missing : OpenResult::Kind::Broken, std::strerror(errno)};
        return nullptr;
    }
    if (auto why = notRegular(path)) {
        r = {OpenResult::Kind::Refused, *why};
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r = {OpenResult::Kind::Broken, std::strerror(errno)};
        return nullptr;
    }
    ::close(fd);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    std::unique_ptr<Database> db(new Database(raw));
    if (rc != SQLITE_OK) {
        r = {OpenResult::Kind::Broken, errorOf(raw)};
        return nullptr;
    }
    // A reader gives up after two seconds, sooner than the five of the writer.
    sqlite3_busy_timeout(raw, 2000);
    std::string error;
    const auto appId = oneInteger(raw, "PRAGMA application_id", &error);
    // A reader has no use for an empty file, so unlike openForWriting it does not accept an id of
    // 0.
    if (!appId || *appId != kApplicationId) {
        r = {OpenResult::Kind::Broken, appId ? "not a history database of this program" : error};
        return nullptr;
    }
    db->st_ = std::make_unique<Statements>();
    const auto prepare = [raw](Statement& s, const char* sql) {
        return sqlite3_prepare_v2(raw, sql, -1, &s.stmt, nullptr) == SQLITE_OK;
    };
    Statements& q = *db->st_;
    // The chain stops at the first statement that fails, so the message read below is about that
    // one. Preparing also proves that the tables and columns they name exist.
    if (!prepare(q.read3s, kRead3s) || !prepare(q.read1m, kRead1m) || !prepare(q.read1h, kRead1h) ||
        !prepare(q.sensorNames, kSensorNames) || !prepare(q.getMark, "SELECT value FROM marks WHERE key = ?1")) {
        r = {OpenResult::Kind::Broken, errorOf(raw)};
        return nullptr;
    }
    return db;
}

// Makes the tables and stamps the file with its ids in one transaction. Were they apart, a crash
// in between could leave tables under an id of 0, which openForWriting turns away the next time.
// On a file that has its tables already, the schema changes nothing.
std::optional<std::string> Database::prepareSchema() {
    if (auto e = exec(db_, "BEGIN IMMEDIATE")) return e;
    if (auto e = exec(db_, kSchema)) {
        exec(db_, "ROLLBACK");
        return e;
    }
    // Constants, not data: the pragmas take no bound parameters.
    const std::string ids = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (auto e = exec(db_, ids.c_str())) {
        exec(db_, "ROLLBACK");
        return e;
    }
    if (auto e = exec(db_, "COMMIT")) {
        exec(db_, "ROLLBACK");
        return e;
    }
    // Only after the commit, since SQLite checks table and column names when it prepares a
    // statement.
    st_ = std::make_unique<Statements>();
    Statements& q = *st_;
    const std::pair<Statement*, const char*> all[] = {
        {&q.insertCycle, "INSERT OR REPLACE INTO samples_3s(time, sensor, value) VALUES(?1, ?2, ?3)"},
        {&q.upsertSensor, "INSERT INTO sensors(name, unit, first_seen, last_seen) VALUES(?1, ?2, ?3, ?4) "
                          "ON CONFLICT(name) DO UPDATE SET unit = excluded.unit, "
                          "first_seen = min(first_seen, excluded.first_seen), "
                          "last_seen = max(last_seen, excluded.last_seen) RETURNING id"},
        {&q.minuteFromCycles, kMinuteFromCycles},
        {&q.hourFromMinutes, kHourFromMinutes},
        {&q.insertMinute, "INSERT OR REPLACE INTO samples_1m(time, sensor, avg, min, max, count) "
                          "VALUES(?1, ?2, ?3, NULL, ?4, ?5)"},
        {&q.insertHour, "INSERT OR REPLACE INTO samples_1h(time, sensor, avg, min, max, count) "
                        "VALUES(?1, ?2, ?3, NULL, ?4, ?5)"},
        {&q.prune3s, "DELETE FROM samples_3s WHERE time <= ?1"},
        {&q.prune1m, "DELETE FROM samples_1m WHERE time <= ?1"},
        {&q.prune1h, "DELETE FROM samples_1h WHERE time <= ?1"},
        {&q.read3s, kRead3s},
        {&q.read1m, kRead1m},
        {&q.read1h, kRead1h},
        {&q.sensorNames, kSensorNames},
        {&q.discard3s, "DELETE FROM samples_3s WHERE time > ?1"},
        {&q.discard1m, "DELETE FROM samples_1m WHERE time - 60 >= ?1"},
        {&q.discard1h, "DELETE FROM samples_1h WHERE time - 3600 >= ?1"},
        {&q.deleteMinute, "DELETE FROM samples_1m WHERE time = ?1"},
        {&q.deleteHour, "DELETE FROM samples_1h WHERE time = ?1"},
        {&q.dropMinuteIfCycles, "DELETE FROM samples_1m WHERE time = ?1 AND EXISTS "
                                "(SELECT 1 FROM samples_3s WHERE time > ?1 - 60 AND time <= ?1)"},
        {&q.dropHourIfMinutes, "DELETE FROM samples_1h WHERE time = ?1 AND EXISTS "
                               "(SELECT 1 FROM samples_1m WHERE time > ?1 - 3600 AND time <= ?1)"},
        {&q.newest3s, "SELECT max(time) FROM samples_3s"},
        {&q.newest1m, "SELECT max(time) FROM samples_1m"},
        {&q.getMark, "SELECT value FROM marks WHERE key = ?1"},
        {&q.putMark, "INSERT OR REPLACE INTO marks(key, value) VALUES(?1, ?2)"},
    };
    for (const auto& [s, sql] : all) {
        // The statements prepared so far stay in st_ and are finalized when openForWriting drops
        // the object.
        if (sqlite3_prepare_v2(db_, sql, -1, &s->stmt, nullptr) != SQLITE_OK) return errorOf(db_);
    }
    return std::nullopt;
}

namespace {

// Runs a prepared statement to its end with the integers bound in order; false on failure.
bool run(sqlite3_stmt* stmt, std::initializer_list<std::int64_t> values) {
    // Values bound earlier survive a reset, so both calls are needed to start from a clean
    // statement.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    int i = 1;
    for (std::int64_t v : values) sqlite3_bind_int64(stmt, i++, v);
    int rc;
    // Rows are thrown away; stepping on to the end is what carries out the statement. The outcome
    // is kept in rc before the last reset.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

// The end of the interval that holds t, for intervals that include their end: for a step of 60, 60
// stays 60 and 61 becomes (61 + 59) / 60 * 60 = 120. Below zero the division already rounds
// towards zero, which is upwards: -61 gives -60.
std::int64_t ceilTo(std::int64_t t, std::int64_t step) {
    return t >= 0 ? (t + step - 1) / step * step : -((-t) / step * step);
}

// Holds a transaction open and rolls it back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not at
    // the first insert, when work has already been done. The caller has to test began() before it
    // writes.
    explicit Transaction(sqlite3* db) : db_(db) { began_ = !exec(db_, "BEGIN IMMEDIATE").has_value(); }
    ~Transaction() {
        if (began_ && !done_) exec(db_, "ROLLBACK");
    }
    bool began() const { return began_; }
    std::optional<std::string> commit() {
        // Set before the attempt, because a failed COMMIT is rolled back right here and the
        // destructor must not do it again.
        done_ = true;
        if (auto e = exec(db_, "COMMIT")) {
            exec(db_, "ROLLBACK");
            return e;
        }
        return std::nullopt;
    }

private:
    // Borrowed: the connection has to outlive this object.
    sqlite3* db_;
    bool began_ = false;
    bool done_ = false;
};

}  // namespace

// Finds or adds the sensor by its name and gives its id either way, thanks to RETURNING. The
// upsert can only widen the span from first_seen to last_seen, so a call with an older time does
// no harm. It gives nullopt when no row comes back.
std::optional<std::int64_t> Database::sensorId(const Sensor& sensor, std::int64_t seen) {
    sqlite3_stmt* s = st_->upsertSensor.stmt;
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, sensor.name.data(), static_cast<int>(sensor.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, sensor.unit.data(), static_cast<int>(sensor.unit.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, seen);
    sqlite3_bind_int64(s, 4, seen);
    std::optional<std::int64_t> id;
    if (sqlite3_step(s) == SQLITE_ROW) id = sqlite3_column_int64(s, 0);
    // Steps on to the end so that the statement is finished before it is reset.
    while (sqlite3_step(s) == SQLITE_ROW) {}
    sqlite3_reset(s);
    return id;
}

// Stores the cycles, rebuilds the coarser rows they touch and prunes old rows, all in one
// transaction. c.values runs parallel to sensors: value k belongs to sensor k, and a shorter list
// means that the remaining sensors have no value in that cycle.
std::optional<std::string> Database::writeCycles(const std::vector<Sensor>& sensors,
                                                 const std::vector<CycleSample>& cycles) {
    if (!st_) return std::string("not open for writing");
    if (cycles.empty()) return std::nullopt;
    Transaction tx(db_);
    if (!tx.began()) return errorOf(db_);
    // Each sensor with a value in these cycles, its id, first and last seen among them.
    std::vector<std::optional<std::int64_t>> ids(sensors.size());
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        std::int64_t first = 0, last = 0;
        for (const CycleSample& c : cycles) {
            // SQLite turns a bound NaN into NULL, which the NOT NULL value column would reject,
            // and that would undo the whole batch. So values that are not finite are left out here
            // and again at the insert.
            if (k >= c.values.size() || !std::isfinite(c.values[k])) continue;
            // Zero stands for "no value yet", which relies on cycle times being above zero.
            if (first == 0) first = c.time;
            last = c.time;
        }
        if (first == 0) continue;  // nothing of it in these cycles: not a row, not a sensor
        ids[k] = sensorId(sensors[k], first);
        // The second call moves last_seen on to the latest of these cycles; with a single cycle
        // both times are equal and it is not needed.
        if (!ids[k] || (last != first && !sensorId(sensors[k], last))) return errorOf(db_);
    }
    // The rows in the table's key order (time, sensor), so that each page fills up as it grows.
    std::int64_t newest = 0;
    std::vector<std::int64_t> minutes;
    sqlite3_stmt* ins = st_->insertCycle.stmt;
    for (const CycleSample& c : cycles) {
        for (std::size_t k = 0; k < sensors.size(); ++k) {
            if (!ids[k] || k >= c.values.size() || !std::isfinite(c.values[k])) continue;
            sqlite3_reset(ins);
            sqlite3_bind_int64(ins, 1, c.time);
            sqlite3_bind_int64(ins, 2, *ids[k]);
            sqlite3_bind_double(ins, 3, c.values[k]);
            const int rc = sqlite3_step(ins);
            sqlite3_reset(ins);
            if (rc != SQLITE_DONE) return errorOf(db_);
        }
        newest = std::max(newest, c.time);
        const std::int64_t m = ceilTo(c.time, 60);
        // Compares with the last entry only, which is enough while the cycles come in order of
        // time: 57, 60 and 63 give 60, 60 and 120, so the list holds 60 and 120.
        if (minutes.empty() || minutes.back() != m) minutes.push_back(m);
    }
    std::int64_t lastHour = -1;
    for (std::int64_t m : minutes) {
        // The minute is worked out from every 3-second row kept of it, not just from this batch,
        // so a minute spread over several calls comes out whole. The delete goes first because the
        // insert touches only sensors that have such rows and would leave the row of any other as
        // it was.
        if (!run(st_->deleteMinute.stmt, {m}) || !run(st_->minuteFromCycles.stmt, {m})) return errorOf(db_);
        const std::int64_t h = ceilTo(m, 3600);
        if (h == lastHour) continue;
        lastHour = h;
        if (!run(st_->deleteHour.stmt, {h}) || !run(st_->hourFromMinutes.stmt, {h})) return errorOf(db_);
    }
    // Age is counted back from the newest cycle of this batch and not from the clock, so writing
    // old cycles does not empty the tables. Pruning comes last, after the finer rows have been
    // used for the coarser ones.
    if (!run(st_->prune3s.stmt, {newest - tierKeep(Tier::Cycle)}) ||
        !run(st_->prune1m.stmt, {newest - tierKeep(Tier::Minute)}) ||
        !run(st_->prune1h.stmt, {newest - tierKeep(Tier::Hour)})) {
        return errorOf(db_);
    }
    return tx.commit();
}

// Stores minute or hour rows that were worked out elsewhere. Row i of averages and row i of maxima
// belong together by position, and the time is taken from the average. The same count is stored
// with every row and becomes its weight when hours are made from minutes.
std::optional<std::string> Database::writeAggregates(Tier tier, const std::vector<Sensor>& sensors,
                                                     const std::vector<CycleSample>& averages,
                                                     const std::vector<CycleSample>& maxima, std::int64_t count) {
    if (!st_) return std::string("not open for writing");
    if (tier == Tier::Cycle) return std::string("3-second rows are written as cycles");
    Transaction tx(db_);
    if (!tx.began()) return errorOf(db_);
    std::vector<std::optional<std::int64_t>> ids(sensors.size());
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        std::int64_t first = 0, last = 0;
        for (const CycleSample& a : averages) {
            // Only averages decide whether a sensor is stored: one that has nothing but a maximum
            // gets neither a row nor an entry among the sensors.
            if (k >= a.values.size() || !std::isfinite(a.values[k])) continue;
            if (first == 0) first = a.time;
            last = a.time;
        }
        if (first == 0) continue;
        ids[k] = sensorId(sensors[k], first);
        if (!ids[k] || (last != first && !sensorId(sensors[k], last))) return errorOf(db_);
    }
    sqlite3_stmt* ins = tier == Tier::Minute ? st_->insertMinute.stmt : st_->insertHour.stmt;
    for (std::size_t i = 0; i < averages.size(); ++i) {
        const CycleSample& a = averages[i];
        for (std::size_t k = 0; k < sensors.size(); ++k) {
            if (!ids[k] || k >= a.values.size() || !std::isfinite(a.values[k])) continue;
            // The average stands in where no maximum is given, and a given maximum below the
            // average is raised to it, so a stored maximum is never less than its average.
            double max = a.values[k];
            if (i < maxima.size() && k < maxima[i].values.size() && std::isfinite(maxima[i].values[k])) {
                max = std::max(max, maxima[i].values[k]);
            }
            sqlite3_reset(ins);
            sqlite3_bind_int64(ins, 1, a.time);
            sqlite3_bind_int64(ins, 2, *ids[k]);
            sqlite3_bind_double(ins, 3, a.values[k]);
            sqlite3_bind_double(ins, 4, max);
            sqlite3_bind_int64(ins, 5, count);
            const int rc = sqlite3_step(ins);
            sqlite3_reset(ins);
            if (rc != SQLITE_DONE) return errorOf(db_);
        }
    }
    return tx.commit();
}

// Removes what lies after now, for instance when the clock has been set back. Gives the number of
// rows removed by the three deletes, without those replaced in the rebuild; 0 can also mean that
// the call failed and was rolled back.
std::int64_t Database::discardAfter(std::int64_t now) {
    if (!st_) return 0;
    Transaction tx(db_);
    if (!tx.began()) return 0;
    std::int64_t removed = 0;
    // A coarse row goes only when its whole interval lies after now. With now = 130 the minute
    // ending at 240 begins at 180 and is deleted, while the one ending at 180 began at 120 and is
    // left for the rebuild below.
    for (sqlite3_stmt* s : {st_->discard3s.stmt, st_->discard1m.stmt, st_->discard1h.stmt}) {
        if (!run(s, {now})) return 0;
        // Read straight after the statement, as SQLite keeps only the count of the latest change.
        removed += sqlite3_changes(db_);
    }
    // The minute and the hour that hold `now` keep only what was measured up to it, where the
    // finer rows they are made of are still kept.
    const std::int64_t m = ceilTo(now, 60);
    const std::int64_t h = ceilTo(now, 3600);
    // The minute comes before the hour, which is made from it. Each old row is dropped only if
    // finer rows exist to replace it; otherwise it stays as it is, since nothing is left to work
    // it out from.
    if (!run(st_->dropMinuteIfCycles.stmt, {m}) || !run(st_->minuteFromCycles.stmt, {m}) ||
        !run(st_->dropHourIfMinutes.stmt, {h}) || !run(st_->hourFromMinutes.stmt, {h})) {
        return 0;
    }
    // commit() gives an error text on failure, so a value here means that nothing was removed.
    return tx.commit() ? 0 : removed;
}

std::int64_t Database::newestTime() {
    if (!st_ || !st_->newest3s.stmt) return 0;
    std::int64_t newest = 0;
    for (sqlite3_stmt* s : {st_->newest3s.stmt}) {
        sqlite3_reset(s);
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
            newest = std::max<std::int64_t>(newest, sqlite3_column_int64(s, 0));
        }
        sqlite3_reset(s);
    }
    return newest;
}

// Gives the rows with from < time <= to as a table: one entry in times per row, one column per
// sensor in the order in which they first appear, and NaN where a sensor has no value. A null only
// asks for all sensors; an empty list matches none.
std::optional<Series> Database::read(Tier tier, std::int64_t from, std::int64_t to, std::string* error,
                                     const std::vector<std::string_view>* only) {
    if (!st_) {
        if (error) *error = "not open";
        return std::nullopt;
    }
    // The sensors' names by id (ids are small: SQLite counts them up from 1).
    std::vector<std::string> names;
    std::vector<bool> wanted;
    {
        sqlite3_stmt* n = st_->sensorNames.stmt;
        sqlite3_reset(n);
        int rc;
        while ((rc = sqlite3_step(n)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(n, 0);
            if (id < 0 || id > 1'000'000) continue;  // not ours to make: never a huge allocation
            // Ids serve as positions in the list. Gaps between them keep an empty name and stay
            // unwanted, so a sample that refers to one is skipped further down.
            if (names.size() <= static_cast<std::size_t>(id)) names.resize(static_cast<std::size_t>(id) + 1);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(n, 1));
            names[static_cast<std::size_t>(id)] = text ? text : "";
            wanted.resize(names.size(), false);
            wanted[static_cast<std::size_t>(id)] =
                !only || std::find(only->begin(), only->end(), names[static_cast<std::size_t>(id)]) != only->end();
        }
        sqlite3_reset(n);
        if (rc != SQLITE_DONE) {
            if (error) *error = errorOf(db_);
            return std::nullopt;
        }
    }
    sqlite3_stmt* s = tier == Tier::Cycle    ? st_->read3s.stmt
                      : tier == Tier::Minute ? st_->read1m.stmt
                                             : st_->read1h.stmt;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, from);
    sqlite3_bind_int64(s, 2, to);
    Series out;
    out.tier = tier;
    std::vector<std::int64_t> index(names.size(), -1);  // sensor id -> its column in `out`
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::int64_t time = sqlite3_column_int64(s, 0);
        const std::int64_t id = sqlite3_column_int64(s, 1);
        // A row of no sensor, or of one not asked for.
        if (id < 0 || static_cast<std::size_t>(id) >= names.size() || !wanted[static_cast<std::size_t>(id)]) continue;
        std::int64_t& k = index[static_cast<std::size_t>(id)];
        if (k < 0) {
            k = static_cast<std::int64_t>(out.sensors.size());
            out.sensors.push_back(names[static_cast<std::size_t>(id)]);
            // A sensor that first appears late needs a place in the rows already made. If time 3
            // has sensor 2 only and time 6 has sensors 1 and 2, sensor 2 gets column 0 and sensor
            // 1 column 1, and the row of time 3 becomes [value, NaN].
            for (auto& row : out.averages) row.push_back(kUnknown);
            for (auto& row : out.maxima) row.push_back(kUnknown);
        }
        // The query is ordered by time, so a time other than the last one always begins a new row.
        // A time at which no wanted sensor has a value gets no row.
        if (out.times.empty() || out.times.back() != time) {
            out.times.push_back(time);
            out.averages.emplace_back(out.sensors.size(), kUnknown);
            out.maxima.emplace_back(out.sensors.size(), kUnknown);
        }
        const auto c = static_cast<std::size_t>(k);
        if (out.averages.back().size() <= c) {
            out.averages.back().resize(c + 1, kUnknown);
            out.maxima.back().resize(c + 1, kUnknown);
        }
        // The three queries share one column layout. The 3-second query selects its value twice,
        // so there the average and the maximum are equal.
        out.averages.back()[c] = sqlite3_column_double(s, 2);
        out.maxima.back()[c] = sqlite3_column_type(s, 3) == SQLITE_NULL ? kUnknown : sqlite3_column_double(s, 3);
    }
    sqlite3_reset(s);
    // The loop also ends on an error, and then the partial table is thrown away and not passed off
    // as complete.
    if (rc != SQLITE_DONE) {
        if (error) *error = errorOf(db_);
        return std::nullopt;
    }
    return out;
}

// Gives nullopt for a key that is not there, and also when the connection is not open or the read
// fails, so the caller cannot tell these apart. A mark stored as empty text comes back as an empty
// string.
std::optional<std::string> Database::mark(std::string_view key) {
    if (!st_) return std::nullopt;
    sqlite3_stmt* s = st_->getMark.stmt;
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    std::optional<std::string> value;
    if (sqlite3_step(s) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        value = text ? text : "";
    }
    sqlite3_reset(s);
    return value;
}

std::optional<std::string> Database::setMark(std::string_view key, std::string_view value) {
    // On a connection opened for reading st_ exists but putMark was not prepared, so both are
    // tested.
    if (!st_ || !st_->putMark.stmt) return std::string("not open for writing");
    sqlite3_stmt* s = st_->putMark.stmt;
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    // No transaction is opened here, so the mark is committed by itself, apart from any batch of
    // samples. An earlier value under the same key is replaced.
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return errorOf(db_);
    return std::nullopt;
}

// Gives "ok" for a sound file, otherwise the first problem found or the reason why the check could
// not run. The caller has to compare with "ok", as a failure looks like any other text.
std::string Database::integrityCheck() {
    std::string error;
    const auto text = oneText(db_, "PRAGMA integrity_check", &error);
    return text ? *text : error;
}

// Renames a database out of the way and gives its new path. It has to be closed first, because
// SQLite finds the log by the database's name and an open connection would go on using the moved
// files.
std::optional<std::string> moveAside(const std::string& path, std::int64_t now, std::string* error) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    std::array<char, 32> stamp{};
    if (::gmtime_r(&t, &tm) == nullptr || std::strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", &tm) == 0) {
        // A time that cannot be turned into a date must not stop the move, so the stamp falls back
        // to "0"; the rest of the array is zeroed and ends the string.
        stamp = {'0'};
    }
    const std::string base = path + ".broken-" + stamp.data();
    // The first try has no number: with now = 0 the suffix is ".broken-19700101T000000Z", and if
    // that name is taken the next is the same with "-2", up to "-99".
    for (int n = 1; n < 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        // Never over an earlier broken copy (renameat2(2), RENAME_NOREPLACE).
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            // The log goes with the file it belongs to: beside a new file it would be replayed into it.
            ::renameat2(AT_FDCWD, (path + "-wal").c_str(), AT_FDCWD, (target + "-wal").c_str(), RENAME_NOREPLACE);
            ::unlink((path + "-shm").c_str());
            return target;
        }
        // Only a taken name is worth another try; any other error would come back with the next
        // name as well.
        if (errno == EEXIST) continue;
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    if (error) *error = "too many broken copies beside it";
    return std::nullopt;
}

// Takes the unit from the end of a key: "cpu_percent" gives "percent". A rate is tested first,
// because the part after its last underscore would be just "second": "disk_read_bytes_per_second"
// gives "bytes/s". A key without an underscore, or with one at its very end, gives an empty unit.
std::string unitOfKey(std::string_view key) {
    constexpr std::string_view perSecond = "_bytes_per_second";
    if (key.size() > perSecond.size() && key.substr(key.size() - perSecond.size()) == perSecond) return "bytes/s";
    const std::size_t at = key.rfind('_');
    return at == std::string_view::npos ? std::string() : std::string(key.substr(at + 1));
}

}  // namespace corvella::history::db
