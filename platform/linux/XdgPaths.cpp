/*
 * Finds per-user base folders by one shared rule. The overloads without arguments read the
 * environment and pass the values to the ones with arguments, which decide from what they are
 * given.
 */
#include "platform/linux/XdgPaths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace corvella::platform {

namespace {

std::string baseFolder(const char* variable, const char* homeVariable, const char* underHome) {
    // An absolute value is returned as it stands: "/data/cfg" stays "/data/cfg", with nothing of
    // `underHome` added.
    if (variable != nullptr && variable[0] == '/') return variable;
    std::string home = homeVariable != nullptr ? homeVariable : "";
    // An empty HOME counts as unset, so the password database is asked only then.
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
    }
    return home + underHome;
}

}  // namespace

std::string xdgConfigHome(const char* xdgConfigHomeVariable, const char* homeVariable) {
    return baseFolder(xdgConfigHomeVariable, homeVariable, "/.config");
}

std::string xdgStateHome(const char* xdgStateHomeVariable, const char* homeVariable) {
    return baseFolder(xdgStateHomeVariable, homeVariable, "/.local/state");
}

std::string xdgStateHome() { return xdgStateHome(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")); }

std::string xdgConfigHome() { return xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

}  // namespace corvella::platform
