/*
 * Checks the history module through its functions: range names and steps, the column table, the
 * turning of a snapshot into a row, and the CSV, JSON and text output. A NaN stands for an unknown
 * value from end to end, so the tests put it into rows and expect an empty field, a null or a dash
 * in the output. The formatting tests each build the same two-row table afresh and may alter their
 * copy. No file or process is involved, so results can be compared with fixed strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "history/History.h"
#include "history/HistoryFormat.h"

using namespace corvella;
using namespace corvella::history;

namespace {

// NaN is unequal even to itself, so an unknown value has to be checked with std::isnan and not by
// comparing with this constant.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A Row is indexed by position, so this cast is right only while each Column's numeric value
// equals its index in columns(); the first HistoryColumns test holds that rule.
std::size_t col(Column c) { return static_cast<std::size_t>(c); }

// Splits at newlines without adding an empty line for a final newline: "a\nb\n" gives two entries,
// "a\n\nb" gives three, and an empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        // On a last line without a newline, end is npos and the count is far too large; substr
        // cuts it to what is left.
        out.push_back(text.substr(from, end - from));
        // Must come before the step below: npos + 1 wraps to 0 and the loop would start again from
        // the beginning for ever.
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return out;
}

// Two minutes: the first with every reading, the second with no battery and no thermal sensor.
Table twoMinutes() {
    Table t;
    t.range = Range::Day;
    t.start = 1797518700;  // 2026-12-17T14:45:00Z
    t.step = 60;
    // Values stand in column order. The 0 that ends the first row is a known zero and has to be
    // printed, unlike the kNaN entries of the second.
    t.rows = {{2, 61.25, 0.125, 42.5, 73, 88, 1, 1234.5678, 0}, {kNaN, kNaN, 0.5, 43, 73, kNaN, kNaN, 2e6, 10}};
    // Runs parallel to rows, index for index. Its values mostly differ from the averages, so a
    // test can tell which of the two was read.
    t.maxima = {{3, 70, 0.9, 50, 73, 88, 1, 99999, 5}, {kNaN, kNaN, 0.75, 44, 73, kNaN, kNaN, 3e6, 12}};
    return t;
}

}  // namespace

TEST(HistoryRanges, NamesReadBackAndNothingElseIsARange) {
    for (Range r : {Range::Hour, Range::Day, Range::Month}) EXPECT_EQ(parseRange(rangeName(r)), r);
    EXPECT_EQ(rangeName(Range::Hour), "1h");
    EXPECT_EQ(rangeName(Range::Day), "24h");
    EXPECT_EQ(rangeName(Range::Month), "30d");
    // The name must match whole and in case: a prefix, a space or newline at either end, or
    // another option's text gives nullopt and no nearest guess.
    for (const char* bad : {"", "1H", "24", "1d", "7d", " 1h", "1h ", "30d\n", "--json"}) {
        EXPECT_EQ(parseRange(bad), std::nullopt) << bad;
    }
    // Range length divided by step is the number of rows shown: 720 for 30 days is one an hour,
    // 1440 for a day is one a minute, and 1200 for the hour is one every 3 seconds.
    EXPECT_EQ(rangeSeconds(Range::Month) / rangeStep(Range::Month, false), 720);
    EXPECT_EQ(rangeSeconds(Range::Day) / rangeStep(Range::Day, false), 1440);
    EXPECT_EQ(rangeSeconds(Range::Hour) / rangeStep(Range::Hour, true), 1200);
}

// The keys name the file's data sources too: rrdtool takes 1 to 19 of [A-Za-z0-9_], each once.
TEST(HistoryColumns, KeysAreUniqueDataSourceNamesInColumnOrder) {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        const ColumnInfo& c = columns()[i];
        EXPECT_EQ(col(c.column), i);
        EXPECT_TRUE(seen.insert(c.key).second) << c.key;
        EXPECT_GE(c.key.size(), 1u);
        EXPECT_LE(c.key.size(), 19u) << c.key;
        // std::isalnum is undefined for negative values other than EOF, which a plain char may
        // hold, hence the cast.
        for (char ch : c.key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') << c.key;
    }
}

// The file's columns are the layout users' files have: each is a channel of a reading, and a
// reading's channel is kept exactly when the file has its column.
TEST(HistoryColumns, EachColumnKeepsTheChannelOfItsKey) {
    // Counts the channels that have a column. The loop only goes from channels to columns; the
    // count compared at the end shows that no column is left without a channel.
    std::size_t kept = 0;
    for (const ReadingDescriptor& d : readingDescriptors()) {
        for (std::size_t c = 0; c < d.channels.size(); ++c) {
            SCOPED_TRACE(d.channels[c].historyKey);
            const std::size_t at = columnIndex(d.id, c);
            // kColumnCount is the answer for a channel without a column. It is one past the last
            // index, so it must be skipped before columns() is indexed.
            if (at == kColumnCount) continue;
            ++kept;
            EXPECT_EQ(columns()[at].key, d.channels[c].historyKey);
            EXPECT_EQ(columns()[at].reading, d.id);
            EXPECT_EQ(columns()[at].channel, c);
        }
    }
    EXPECT_EQ(kept, kColumnCount);
}

TEST(HistoryRowOf, AReadingNotTakenIsUnknownNeverZero) {
    // The expected values by column key; every column not named is unknown.
    using Expected = std::map<std::string_view, double>;
    struct Case {
        const char* name;
        ReadingSnapshot snapshot;
        Expected expected;
    };
    ReadingSnapshot full;
    full.thermal = ThermalValue{2, 71.5, "Package id 0"};
    full.memory = ShareValue{42.5, 1, 2};
    full.disk = DiskValue{73.25, 1, 2, 3};
    full.battery = BatteryValue{88, 90, false, false};
    // A gauge's values go to its columns in channel order: for the network, 1500 is received and
    // 250 is sent.
    full.gauges.set(ReadingId::Load, std::vector<double>{0.375});
    full.gauges.set(ReadingId::Network, std::vector<double>{1500, 250});
    ReadingSnapshot noSensorButDegrees;
    // State -1 means undecided. Only the state becomes unknown; the 55 degrees beside it are kept.
    noSensorButDegrees.thermal = ThermalValue{-1, 55.0, std::nullopt};
    noSensorButDegrees.battery = BatteryValue{100, std::nullopt, true, true};
    ReadingSnapshot garbage;
    // State 7 is outside the scale and infinity is no usable temperature, so both must become NaN
    // and not be stored as they are.
    garbage.thermal = ThermalValue{7, std::numeric_limits<double>::infinity(), std::nullopt};
    garbage.memory = ShareValue{kNaN, 0, 0};
    const std::vector<Case> cases = {
        {"every reading",
         full,
         {{"thermal_state", 2},
          {"thermal_celsius", 71.5},
          {"cpu_load_ratio", 0.375},
          {"memory_percent", 42.5},
          {"disk_percent", 73.25},
          {"battery_percent", 88},
          {"battery_charging", 0},
          {"net_rx_bytes_per_s", 1500},
          {"net_tx_bytes_per_s", 250}}},
        {"nothing read", ReadingSnapshot{}, {}},
        {"degrees without a decided state, charging",
         noSensorButDegrees,
         {{"thermal_celsius", 55}, {"battery_percent", 100}, {"battery_charging", 1}}},
        {"a state off the scale and values that are not numbers", garbage, {}},
    };
    for (const Case& c : cases) {
        const Row row = rowOf(c.snapshot);
        for (std::size_t i = 0; i < kColumnCount; ++i) {
            const auto expected = c.expected.find(columns()[i].key);
            if (expected == c.expected.end()) {
                EXPECT_TRUE(std::isnan(row[i])) << c.name << ": " << columns()[i].key << " = " << row[i];
            } else {
                EXPECT_EQ(row[i], expected->second) << c.name << ": " << columns()[i].key;
            }
        }
        // Guards the table of cases itself: a misspelled key would match no column in the loop
        // above, and its value would go unchecked.
        for (const auto& [key, value] : c.expected) EXPECT_LT(columnIndex(key), kColumnCount) << key;
    }
}

TEST(HistoryFormat, TimesAndValues) {
    EXPECT_EQ(isoTime(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(isoTime(1797518760), "2026-12-17T14:46:00Z");
    // At most three decimals, trailing zeros dropped, no exponent for 2e6. A small negative such
    // as -0.0001 rounds to zero and must lose its sign, so it gives "0" and not "-0".
    const std::vector<std::pair<double, std::string>> values = {
        {42.5, "42.5"},          {2.0, "2"},     {0.1234, "0.123"}, {0.0004, "0"}, {-0.0001, "0"}, {2e6, "2000000"},
        {1234.5678, "1234.568"}, {-3.5, "-3.5"}, {kNaN, ""},
    };
    for (const auto& [v, text] : values) EXPECT_EQ(formatValue(v), text) << v;
}

TEST(HistoryFormat, CsvHasAHeaderWithUnitsAndEmptyFieldsForUnknown) {
    const std::string csv = historyCsv(twoMinutes());
    // A row is stamped with the end of its step: start 14:45 plus 60 seconds gives 14:46. The
    // maxima do not appear in CSV.
    EXPECT_EQ(csv, "time,thermal_state,thermal_celsius,cpu_load_ratio,memory_percent,disk_percent,battery_percent,"
                   "battery_charging,net_rx_bytes_per_s,net_tx_bytes_per_s\n"
                   "2026-12-17T14:46:00Z,2,61.25,0.125,42.5,73,88,1,1234.568,0\n"
                   "2026-12-17T14:47:00Z,,,0.5,43,73,,,2000000,10\n");
}

// Only the readings with data in the range are columns: here no battery and no thermal sensor at
// all, and the received bytes only in a maximum.
TEST(HistoryFormat, ColumnsAreTheReadingsWithDataInTheRange) {
    Table t = twoMinutes();
    // Pointers into both vectors, valid because neither is resized inside the loop. The maxima
    // must be blanked too, since a value there alone keeps a column.
    for (Row* r : {&t.rows[0], &t.maxima[0], &t.rows[1], &t.maxima[1]}) {
        for (Column c :
             {Column::ThermalState, Column::ThermalCelsius, Column::BatteryCharge, Column::BatteryCharging}) {
            (*r)[col(c)] = kNaN;
        }
    }
    // Received bytes are now unknown in both rows but still known in the maxima, so the column
    // stays, with empty fields.
    t.rows[0][col(Column::NetworkReceive)] = kNaN;
    t.rows[1][col(Column::NetworkReceive)] = kNaN;
    EXPECT_EQ(historyCsv(t), "time,cpu_load_ratio,memory_percent,disk_percent,net_rx_bytes_per_s,net_tx_bytes_per_s\n"
                             "2026-12-17T14:46:00Z,0.125,42.5,73,,0\n"
                             "2026-12-17T14:47:00Z,0.5,43,73,,10\n");
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(historyJson(t, "file"))).object();
    // The time and the five readings that still have data.
    EXPECT_EQ(o["columns"].toArray().size(), 6);
    EXPECT_FALSE(o["rows"].toArray()[0].toObject().contains("battery_percent"));
    EXPECT_EQ(o["maxima"].toArray()[0].toObject()["net_rx_bytes_per_s"].toDouble(), 99999.0);
    const std::vector<std::string> text = lines(historyText(t, "note"));
    EXPECT_EQ(text[1].find("thermal"), std::string::npos);
    // Nothing kept: the time alone.
    Table empty = t;
    // The maxima are cleared as well, otherwise their values would keep columns that the blank row
    // no longer justifies.
    empty.rows.resize(1);
    empty.rows[0].fill(kNaN);
    empty.maxima.clear();
    EXPECT_EQ(historyCsv(empty), "time\n2026-12-17T14:46:00Z\n");
}

TEST(HistoryFormat, JsonRowsByKeyWithNullForUnknownAndTheMaxima) {
    const std::string json = historyJson(twoMinutes(), "file");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
    const QJsonObject o = doc.object();
    EXPECT_EQ(o["range"].toString(), "24h");
    EXPECT_EQ(o["step"].toInt(), 60);
    EXPECT_EQ(o["source"].toString(), "file");
    // One more than the readings, for the time column.
    EXPECT_EQ(o["columns"].toArray().size(), static_cast<qsizetype>(kColumnCount + 1));
    const QJsonArray rows = o["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject()["time"].toString(), "2026-12-17T14:46:00Z");
    EXPECT_EQ(rows[0].toObject()["thermal_celsius"].toDouble(), 61.25);
    EXPECT_EQ(rows[0].toObject()["net_tx_bytes_per_s"].toDouble(), 0.0);
    EXPECT_TRUE(rows[1].toObject()["battery_percent"].isNull());
    EXPECT_TRUE(rows[1].toObject()["thermal_state"].isNull());
    const QJsonArray maxima = o["maxima"].toArray();
    ASSERT_EQ(maxima.size(), 2);
    // 44 is the maximum; the average in the same place is 43, so mixed-up arrays would show here.
    EXPECT_EQ(maxima[1].toObject()["memory_percent"].toDouble(), 44.0);

    Table withoutMaxima = twoMinutes();
    withoutMaxima.maxima.clear();
    const QJsonObject plain =
        QJsonDocument::fromJson(QByteArray::fromStdString(historyJson(withoutMaxima, "memory"))).object();
    // Without maxima the key is left out altogether; it is not written as an empty array.
    EXPECT_FALSE(plain.contains("maxima"));
    EXPECT_EQ(plain["rows"].toArray().size(), 2);
}

TEST(HistoryFormat, TextLinesUpItsColumnsAndShowsUnknownAsADash) {
    const std::vector<std::string> out = lines(historyText(twoMinutes(), "the last 24 hours at 1 minute"));
    // The note, the header and two rows.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "# the last 24 hours at 1 minute");
    // rfind with position 0 looks only at the start of the string, so this asks whether the line
    // begins with "time".
    EXPECT_EQ(out[1].rfind("time", 0), 0u);
    EXPECT_NE(out[1].find("net_tx_bytes_per_s"), std::string::npos);
    // Every line as wide as the header on screen, the dash one column.
    const auto width = [](const std::string& s) {
        std::size_t w = 0;
        // Counts characters and not bytes by passing over UTF-8 continuation bytes, which have the
        // form 10xxxxxx. The dash takes three bytes, E2 80 93, of which only the first counts.
        for (unsigned char c : s) w += (c & 0xC0) != 0x80;
        return w;
    };
    EXPECT_EQ(width(out[2]), width(out[1]));
    EXPECT_EQ(width(out[3]), width(out[1]));
    // The dash sought is the en dash, so the plain hyphens in the row's date do not match. The
    // first row has every reading and must show none.
    EXPECT_EQ(out[2].find("–"), std::string::npos);
    EXPECT_NE(out[3].find("–"), std::string::npos);
    EXPECT_EQ(out[3].substr(out[3].size() - 2), "10");  // right-aligned under its header
    EXPECT_EQ(out[2].rfind("2026-12-17T14:46:00Z", 0), 0u);
}
