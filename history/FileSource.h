#pragma once
// The history as a copy of the program that does not write it reads it (`corvella --history`, a
// snapshot's picture): everything from the database, each range at its own tier (the hour at 3 s,
// the day at 1 minute, the month at 1 hour). Never writes, locks or moves the file. Any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/Database.h"
#include "history/History.h"

namespace corvella::history {

// The tier a range is kept at, and its grid ending at the step that holds `now`: `start`, `step`
// and the number of rows of a Table of that range.
db::Tier tierOf(Range range);
struct Grid {
    std::int64_t start = 0;
    std::int64_t step = 0;
    std::size_t rows = 0;
};
Grid gridOf(Range range, std::int64_t now);
// A range's rows read from `database` onto its grid: each column where a sensor of its key has a
// row, unknown elsewhere (a sensor the columns do not know is left out).
std::optional<Table> readTable(db::Database& database, Range range, std::int64_t now, std::string* error);

struct FileRead {
    std::optional<Table> table;  // absent when the file is missing or cannot be read
    std::string problem;         // then why, for the user
};
// `now` in Unix seconds.
FileRead readHistoryFile(const std::string& path, Range range, std::int64_t now);

class FileSource final : public Source {
public:
    FileSource(std::string path, std::function<std::int64_t()> now);
    // An empty table when the file is missing or cannot be read.
    Table table(Range range) const override;

private:
    std::string path_;
    std::function<std::int64_t()> now_;
};

}  // namespace corvella::history
