#include "history/RrdFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>

#include <fcntl.h>
#include <stdio.h>
#include <rrd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvella::history::rrd {

namespace {

struct Archive {
    const char* cf;
    unsigned long pdpPerRow;
    unsigned long rows;
};
// Per the layout in the header; the order is the file's.
constexpr std::array<Archive, 4> kArchives = {{
    {"AVERAGE", 20, 1440},
    {"MAX", 20, 1440},
    {"AVERAGE", 1200, 720},
    {"MAX", 1200, 720},
}};
constexpr const char* kXff = "0.9";

std::string lastError(const char* fallback) {
    const char* text = rrd_get_error();
    std::string error = text != nullptr && *text != '\0' ? text : fallback;
    rrd_clear_error();
    return error;
}

std::int64_t dataBytes() {
    std::int64_t rows = 0;
    for (const Archive& a : kArchives) rows += static_cast<std::int64_t>(a.rows);
    return rows * static_cast<std::int64_t>(kColumnCount) * static_cast<std::int64_t>(sizeof(rrd_value_t));
}

// The header's entries by key, as librrd's info lists them.
class Info {
public:
    explicit Info(rrd_info_t* list) : list_(list) {
        for (rrd_info_t* i = list; i != nullptr; i = i->next) {
            if (i->key != nullptr) byKey_[i->key] = i;
        }
    }
    ~Info() {
        if (list_ != nullptr) rrd_info_free(list_);
    }
    Info(const Info&) = delete;
    Info& operator=(const Info&) = delete;

    std::optional<double> number(const std::string& key) const {
        const auto it = byKey_.find(key);
        if (it == byKey_.end()) return std::nullopt;
        switch (it->second->type) {
        case RD_I_VAL: return it->second->value.u_val;
        case RD_I_CNT: return static_cast<double>(it->second->value.u_cnt);
        case RD_I_INT: return it->second->value.u_int;
        default: return std::nullopt;
        }
    }
    std::optional<std::string> text(const std::string& key) const {
        const auto it = byKey_.find(key);
        if (it == byKey_.end() || it->second->type != RD_I_STR || it->second->value.u_str == nullptr) return std::nullopt;
        return std::string(it->second->value.u_str);
    }
    bool has(const std::string& key) const { return byKey_.count(key) > 0; }
    // How many entries' keys start with `prefix` and end with `suffix` ("ds[", "].index").
    std::size_t count(std::string_view prefix, std::string_view suffix) const {
        std::size_t n = 0;
        for (const auto& [key, entry] : byKey_) {
            if (key.size() >= prefix.size() + suffix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
                key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0) {
                ++n;
            }
        }
        return n;
    }

private:
    rrd_info_t* list_;
    std::map<std::string, rrd_info_t*> byKey_;
};

// What differs from the layout, for the user; empty when it is ours.
std::string layoutProblem(const Info& info, std::int64_t fileSize) {
    if (info.number("step") != static_cast<double>(kStep)) return "its step is not 3 seconds";
    if (info.count("ds[", "].index") != kColumnCount) return "it holds other readings";
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        const std::string ds = "ds[" + std::string(columns()[c].key) + "]";
        if (info.number(ds + ".index") != static_cast<double>(c) || info.text(ds + ".type") != "GAUGE" ||
            info.number(ds + ".minimal_heartbeat") != kHeartbeat) {
            return "it holds other readings";
        }
    }
    if (info.count("rra[", "].cf") != kArchives.size()) return "it keeps other archives";
    for (std::size_t r = 0; r < kArchives.size(); ++r) {
        const std::string rra = "rra[" + std::to_string(r) + "]";
        const auto rows = info.number(rra + ".rows");
        const auto row = info.number(rra + ".cur_row");
        if (info.text(rra + ".cf") != kArchives[r].cf || rows != static_cast<double>(kArchives[r].rows) ||
            info.number(rra + ".pdp_per_row") != static_cast<double>(kArchives[r].pdpPerRow) || !row || *row < 0 ||
            *row >= *rows) {
            return "it keeps other archives";
        }
    }
    const auto header = info.number("header_size");
    if (!header || *header <= 0 || fileSize != static_cast<std::int64_t>(*header) + dataBytes()) {
        return "it is cut short or has data past its end";
    }
    const auto last = info.number("last_update");
    if (!last || *last <= 0) return "it has no time of last update";
    return "";
}

// The shortest text that reads back as the same double; "U" (unknown) for NaN and infinities.
void appendValue(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += 'U';
        return;
    }
    std::array<char, 32> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    if (r.ec != std::errc()) {
        out += 'U';
        return;
    }
    out.append(buffer.data(), r.ptr);
}

struct Fetched {
    std::int64_t start = 0;
    std::int64_t step = 0;
    std::size_t rows = 0;
    std::vector<double> values;  // rows × kColumnCount, in column order
};

std::optional<Fetched> fetchCf(const std::string& path, const char* cf, std::int64_t start, std::int64_t end,
                               std::int64_t step, std::string* error) {
    time_t s = static_cast<time_t>(start);
    time_t e = static_cast<time_t>(end);
    unsigned long st = static_cast<unsigned long>(step);
    unsigned long dsCount = 0;
    char** names = nullptr;
    rrd_value_t* data = nullptr;
    rrd_clear_error();
    if (rrd_fetch_r(path.c_str(), cf, &s, &e, &st, &dsCount, &names, &data) != 0) {
        if (error) *error = lastError("the history file cannot be read");
        return std::nullopt;
    }
    Fetched f;
    f.start = s;
    f.step = static_cast<std::int64_t>(st);
    f.rows = st > 0 && e > s ? static_cast<std::size_t>((e - s) / static_cast<time_t>(st)) : 0;
    // The sources by name, so a file's order never shuffles the columns.
    std::array<std::optional<std::size_t>, kColumnCount> sourceOf{};
    for (unsigned long d = 0; d < dsCount; ++d) {
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            if (names[d] != nullptr && columns()[c].key == names[d]) sourceOf[c] = d;
        }
    }
    f.values.assign(f.rows * kColumnCount, std::nan(""));
    if (data != nullptr) {
        for (std::size_t r = 0; r < f.rows; ++r) {
            for (std::size_t c = 0; c < kColumnCount; ++c) {
                if (sourceOf[c]) f.values[r * kColumnCount + c] = data[r * dsCount + *sourceOf[c]];
            }
        }
    }
    for (unsigned long d = 0; d < dsCount; ++d) rrd_freemem(names[d]);
    rrd_freemem(names);
    rrd_freemem(data);
    return f;
}

// Places the fetched rows on the table's grid: each row takes the fetched interval that holds its
// end (the same row when the steps agree).
void place(const Fetched& f, const Table& table, std::vector<Row>& rows) {
    if (f.step <= 0) return;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::int64_t end = table.start + static_cast<std::int64_t>(r + 1) * table.step;
        if (end <= f.start) continue;
        const std::int64_t k = (end - f.start + f.step - 1) / f.step - 1;
        if (k < 0 || static_cast<std::size_t>(k) >= f.rows) continue;
        for (std::size_t c = 0; c < kColumnCount; ++c) {
            rows[r][c] = f.values[static_cast<std::size_t>(k) * kColumnCount + c];
        }
    }
}

}  // namespace

Inspection inspect(const std::string& path) {
    Inspection result;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return result;  // Missing
        result.kind = Inspection::Kind::Broken;
        result.reason = std::strerror(errno);
        return result;
    }
    result.kind = Inspection::Kind::Broken;
    if (!S_ISREG(st.st_mode)) {
        result.reason = "it is not a file";
        return result;
    }
    // librrd maps the whole file and reads it however it is; a reader of our own checks first
    // that it can be opened at all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.reason = std::strerror(errno);
        return result;
    }
    ::close(fd);
    rrd_clear_error();
    rrd_info_t* list = rrd_info_r(path.c_str());
    if (list == nullptr) {
        result.reason = lastError("it is not a round-robin database");
        return result;
    }
    const Info info(list);
    if (std::string problem = layoutProblem(info, static_cast<std::int64_t>(st.st_size)); !problem.empty()) {
        result.reason = std::move(problem);
        return result;
    }
    result.kind = Inspection::Kind::Usable;
    result.lastUpdate = static_cast<std::int64_t>(*info.number("last_update"));
    return result;
}

std::optional<std::string> create(const std::string& path, std::int64_t lastUpdate) {
    std::vector<std::string> args;
    for (const ColumnInfo& c : columns()) {
        args.push_back("DS:" + std::string(c.key) + ":GAUGE:" + std::to_string(kHeartbeat) + ":U:U");
    }
    for (const Archive& a : kArchives) {
        args.push_back(std::string("RRA:") + a.cf + ":" + kXff + ":" + std::to_string(a.pdpPerRow) + ":" +
                       std::to_string(a.rows));
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    rrd_clear_error();
    const bool failed = rrd_create_r2(path.c_str(), static_cast<unsigned long>(kStep), static_cast<time_t>(lastUpdate),
                                      1 /* never over an existing file */, nullptr, nullptr,
                                      static_cast<int>(argv.size()), argv.data()) != 0;
    std::string error = failed ? lastError("") : std::string();
    if (failed && error.find("exists") != std::string::npos) return error;  // not ours to touch
    // librrd 1.7 writes the new file under a temporary name and, when a write fails, removes it and
    // may still report success, or fail without a word: the file must be there to count as made.
    if (inspect(path).kind == Inspection::Kind::Usable) return std::nullopt;
    ::unlink(path.c_str());  // whatever half a write left is not a file to read later
    struct statvfs fs {};
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    const std::int64_t size = 16 * 1024 + dataBytes();  // the header takes a few kilobytes
    if (::statvfs(folder.c_str(), &fs) == 0 &&
        static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize) < size) {
        return std::string(std::strerror(ENOSPC));
    }
    return error.empty() ? std::string("the new file was not written") : error;
}

std::optional<std::string> update(const std::string& path, const std::vector<Sample>& samples) {
    std::vector<std::string> args;
    args.reserve(samples.size());
    for (const Sample& s : samples) {
        if (s.time <= 0) continue;
        std::string arg = std::to_string(s.time);
        for (double v : s.row) {
            arg += ':';
            appendValue(arg, v);
        }
        args.push_back(std::move(arg));
    }
    if (args.empty()) return std::nullopt;
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    rrd_clear_error();
    // A value not later than the file's last is left out rather than failing the whole minute.
    if (rrd_updatex_r(path.c_str(), nullptr, RRD_SKIP_PAST_UPDATES, static_cast<int>(argv.size()), argv.data()) != 0) {
        return lastError("the history file cannot be written");
    }
    return std::nullopt;
}

std::optional<Table> fetch(const std::string& path, Range range, std::int64_t now, std::int64_t lastUpdate,
                           std::string* error) {
    Table table;
    table.range = range;
    table.step = rangeStep(range, false);
    const std::int64_t count = rangeSeconds(range) / table.step;
    // The last row is the step in progress, as in the hour in memory: empty until written, or
    // already whole when a copy that quit closed its minute.
    const std::int64_t end = (now + table.step - 1) / table.step * table.step;
    table.start = end - count * table.step;
    table.rows.assign(static_cast<std::size_t>(count), unknownRow());
    table.maxima.assign(static_cast<std::size_t>(count), unknownRow());
    // Up to the last full step written: then the finer archive covers the whole request.
    const std::int64_t upTo = std::min(end, lastUpdate - lastUpdate % table.step);
    if (upTo <= table.start) return table;
    const auto averages = fetchCf(path, "AVERAGE", table.start, upTo, table.step, error);
    if (!averages) return std::nullopt;
    const auto maxima = fetchCf(path, "MAX", table.start, upTo, table.step, error);
    if (!maxima) return std::nullopt;
    place(*averages, table, table.rows);
    place(*maxima, table, table.maxima);
    return table;
}

std::optional<std::string> moveAside(const std::string& path, std::int64_t now, std::string* error) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    std::array<char, 32> stamp{};
    if (::gmtime_r(&t, &tm) == nullptr ||
        std::strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", &tm) == 0) {
        stamp = {'0'};
    }
    const std::string base = path + ".broken-" + stamp.data();
    for (int n = 1; n < 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        // Never over an earlier broken copy (renameat2(2), RENAME_NOREPLACE).
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    if (error) *error = "too many broken copies beside it";
    return std::nullopt;
}

}  // namespace corvella::history::rrd
