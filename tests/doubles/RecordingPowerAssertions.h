#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/PowerAssertions.h"

namespace corvella::fakes {

// Hands out identifiers 1, 2, … unless `refuse` is set; keeps what is held and what was asked.
class RecordingPowerAssertions : public platform::PowerAssertions {
public:
    struct Request {
        std::string type;
        int level = 0;
        std::string name;
    };

    std::optional<std::uint32_t> create(const std::string& type, int level, const std::string& name) override {
        requests.push_back(Request{type, level, name});
        if (refuse) return std::nullopt;
        const std::uint32_t id = next++;
        held[id] = name;
        return id;
    }
    void release(std::uint32_t id) override {
        released.push_back(id);
        held.erase(id);
    }

    bool refuse = false;
    std::uint32_t next = 1;
    std::vector<Request> requests;
    std::map<std::uint32_t, std::string> held;
    std::vector<std::uint32_t> released;
};

}  // namespace corvella::fakes
