#pragma once
// A history table as the terminal prints it (`corvella --history`): CSV, JSON, or an aligned text
// table. Pure functions; the time column is the end of each row's interval, ISO 8601 in UTC.
#include <cstdint>
#include <string>
#include <string_view>

#include "history/History.h"

namespace corvella::history {

// "2026-12-17T14:53:00Z".
std::string isoTime(std::int64_t unixSeconds);
// A value with at most three decimals, trailing zeros dropped, never localized ("42.5", "0.123").
std::string formatValue(double value);

// Each format has a column per reading with a known value in the table (rows or maxima), in column
// order: a reading that has no data in the range is left out.
// `time,thermal_state,…` then one line per row; an unknown value is an empty field.
std::string historyCsv(const Table& table);
// {"range","step","source","columns","rows":[{"time":…,"thermal_state":…}],"maxima":[…]}; an
// unknown value is null; "maxima" only where the table keeps them. `source` says where the rows
// were read ("memory", "file").
std::string historyJson(const Table& table, std::string_view source);
// A first line `# <note>`, then the header and the rows in right-aligned columns; an unknown value
// is "–".
std::string historyText(const Table& table, std::string_view note);

enum class OutputFormat { Text, Csv, Json };

// `corvella --history RANGE [--json | --csv]`, from the file at `path`, `now` in Unix seconds:
// what goes to stdout and stderr, and the exit status (1 when there is no readable file).
struct CommandOutput {
    int status = 0;
    std::string out;
    std::string err;
};
CommandOutput historyCommand(const std::string& path, Range range, OutputFormat format, std::int64_t now);

}  // namespace corvella::history
