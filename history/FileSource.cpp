#include "history/FileSource.h"

#include "history/RrdFile.h"

namespace corvella::history {

FileRead readHistoryFile(const std::string& path, Range range, std::int64_t now) {
    FileRead read;
    const rrd::Inspection file = rrd::inspect(path);
    switch (file.kind) {
    case rrd::Inspection::Kind::Missing:
        read.problem = "no history has been kept in " + path + " yet";
        return read;
    case rrd::Inspection::Kind::Broken:
        read.problem = "the history file " + path + " cannot be read (" + file.reason + ")";
        return read;
    case rrd::Inspection::Kind::Usable: break;
    }
    std::string error;
    read.table = rrd::fetch(path, range, now, &error);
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
