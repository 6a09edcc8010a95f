#pragma once
// Why a reading fell back to its default. The program shows nothing and prints nothing when a
// reading fails; these categories let a user who asks see the reason:
//   QT_LOGGING_RULES="corvella.*=true" corvella
// Every category is off by default (debug level only). Safe from any thread.
#include <QLoggingCategory>

namespace corvella::logging {

const QLoggingCategory& memory();     // /proc/meminfo, statfs
const QLoggingCategory& thermal();    // thermal zones and hwmon sensors
const QLoggingCategory& power();      // power supplies and their udev monitor
const QLoggingCategory& processes();  // /proc/PID, desktop entries, running applications
const QLoggingCategory& settings();   // the defaults file, string tables, the autostart entry
const QLoggingCategory& dbus();       // notification, screensaver, portal, logind services; X's keep-awake
const QLoggingCategory& app();        // start-up, the strip, the command line

}  // namespace corvella::logging

#define CORV_LOG(category) qCDebug(::corvella::logging::category)
