#pragma once
// Base folders of the XDG Base Directory Specification.
#include <string>

namespace corvella::platform {

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative (the specification says a
// relative path is invalid and must be ignored). Without HOME, the account's home folder.
std::string xdgConfigHome();
std::string xdgConfigHome(const char* xdgConfigHomeVariable, const char* homeVariable);
// $XDG_STATE_HOME, or ~/.local/state, by the same rule: what the program keeps between runs that is
// not a setting (the readings' history).
std::string xdgStateHome();
std::string xdgStateHome(const char* xdgStateHomeVariable, const char* homeVariable);

}  // namespace corvella::platform
