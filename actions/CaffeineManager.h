#pragma once
// Keeping the display awake for a number of minutes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Services.h"

namespace corvella {

namespace platform {
class Timer;
}

// Holds at most one display-sleep assertion; ends it when the time is up or when asked. Posts
// "corvellaCaffeineStateChanged" after every change. Main thread only (the notification answer
// that may come on another thread only builds and adds the notification).
//
// The system answers an assertion request later, on the main thread: keep-awake turns on (with
// its notification and post) when the answer grants it. Until then it reads as off; an activate
// or deactivate meanwhile makes the request stale, and an assertion granted for a stale request
// is released at once, unseen.
class CaffeineManager {
public:
    // Uses the services' power assertions, dispatch, clock, notification centre and user
    // notifications.
    explicit CaffeineManager(platform::Services services);
    // A manager that goes away releases what it holds, silently; its timer then does nothing.
    ~CaffeineManager();
    CaffeineManager(const CaffeineManager&) = delete;
    CaffeineManager& operator=(const CaffeineManager&) = delete;

    // Keeps the display awake for `minutes` (positive), replacing any running keep-awake; on
    // once the assertion is granted.
    void activate(std::int64_t minutes);
    // Ends keep-awake; nothing happens when it is off. `silent` sends no user notification.
    void deactivate(bool silent = false);

    bool isActive() const { return isActive_; }
    // The latest keep-awake asked for was refused: nothing on this desktop can keep the display
    // awake. Until the next activate or deactivate; nothing is posted for it (keep-awake stays
    // off), the dashboard's next rebuild shows it.
    bool isRefused() const { return refused_; }
    // Whole minutes left, rounded down, never below 0; 0 when off.
    std::int64_t remainingMinutes() const;
    // Whole seconds left, never below 0; 0 when off.
    std::int64_t remainingSeconds() const;
    // "Desativado", "Expirando...", "Restam N min" or "Restam Hh MMm".
    std::string statusDescription() const;

private:
    void sendNotification(const std::string& title, const std::string& body);
    // Whole seconds to the end, truncated toward zero.
    std::int64_t secondsLeft() const;
    void releaseAssertion();
    // The answer to the current request: on when granted, nothing when refused.
    void assertionAnswered(std::int64_t minutes, std::optional<std::uint32_t> id);

    platform::Services services_;
    std::uint32_t assertionID = 0;
    bool isActive_ = false;
    bool refused_ = false;
    std::optional<double> expirationDate;
    std::shared_ptr<platform::Timer> timer;
    // Counts requests; an answer for any but the latest is stale.
    std::uint64_t request_ = 0;
    // What the timer holds instead of the manager: reset when the manager goes away.
    std::shared_ptr<CaffeineManager*> self_;
};

}  // namespace corvella
