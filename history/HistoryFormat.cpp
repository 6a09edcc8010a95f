/*
 * Turns a table of history rows into CSV, JSON or aligned text, built whole as a string. The three
 * formatters each ask columnsWithData once and use that one list for the header and for every row,
 * which keeps values under their names. They share rowTime, isoTime and formatValue, so a time or
 * a number reads the same in each format. historyCommand sits on top: it reads the file, picks the
 * formatter and hands back the text and exit status without printing anything itself.
 */
#include "history/HistoryFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "history/FileSource.h"

namespace corvella::history {

namespace {

constexpr std::string_view kUnknownText = "–";  // one column wide on a terminal

// Row 0 ends one step after the start, hence i + 1: with start 13620 and step 60, row 0 is stamped
// 13680.
std::int64_t rowTime(const Table& table, std::size_t i) {
    return table.start + static_cast<std::int64_t>(i + 1) * table.step;
}

// The number of terminal columns `text` takes: its UTF-8 lead bytes (every character printed
// here is one column wide).
std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (unsigned char c : text) {
        // Continuation bytes have the form 10xxxxxx and are skipped. The dash for an unknown value
        // is three bytes but counts as 1; its byte length would throw the padding off by two.
        if ((c & 0xC0) != 0x80) ++width;
    }
    return width;
}

// The columns printed: those with a known value in the range, in column order (a reading this
// machine never had, or that came or went outside the range, is left out).
std::vector<std::size_t> columnsWithData(const Table& table) {
    std::vector<std::size_t> shown;
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        const auto known = [c](const Row& row) { return std::isfinite(row[c]); };
        // A column known only in the maxima is kept as well, or the JSON would lose those values;
        // its averages then print as unknown.
        if (std::any_of(table.rows.begin(), table.rows.end(), known) ||
            std::any_of(table.maxima.begin(), table.maxima.end(), known)) {
            shown.push_back(c);
        }
    }
    return shown;
}

void appendJsonRow(std::string& out, const Table& table, std::size_t i, const Row& row,
                   const std::vector<std::size_t>& shown) {
    out += "{\"time\":\"";
    out += isoTime(rowTime(table, i));
    out += '"';
    for (std::size_t c : shown) {
        out += ",\"";
        out += columns()[c].key;
        out += "\":";
        // The finite check comes first because formatValue answers an unknown with an empty
        // string, which would leave the key without a value.
        out += std::isfinite(row[c]) ? formatValue(row[c]) : std::string("null");
    }
    out += '}';
}

// `rows` is the table's averages or its maxima; `table` serves only to date them, so both must lie
// on the same grid.
void appendJsonRows(std::string& out, const Table& table, const std::vector<Row>& rows,
                    const std::vector<std::size_t>& shown) {
    out += '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ',';
        out += '\n';
        appendJsonRow(out, table, i, rows[i], shown);
    }
    out += ']';
}

}  // namespace

std::string isoTime(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // gmtime_r fills the local `tm`, so calls share no buffer; it fails when the year does not
    // fit, and the time is then empty.
    if (::gmtime_r(&t, &tm) == nullptr) return "";
    std::array<char, 32> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buffer.data(), n);
}

std::string formatValue(double value) {
    if (!std::isfinite(value)) return "";
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 3);
    if (result.ec != std::errc()) return "";
    std::string text(buffer.data(), result.ptr);
    while (text.back() == '0') text.pop_back();
    // Three decimals are always written, so the stripping of zeros stops at the point at the
    // latest: 100 goes from "100.000" to "100." and then "100", its own zeros kept.
    if (text.back() == '.') text.pop_back();
    // A small negative rounds to zero but keeps its sign: -0.0001 becomes "-0.000", then "-0".
    if (text == "-0") text = "0";
    return text;
}

std::string historyCsv(const Table& table) {
    const std::vector<std::size_t> shown = columnsWithData(table);
    std::string out = "time";
    for (std::size_t c : shown) {
        out += ',';
        out += columns()[c].key;
    }
    out += '\n';
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        out += isoTime(rowTime(table, i));
        for (std::size_t c : shown) {
            out += ',';
            // An unknown value adds nothing, but its comma is already written, so later fields
            // stay in their columns.
            out += formatValue(table.rows[i][c]);
        }
        out += '\n';
    }
    return out;
}

std::string historyJson(const Table& table, std::string_view source) {
    const std::vector<std::size_t> shown = columnsWithData(table);
    std::string out = "{\"range\":\"";
    out += rangeName(table.range);
    out += "\",\"step\":";
    out += std::to_string(table.step);
    out += ",\"source\":\"";
    out += source;  // one of the program's own words, never outside text
    out += "\",\"columns\":[\"time\"";
    for (std::size_t c : shown) {
        out += ",\"";
        out += columns()[c].key;
        out += '"';
    }
    out += "],\"rows\":";
    appendJsonRows(out, table, table.rows, shown);
    // The maxima use the same `shown` as the averages, so row i of both arrays has the same time
    // and the same keys.
    if (!table.maxima.empty()) {
        out += ",\"maxima\":";
        appendJsonRows(out, table, table.maxima, shown);
    }
    out += "}\n";
    return out;
}

// Works in two passes, because a column's width is known only once its last cell has been
// formatted: all cells are gathered first, header included, then measured and printed.
std::string historyText(const Table& table, std::string_view note) {
    const std::vector<std::size_t> shown = columnsWithData(table);
    std::vector<std::vector<std::string>> cells;
    cells.reserve(table.rows.size() + 1);
    std::vector<std::string> header{"time"};
    for (std::size_t c : shown) header.emplace_back(columns()[c].key);
    cells.push_back(std::move(header));
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        std::vector<std::string> line{isoTime(rowTime(table, i))};
        for (std::size_t c : shown) {
            const double v = table.rows[i][c];
            line.push_back(std::isfinite(v) ? formatValue(v) : std::string(kUnknownText));
        }
        cells.push_back(std::move(line));
    }
    std::vector<std::size_t> widths(shown.size() + 1, 0);
    for (const auto& line : cells) {
        // Taking the maximum over every line also keeps the unsigned subtraction for the padding
        // below from wrapping.
        for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], displayWidth(line[c]));
    }
    std::string out = "# ";
    out += note;
    out += '\n';
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < line.size(); ++c) {
            if (c > 0) out += "  ";
            // The time reads from the left, the numbers line up on the right.
            const std::string pad(widths[c] - displayWidth(line[c]), ' ');
            if (c == 0) {
                out += line[c];
                // With no column beside it, the time gets no padding, so the line ends without
                // spaces.
                if (c + 1 < line.size()) out += pad;
            } else {
                out += pad;
                out += line[c];
            }
        }
        out += '\n';
    }
    return out;
}

CommandOutput historyCommand(const std::string& path, Range range, OutputFormat format, std::int64_t now) {
    CommandOutput result;
    const FileRead read = readHistoryFile(path, range, now);
    // Only a failed read gives status 1; a readable file with nothing known in the range still
    // succeeds and prints the times alone.
    if (!read.table) {
        result.status = 1;
        result.err = "corvella: " + read.problem + "\n";
        return result;
    }
    switch (format) {
        case OutputFormat::Csv: result.out = historyCsv(*read.table); break;
        case OutputFormat::Json: result.out = historyJson(*read.table, "file"); break;
        case OutputFormat::Text: {
            // Which stretch, at which step, from where: the running copy keeps its hour finer.
            std::string note;
            // The steps named in these notes repeat what tierOf and tierStep decide, so a change
            // there has to be made here too.
            switch (range) {
                case Range::Hour: note = "the last hour, 3-second samples from " + path; break;
                case Range::Day: note = "the last 24 hours, 1-minute averages from " + path; break;
                case Range::Month: note = "the last 30 days, 1-hour averages from " + path; break;
            }
            result.out = historyText(*read.table, note);
            break;
        }
    }
    return result;
}

}  // namespace corvella::history
