#pragma once
// Desktop notifications shown to the user.
#include <functional>
#include <memory>
#include <string>

namespace corvella::platform {

// How urgent a notification is: desktops show a critical one until it is dismissed. Unset leaves
// it to the desktop.
enum class NotificationUrgency { Unset, Low, Normal, Critical };

struct NotificationRequest {
    std::string identifier;  // a repeated identifier replaces the earlier notification
    std::string title;
    std::string body;
    bool defaultSound = false;
    NotificationUrgency urgency = NotificationUrgency::Unset;
    // What the notification is about, in the freedesktop category names ("device" for hardware);
    // empty says nothing.
    std::string category{};
};

enum AuthorizationOption : unsigned { kAuthAlert = 1u << 0, kAuthSound = 1u << 1, kAuthBadge = 1u << 2 };

// Both calls are made on the main thread and never block it. `completion` may run on any thread
// (as on the desktop the program was first written for) and must touch no main-thread state.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;
    virtual void requestAuthorization(unsigned options, std::function<void(bool granted)> completion) = 0;
    virtual void add(const NotificationRequest& request) = 0;
    // The one call that waits, made once after the event loop has ended: lets what is still on its
    // way (an authorization, the notification it leads to) go out, for at most `maxMs`. A centre
    // that answers at once has nothing on its way.
    virtual void sendPending(int maxMs) { (void)maxMs; }
    // What clicking one of the program's notifications does (its default action), run on the main
    // thread, and what the click is called where the desktop shows it as a button (asked on the
    // main thread for each notification, so it follows the interface language); replaces the
    // earlier pair. A centre whose desktop offers no such click ignores it; one that has it keeps
    // them, so they are taken by value.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void setActivationHandler(std::function<void()> activate, std::function<std::string()> label) {
        (void)activate;
        (void)label;
    }
};

// The program's one way to notify: ask for authorization each time and, only when it is granted,
// add the request for immediate delivery. An empty identifier gets a fresh one. A null centre
// sends nothing. The answer may come on any thread; it touches nothing but the centre.
void notifyWhenAuthorized(const std::shared_ptr<UserNotificationCenter>& center, unsigned options,
                          NotificationRequest request);

}  // namespace corvella::platform
