/*
 * Keeps all observers in one vector in the order they were added, matching by name to post and by
 * token to remove.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace corvella::platform {

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    // Tokens count up and are not handed out again, so removing one twice erases nothing.
    const Token token = next_++;
    entries_.push_back(Entry{token, name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const std::string& name) {
    // Copy first: an observer may add or remove observers while we iterate.
    std::vector<Observer> toCall;
    for (const auto& e : entries_) {
        if (e.name == name) toCall.push_back(e.observer);
    }
    for (auto& o : toCall) o();
}

}  // namespace corvella::platform
