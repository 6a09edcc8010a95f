/*
 * Builds the set of Linux service objects the program runs on and returns it filled. The given
 * roots reach the host and the power sources; the defaults and the login item take their places
 * from the user's environment instead. The executable's path and an icon path are worked out
 * first, because later constructors take them.
 */
#include "platform/linux/LinuxServices.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>

#include "platform/NotificationCenter.h"
#include "platform/linux/DBusPowerAssertions.h"
#include "platform/linux/DBusUserNotificationCenter.h"
#include "platform/linux/DirBundle.h"
#include "platform/linux/EnvLocale.h"
#include "platform/linux/JsonUserDefaults.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/QtDispatch.h"
#include "platform/linux/QtResourceBundle.h"
#include "platform/linux/SysfsPowerSources.h"
#include "platform/linux/XdgLoginItemService.h"
#include "platform/linux/XdgPaths.h"

namespace corvella::platform {

Services makeLinuxServices(const Roots& roots) {
    Services s;
    s.roots = roots;
    s.dispatch = std::make_shared<QtDispatch>();
    s.clock = std::make_shared<SystemClock>();
    s.defaults = std::make_shared<JsonUserDefaults>(JsonUserDefaults::defaultPath());
    s.notifications = std::make_shared<NotificationCenter>();
    // Qt needs its application object to exist before it can tell this path, so the caller creates
    // that first.
    const std::string executable = QCoreApplication::applicationFilePath().toStdString();
    const char* home = std::getenv("HOME");
    // HOME counts only when it is an absolute path; unset or relative, it is passed as an empty
    // string.
    const std::string appIcon = notificationIcon(
        iconThemeBases(home && home[0] == '/' ? home : "", LinuxWorkspace::standardDataDirs()),
        ownIconPictures(QCoreApplication::applicationDirPath().toStdString()), [](const std::string& path) {
            // With an error code the check does not throw on a file system error: a path that
            // cannot be examined simply counts as no file.
            std::error_code ec;
            return std::filesystem::is_regular_file(path, ec);
        });
    s.userNotifications =
        std::make_shared<DBusUserNotificationCenter>(QDBusConnection::sessionBus(), QString::fromStdString(appIcon));
    // getenv returns null for an unset variable, hence the empty string passed in its place below.
    const char* path = std::getenv("PATH");
    s.loginItems = std::make_shared<XdgLoginItemService>(xdgConfigHome(), executable,
                                                         foundOnPathAs(kProgramName, executable, path ? path : ""));
    s.host = std::make_shared<LinuxHost>(roots);
    s.powerSources = std::make_shared<SysfsPowerSources>(roots);
    s.locale = std::make_shared<EnvLocale>();
    // Without its resources folder the program still speaks English, from the table built into it,
    // rather than showing keys.
    if (const auto resources = DirBundle::findResources()) {
        s.bundle = std::make_shared<DirBundle>(*resources);
    } else {
        s.bundle = std::make_shared<QtResourceBundle>();
    }
    s.powerAssertions = std::make_shared<DBusPowerAssertions>();
    return s;
}

}  // namespace corvella::platform
