#pragma once
// The platform services the program runs on: real ones in `main`, doubles in tests. Shared
// instances (ProcessHelper::shared() …) are made from the installed set on first use.
#include <memory>

#include "platform/Roots.h"

namespace corvella::platform {

class Dispatch;
class Clock;
class UserDefaults;
class NotificationCenter;
class UserNotificationCenter;
class LoginItemService;
class Host;
class StatusBar;
class PowerSources;
class PowerAssertions;
class Workspace;
class Locale;
class Bundle;

struct Services {
    std::shared_ptr<Dispatch> dispatch;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<NotificationCenter> notifications;
    std::shared_ptr<UserNotificationCenter> userNotifications;
    std::shared_ptr<LoginItemService> loginItems;
    std::shared_ptr<Host> host;
    std::shared_ptr<StatusBar> statusBar;
    std::shared_ptr<PowerSources> powerSources;
    std::shared_ptr<PowerAssertions> powerAssertions;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Locale> locale;
    std::shared_ptr<Bundle> bundle;
    Roots roots;

    // The installed set. Main thread only; install before any shared instance is made.
    static Services& current();
    static void install(Services services);
};

}  // namespace corvella::platform
