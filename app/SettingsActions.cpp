// The controller's settings operations.
#include "app/Corvella.h"

namespace corvella {

// The settings window is not part of the program yet; the footer's button does nothing more than
// close the dashboard.
void AppDelegate::openSettings() {}

}  // namespace corvella
