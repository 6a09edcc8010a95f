#pragma once
// The history as a copy of the program that does not write it reads it (`corvella --history`):
// everything from the file, the hour at the file's 1 minute (the 3-second hour lives only in the
// memory of the copy that runs). Never writes, locks or moves the file. Any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/History.h"

namespace corvella::history {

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
