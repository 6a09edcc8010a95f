#include "platform/Log.h"

namespace corvella::logging {

// Each category is made on first use and lives for the process; QtDebugMsg and above start off.
#define CORV_CATEGORY(fn, name)                                                                                        \
    const QLoggingCategory& fn() {                                                                                     \
        static const QLoggingCategory category(name, QtInfoMsg);                                                       \
        return category;                                                                                               \
    }

CORV_CATEGORY(memory, "corvella.memory")
CORV_CATEGORY(thermal, "corvella.thermal")
CORV_CATEGORY(power, "corvella.power")
CORV_CATEGORY(processes, "corvella.processes")
CORV_CATEGORY(settings, "corvella.settings")
CORV_CATEGORY(dbus, "corvella.dbus")
CORV_CATEGORY(app, "corvella.app")

#undef CORV_CATEGORY

}  // namespace corvella::logging
