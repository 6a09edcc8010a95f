#pragma once
// Desktop notifications shown to the user.
#include <functional>
#include <string>

namespace corvella::platform {

struct NotificationRequest {
    std::string identifier;  // a repeated identifier replaces the earlier notification
    std::string title;
    std::string body;
    bool defaultSound = false;
};

enum AuthorizationOption : unsigned { kAuthAlert = 1u << 0, kAuthSound = 1u << 1, kAuthBadge = 1u << 2 };

// Both calls are made on the main thread and never block it. `completion` may run on any thread
// (as on the desktop the program was first written for) and must touch no main-thread state.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;
    virtual void requestAuthorization(unsigned options, std::function<void(bool granted)> completion) = 0;
    virtual void add(const NotificationRequest& request) = 0;
};

}  // namespace corvella::platform
