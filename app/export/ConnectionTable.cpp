/*
 * Keeps one entry per connection, whose optional deadline doubles as its state: set while a
 * request is awaited, absent while one is answered. Admission sets it, a whole request clears it
 * and the answer sets it again, so eviction and expiry pass over connections being answered.
 */
#include "app/export/ConnectionTable.h"

namespace corvella {

ConnectionTable::ConnectionTable(std::size_t capacity, Duration firstRequest, Duration nextRequest)
    : capacity_(capacity), firstRequest_(firstRequest), nextRequest_(nextRequest) {
    entries_.reserve(capacity);
}

std::optional<ConnectionTable::Id> ConnectionTable::victim() const {
    // Ranked: never answered before answered, and within each, waiting longest first. One that
    // is being answered is never chosen.
    std::optional<Id> best;
    const Entry* chosen = nullptr;
    for (const auto& [id, e] : entries_) {
        if (!e.due) continue;
        // With A answered and waiting since 1 s, B new since 5 s and C new since 3 s, C is chosen:
        // being unanswered outranks A's longer wait, and 3 is earlier than 5.
        const bool better = !chosen || (chosen->answeredOnce && !e.answeredOnce) ||
                            (chosen->answeredOnce == e.answeredOnce && e.waitingSince < chosen->waitingSince);
        if (better) {
            best = id;
            chosen = &e;
        }
    }
    return best;
}

ConnectionTable::Admission ConnectionTable::admit(Id id, Clock::time_point now) {
    Admission a;
    // An id already in the table evicts nobody; its entry just starts afresh.
    if (entries_.count(id) == 0 && entries_.size() >= capacity_) {
        a.evicted = victim();
        if (!a.evicted) return a;
        entries_.erase(*a.evicted);
    }
    entries_[id] = Entry{now, now + firstRequest_, false};
    a.admitted = true;
    return a;
}

void ConnectionTable::requestReceived(Id id) {
    if (const auto it = entries_.find(id); it != entries_.end()) it->second.due.reset();
}

void ConnectionTable::answered(Id id, Clock::time_point now) {
    if (const auto it = entries_.find(id); it != entries_.end()) {
        // Only an existing entry is renewed, so an answer finishing after closed() does not bring
        // the connection back.
        it->second = Entry{now, now + nextRequest_, true};
    }
}

void ConnectionTable::closed(Id id) { entries_.erase(id); }

std::vector<ConnectionTable::Id> ConnectionTable::overdue(Clock::time_point now) {
    std::vector<Id> late;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.due && *it->second.due <= now) {
            late.push_back(it->first);
            // erase() returns the next iterator; advancing the erased one would be undefined.
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    return late;
}

std::optional<ConnectionTable::Clock::time_point> ConnectionTable::nextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, e] : entries_) {
        if (e.due && (!next || *e.due < *next)) next = e.due;
    }
    return next;
}

}  // namespace corvella
