#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/PowerAssertions.h"

namespace corvella::fakes {

// Hands out identifiers 1, 2, … unless `refuse` is set; keeps what is held and what was asked.
// Answers at once unless `deferAnswers` is set; then `answerAll()` answers every waiting request,
// granting or refusing as `refuse` says at that moment.
class RecordingPowerAssertions : public platform::PowerAssertions {
public:
    struct Request {
        std::string type;
        int level = 0;
        std::string name;
    };

    void create(const std::string& type, int level, const std::string& name, Created done) override {
        requests.push_back(Request{type, level, name});
        if (deferAnswers) {
            pending.push_back([this, name, done = std::move(done)] { done(answer(name)); });
        } else {
            done(answer(name));
        }
    }
    void release(std::uint32_t id) override {
        released.push_back(id);
        held.erase(id);
    }
    void answerAll() {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& a : waiting) a();
    }

    bool refuse = false;
    bool deferAnswers = false;
    std::uint32_t next = 1;
    std::vector<Request> requests;
    std::map<std::uint32_t, std::string> held;
    std::vector<std::uint32_t> released;
    std::vector<std::function<void()>> pending;

private:
    std::optional<std::uint32_t> answer(const std::string& name) {
        if (refuse) return std::nullopt;
        const std::uint32_t id = next++;
        held[id] = name;
        return id;
    }
};

}  // namespace corvella::fakes
