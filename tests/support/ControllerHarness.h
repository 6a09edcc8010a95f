#pragma once
// A controller on doubles: manual main queue on a virtual clock, in-memory defaults, a fake host,
// a recording status bar and settable power sources.
#include <memory>

#include "app/AppDelegate.h"
#include "doubles/FakeHost.h"
#include "doubles/FakePowerSources.h"
#include "doubles/ManualDispatch.h"
#include "doubles/MemoryUserDefaults.h"
#include "doubles/RecordingServices.h"
#include "platform/NotificationCenter.h"

namespace corvella::testkit {

struct ControllerHarness {
    // Must stay declared before dispatch, whose initializer takes this clock; members are
    // initialized in declaration order.
    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>(0);
    std::shared_ptr<fakes::ManualDispatch> dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    std::shared_ptr<fakes::MemoryUserDefaults> defaults = std::make_shared<fakes::MemoryUserDefaults>();
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<fakes::FakeStatusBar> statusBar = std::make_shared<fakes::FakeStatusBar>();
    std::shared_ptr<fakes::FakePowerSources> power = std::make_shared<fakes::FakePowerSources>();

    platform::Services services(const std::shared_ptr<platform::StatusBar>& bar = nullptr,
                                const std::shared_ptr<platform::PowerSources>& sources = nullptr) const {
        platform::Services s;
        s.dispatch = dispatch;
        s.clock = clock;
        s.defaults = defaults;
        s.notifications = std::make_shared<platform::NotificationCenter>();
        s.userNotifications = std::make_shared<fakes::RecordingUserNotificationCenter>();
        s.loginItems = std::make_shared<fakes::MemoryLoginItemService>();
        s.host = host;
        s.statusBar = bar ? bar : statusBar;
        s.powerSources = sources ? sources : power;
        return s;
    }
};

}  // namespace corvella::testkit
