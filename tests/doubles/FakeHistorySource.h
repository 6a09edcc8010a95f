#pragma once
// A history::Source that hands out the tables a test put in, one per range, and counts the reads.
#include <cmath>
#include <map>

#include "history/History.h"

namespace corvella::fakes {

class FakeHistorySource : public history::Source {
public:
    history::Table table(history::Range range) const override {
        ++reads;
        const auto it = tables.find(range);
        return it != tables.end() ? it->second : history::Table{range, 0, 0, {}, {}};
    }

    // A table of `count` rows `step` seconds apart ending at `end`, every value unknown.
    static history::Table blank(history::Range range, std::int64_t end, std::int64_t step, std::size_t count) {
        history::Table t;
        t.range = range;
        t.step = step;
        t.start = end - static_cast<std::int64_t>(count) * step;
        history::Row unknown;
        unknown.fill(std::nan(""));
        t.rows.assign(count, unknown);
        return t;
    }

    std::map<history::Range, history::Table> tables;
    mutable int reads = 0;
};

}  // namespace corvella::fakes
