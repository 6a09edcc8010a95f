#include "platform/linux/XdgPaths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace corvella::platform {

std::string xdgConfigHome(const char* xdgConfigHomeVariable, const char* homeVariable) {
    if (xdgConfigHomeVariable != nullptr && xdgConfigHomeVariable[0] == '/') return xdgConfigHomeVariable;
    std::string home = homeVariable != nullptr ? homeVariable : "";
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
    }
    return home + "/.config";
}

std::string xdgConfigHome() { return xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

}  // namespace corvella::platform
