#pragma once
// The history file earlier versions kept: a round-robin database in rrdtool's file format
// (version 0003), read here by code of our own to import it once into the history database. Only
// read, never written or locked. Callable from any thread.
//
// The layout: a 3-second step (the cycle's), one GAUGE data source per column, named by its key,
// with a 10-second heartbeat (a cycle may run late once; a longer gap, the program stopped or the
// machine asleep, is unknown) and no bounds; archives of AVERAGE and MAX at 20 steps × 1440 rows
// (24 hours at 1 minute) and 1200 steps × 720 rows (30 days at 1 hour). An interval counts as known
// when at least a tenth of its steps were measured (xff 0.9): an hour of which the program ran six
// minutes shows their average, not nothing. About 313 KB.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/History.h"

namespace corvella::history::rrd {

inline constexpr std::int64_t kStep = kCycleSeconds;
inline constexpr int kHeartbeat = 10;

struct Inspection {
    enum class Kind {
        Usable,   // our layout, whole
        Missing,  // no file at the path
        Broken,   // there, but unreadable, cut short, not a round-robin database, or another layout
    };
    Kind kind = Kind::Missing;
    std::string reason;           // for Broken: why, for the user
    std::int64_t lastUpdate = 0;  // for Usable: the time of the last value written
};
// The size of a file of this layout, header and archives.
std::size_t fileSize();

// Looks at the file's header (never its data) and checks it against the layout above, the file's
// size included. A fetch checks the same before it reads a row.
Inspection inspect(const std::string& path);

// The file's rows of `range` (at 1 minute for the hour and the day, 1 hour for the month), the
// last the step that holds `now`, with the averages and the maxima, each from the archive at that
// step. Absent with `error` set when the file cannot be read or is not ours.
std::optional<Table> fetch(const std::string& path, Range range, std::int64_t now, std::string* error);

}  // namespace corvella::history::rrd
