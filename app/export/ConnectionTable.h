#pragma once
// Which connections the metrics endpoint keeps when more arrive than it holds, and when a
// connection has waited too long for its request. Plain C++, no sockets: the endpoint gives each
// connection a number and acts on what the table says.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvella {

// A connection must bring a whole request soon after it is accepted, and the next one soon after
// its answer; a connection that is slow to do so, or that only holds a place, is the first to give
// way when the table is full, and one that has been answered (a scraper keeping its connection) is
// the last. So no number of slow or silent clients, from any address, keeps a new scrape out.
// Not thread-safe: the endpoint holds one lock around every call.
class ConnectionTable {
public:
    using Id = std::int64_t;
    using Clock = std::chrono::steady_clock;
    using Duration = Clock::duration;

    // `firstRequest`: from acceptance to the end of the first request; `nextRequest`: from an
    // answer to the end of the request after it.
    ConnectionTable(std::size_t capacity, Duration firstRequest, Duration nextRequest);

    struct Admission {
        bool admitted = false;
        std::optional<Id> evicted;  // the connection that gives way, to be closed by the caller
    };
    // A connection accepted at `now`. When the table is full, the connection waiting longest for
    // its first request gives way; without one, the answered connection idle longest; when every
    // connection is being answered, the new one is refused.
    Admission admit(Id id, Clock::time_point now);
    // Its request has arrived whole: no deadline while it is answered.
    void requestReceived(Id id);
    // Its answer is sent at `now`: the next request is due within `nextRequest`.
    void answered(Id id, Clock::time_point now);
    // Gone (closed by either side); unknown ids are ignored.
    void closed(Id id);
    // The connections whose request is overdue at `now`, taken out of the table, for the caller to close.
    std::vector<Id> overdue(Clock::time_point now);
    // When the next connection falls due; nullopt when none waits for a request.
    std::optional<Clock::time_point> nextDeadline() const;

    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool contains(Id id) const { return entries_.count(id) != 0; }

private:
    struct Entry {
        Clock::time_point waitingSince;        // accepted, or last answered
        std::optional<Clock::time_point> due;  // absent while a request is being answered
        bool answeredOnce = false;
    };
    std::optional<Id> victim() const;

    std::size_t capacity_;
    Duration firstRequest_, nextRequest_;
    std::unordered_map<Id, Entry> entries_;
};

}  // namespace corvella
