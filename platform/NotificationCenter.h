#pragma once
// In-process notifications by name: observers are called synchronously, in the order they were
// added, on the thread that posts. The program posts on the main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvella::platform {

class NotificationCenter {
public:
    using Observer = std::function<void()>;
    using Token = std::uint64_t;

    // Adds an observer for `name`; the token removes it again.
    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    // Calls every observer of `name`. Observers added or removed while posting take effect from
    // the next post.
    void post(const std::string& name);

private:
    struct Entry {
        Token token = 0;
        std::string name;
        Observer observer;
    };
    std::vector<Entry> entries_;
    Token next_ = 1;
};

// Names posted by the program.
inline constexpr const char* kCaffeineStateChanged = "corvellaCaffeineStateChanged";
inline constexpr const char* kOnboardingFinished = "OnboardingFinished";
inline constexpr const char* kThermalStateDidChange = "NSProcessInfoThermalStateDidChangeNotification";

}  // namespace corvella::platform
