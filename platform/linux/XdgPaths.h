#pragma once
// Base folders of the XDG Base Directory Specification.
#include <string>

namespace corvella::platform {

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative (the specification says a
// relative path is invalid and must be ignored). Without HOME, the account's home folder.
std::string xdgConfigHome();
std::string xdgConfigHome(const char* xdgConfigHomeVariable, const char* homeVariable);

}  // namespace corvella::platform
