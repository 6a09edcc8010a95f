// Which connection gives way when the endpoint's table is full, and which are overdue: a table
// of three places filled in different orders.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/export/ConnectionTable.h"

using namespace corvella;

namespace {

using Clock = ConnectionTable::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Times are counted from this fixed start and handed to the table's calls, so the tests never wait
// on a real clock.
const Clock::time_point t0{};

// Three places, 2 s for a first request to arrive and 5 s from an answer to the next request.
ConnectionTable table() { return ConnectionTable(3, seconds(2), seconds(5)); }

}  // namespace

TEST(ConnectionTable, TheLongestWaitingUnansweredGivesWayAndAnAnsweredOneGoesLast) {
    struct Case {
        const char* name;
        void (*fill)(ConnectionTable&);              // three connections, 1, 2 and 3
        std::optional<ConnectionTable::Id> evicted;  // by a fourth at t0 + 1.5 s; nullopt: refused
    };
    const Case cases[] = {
        {"three silent: the first accepted",
         [](ConnectionTable& t) {
             for (int id = 1; id <= 3; ++id) t.admit(id, t0 + milliseconds(100 * id));
         },
         1},
        {"the oldest is a scraper between scrapes: the oldest silent one instead",
         [](ConnectionTable& t) {
             // 1 was accepted first but has been answered, so it ranks behind the silent ones; 2,
             // waiting since 100 ms before 3, gives way.
             for (int id = 1; id <= 3; ++id) t.admit(id, t0 + milliseconds(100 * id));
             t.requestReceived(1);
             t.answered(1, t0 + milliseconds(150));
         },
         2},
        {"all answered: the one idle longest",
         [](ConnectionTable& t) {
             // All are accepted at the same instant, so the answer times decide: 3 was answered at
             // 200 ms, before 1 and 2.
             for (int id = 1; id <= 3; ++id) t.admit(id, t0);
             t.answered(3, t0 + milliseconds(200));
             t.answered(1, t0 + milliseconds(300));
             t.answered(2, t0 + milliseconds(400));
         },
         3},
        {"an unanswered one being answered is not chosen",
         [](ConnectionTable& t) {
             for (int id = 1; id <= 3; ++id) t.admit(id, t0 + milliseconds(100 * id));
             // Received but not yet answered, 1 is out of the choice though it is the oldest. That
             // leaves 2 as the silent one, and it goes before the answered 3.
             t.requestReceived(1);
             t.answered(3, t0 + milliseconds(500));
         },
         2},
        {"every one being answered: the newcomer is refused",
         [](ConnectionTable& t) {
             for (int id = 1; id <= 3; ++id) {
                 t.admit(id, t0);
                 t.requestReceived(id);
             }
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionTable t = table();
        c.fill(t);
        // At 1.5 s no connection has reached its deadline, so the fourth gets in by eviction
        // alone, not because a place fell free.
        const auto admission = t.admit(4, t0 + milliseconds(1500));
        EXPECT_EQ(admission.admitted, c.evicted.has_value());
        EXPECT_EQ(admission.evicted, c.evicted);
        EXPECT_EQ(t.size(), 3u);
        EXPECT_EQ(t.contains(4), admission.admitted);
        if (c.evicted) {
            EXPECT_FALSE(t.contains(*c.evicted));
        }
    }
}

// A first request is due 2 s after acceptance, the next 5 s after the answer; a request being
// answered is never late; a connection once closed is forgotten.
TEST(ConnectionTable, ConnectionsFallDueWhateverTheyTrickle) {
    ConnectionTable t = table();
    t.admit(1, t0);
    t.admit(2, t0 + seconds(1));
    t.admit(3, t0 + seconds(1));
    // 1 is due at 2 s and 2 at 3 s; 3 has sent its request, so it has no deadline until it is
    // answered.
    t.requestReceived(3);
    EXPECT_EQ(t.nextDeadline(), t0 + seconds(2));
    EXPECT_TRUE(t.overdue(t0 + milliseconds(1999)).empty());
    // The deadline itself already counts as late, and overdue() also removes the connections it
    // returns.
    EXPECT_EQ(t.overdue(t0 + seconds(2)), std::vector<ConnectionTable::Id>{1});
    EXPECT_FALSE(t.contains(1));

    // From here 3 has 5 s for its next request, so it falls due at 8 s.
    t.answered(3, t0 + seconds(3));
    EXPECT_EQ(t.nextDeadline(), t0 + seconds(3));  // connection 2
    EXPECT_EQ(t.overdue(t0 + seconds(3)), std::vector<ConnectionTable::Id>{2});
    EXPECT_EQ(t.nextDeadline(), t0 + seconds(8));
    EXPECT_TRUE(t.overdue(t0 + milliseconds(7999)).empty());
    EXPECT_EQ(t.overdue(t0 + seconds(8)), std::vector<ConnectionTable::Id>{3});
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.nextDeadline(), std::nullopt);

    t.admit(5, t0);
    t.closed(5);
    t.closed(6);  // unknown: nothing happens
    // Late events for a closed connection must not bring it back into the table.
    t.answered(5, t0);
    t.requestReceived(5);
    EXPECT_EQ(t.size(), 0u);
}
