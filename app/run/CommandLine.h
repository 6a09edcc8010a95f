#pragma once
// The program's options. Parsing is pure so every form and every error is tested without running
// the program.
#include <optional>
#include <string>
#include <vector>

#include "history/History.h"

namespace corvella {

struct Options {
    bool tty = false;
    bool once = false;
    bool json = false;
    bool openMetrics = false;  // with --once: the reading in the OpenMetrics text format
    bool color = false;        // force colour in the terminal title
    bool help = false;
    bool version = false;
    std::optional<std::string> snapshotDir;
    int scale = 1;  // device pixels per point of the snapshots, 1 to 4
    std::optional<std::string> procfs;
    std::optional<std::string> sysfs;
    std::optional<std::string> listen;      // serve GET /metrics at this address (checked by the entry)
    std::optional<std::string> webConfig;   // the endpoint's TLS and basic authentication (a file)
    std::optional<history::Range> history;  // print the kept history of this range, then exit
    bool csv = false;                       // with --history: as CSV
    bool showHistory = false;               // open the history window (the running copy's, when there is one)
};

struct ParseResult {
    std::optional<Options> options;  // absent on error
    std::string error;               // what was wrong, for the user
};

// `args` excludes the program name. Accepts "--opt value" and "--opt=value".
ParseResult parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

// Where /proc and /sys are read: the options win over CORVELLA_PROCFS / CORVELLA_SYSFS, which win
// over the real roots. `env` looks up an environment variable (nullptr when unset).
struct RootsChoice {
    std::string procfs;
    std::string sysfs;
};
RootsChoice chooseRoots(const Options& options, const char* (*env)(const char*));

// What is wrong with a procfs or sysfs root given by an option or the environment, for the user;
// nullopt when both can be read from. A procfs root is a directory with a readable `meminfo`, a
// sysfs root a directory with `class/`. The real roots are not checked.
std::optional<std::string> rootsProblem(const Options& options, const char* (*env)(const char*));

}  // namespace corvella
