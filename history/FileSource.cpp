/*
 * Reads one range of the history from the database and lays it on a grid of fixed length, so a gap
 * shows as a row of unknowns and not as a missing row. gridOf fixes the stretch, readTable fills
 * it, and readHistoryFile opens the file and words a failure for the user. FileSource::table drops
 * that wording and answers with an empty table. Each call opens the database anew and closes it on
 * return, so no rows are carried from one read to the next.
 */
#include "history/FileSource.h"

namespace corvella::history {

db::Tier tierOf(Range range) {
    switch (range) {
        case Range::Hour: return db::Tier::Cycle;
        case Range::Day: return db::Tier::Minute;
        case Range::Month: return db::Tier::Hour;
    }
    return db::Tier::Minute;
}

Grid gridOf(Range range, std::int64_t now) {
    Grid g;
    g.step = db::tierStep(tierOf(range));
    g.rows = static_cast<std::size_t>(rangeSeconds(range) / g.step);
    // Rounded up to a whole step, a `now` already on one staying put: for the day, 100000 gives
    // the end 100020 and the start 13620.
    const std::int64_t end = now > 0 ? (now + g.step - 1) / g.step * g.step : 0;
    g.start = end - static_cast<std::int64_t>(g.rows) * g.step;
    return g;
}

std::optional<Table> readTable(db::Database& database, Range range, std::int64_t now, std::string* error) {
    const Grid g = gridOf(range, now);
    std::vector<std::string_view> keys;
    for (const ColumnInfo& c : columns()) keys.push_back(c.key);
    // read() leaves out `from` and takes in `to`, which fits rows stamped at their end: a row at
    // g.start belongs to the interval before the grid.
    auto series =
        database.read(tierOf(range), g.start, g.start + static_cast<std::int64_t>(g.rows) * g.step, error, &keys);
    if (!series) return std::nullopt;
    Table table;
    table.range = range;
    table.start = g.start;
    table.step = g.step;
    table.rows.assign(g.rows, unknownRow());
    table.maxima.assign(g.rows, unknownRow());
    // Each series sensor's column, by its key.
    std::vector<std::optional<std::size_t>> columnOfSensor(series->sensors.size());
    for (std::size_t k = 0; k < series->sensors.size(); ++k) {
        for (const ColumnInfo& c : columns()) {
            if (c.key == series->sensors[k]) columnOfSensor[k] = static_cast<std::size_t>(c.column);
        }
    }
    for (std::size_t i = 0; i < series->times.size(); ++i) {
        const std::int64_t offset = series->times[i] - g.start;
        // Rows off the grid (another step's, from a clock that moved) are left out.
        if (offset <= 0 || offset % g.step != 0) continue;
        // The first row ends one step after the start: with start 13620 and step 60, time 13680 is
        // row 0 and 100020 is row 1439.
        const auto r = static_cast<std::size_t>(offset / g.step - 1);
        if (r >= g.rows) continue;
        for (std::size_t k = 0; k < columnOfSensor.size(); ++k) {
            if (!columnOfSensor[k]) continue;
            table.rows[r][*columnOfSensor[k]] = series->averages[i][k];
            table.maxima[r][*columnOfSensor[k]] = series->maxima[i][k];
        }
    }
    return table;
}

FileRead readHistoryFile(const std::string& path, Range range, std::int64_t now) {
    FileRead read;
    db::OpenResult opened;
    const std::unique_ptr<db::Database> database = db::Database::openForReading(path, &opened);
    if (!database) {
        read.problem = opened.kind == db::OpenResult::Kind::Missing
                           ? "no history has been kept in " + path + " yet"
                           : "the history file " + path + " cannot be read (" + opened.reason + ")";
        return read;
    }
    std::string error;
    read.table = readTable(*database, range, now, &error);
    if (!read.table) read.problem = "the history file " + path + " cannot be read (" + error + ")";
    return read;
}

FileSource::FileSource(std::string path, std::function<std::int64_t()> now)
    : path_(std::move(path)), now_(std::move(now)) {}

Table FileSource::table(Range range) const {
    FileRead read = readHistoryFile(path_, range, now_());
    return read.table ? std::move(*read.table) : Table{range, 0, 0, {}, {}};
}

}  // namespace corvella::history
