/*
 * Turns the argument list into an Options value or one message for the user, and settles where
 * /proc and /sys are read. parseCommandLine first reads the arguments left to right, then checks
 * which options may stand together, so their order on the command line does not matter to those
 * checks. chooseRoots and rootsProblem take the parsed Options and look the roots up through the
 * same helper, so the root that is checked is the root that is used. chooseRoots checks nothing
 * itself, so a caller asks rootsProblem first. No state is kept between calls.
 */
#include "app/run/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace corvella {

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    Options o;
    // The index also moves inside the body: an option that takes the next argument as its value
    // steps past it. A repeated option overwrites the earlier one, so "--scale 2 --scale 3" gives
    // 3.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        // Only the first "=" splits, so "--sysfs=/a=b" gives the value "/a=b". An argument that
        // does not start with "--" stays whole, which is why "-h" never carries an inline value.
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Fills `into` from the text after "=", else from the next argument, and returns false
        // when there is no value or an empty one. Thus "--listen=" fails just as a "--listen" at
        // the end does. Only a leading "--" marks an option here: in "--snapshot -h" the "-h" is
        // taken as the directory.
        auto value = [&](std::optional<std::string>& into) -> bool {
            if (inlineValue) {
                into = *inlineValue;
            } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                // A following option is not taken as the value ("--snapshot --once" lacks its
                // directory); a value that does start with "--" is written "--snapshot=--odd".
                into = args[++i];
            } else {
                return false;
            }
            return !into->empty();
        };
        // The field is set even when this returns false; that does no harm, since the caller then
        // returns an error and drops `o`.
        auto flag = [&](bool& into) -> bool {
            into = true;
            return !inlineValue;  // a flag takes no value
        };

        bool ok = true;
        if (arg == "--tty") {
            ok = flag(o.tty);
        } else if (arg == "--once") {
            ok = flag(o.once);
        } else if (arg == "--json") {
            ok = flag(o.json);
        } else if (arg == "--openmetrics") {
            ok = flag(o.openMetrics);
        } else if (arg == "--listen") {
            ok = value(o.listen);
        } else if (arg == "--web-config") {
            ok = value(o.webConfig);
        } else if (arg == "--color") {
            ok = flag(o.color);
        } else if (arg == "--help" || arg == "-h") {
            ok = flag(o.help);
        } else if (arg == "--version") {
            ok = flag(o.version);
        } else if (arg == "--show-history") {
            ok = flag(o.showHistory);
        } else if (arg == "--snapshot") {
            ok = value(o.snapshotDir);
        } else if (arg == "--scale") {
            // The scale is an int in Options, so its text goes through a local first. Comparing
            // whole strings refuses "04", "+2" and "2x", which a number parser might let through.
            std::optional<std::string> text;
            if (!value(text)) return {std::nullopt, "option '--scale' needs a value"};
            if (*text != "1" && *text != "2" && *text != "3" && *text != "4") {
                return {std::nullopt, "option '--scale' takes a whole number from 1 to 4, not '" + *text + "'"};
            }
            // The text is exactly one digit here, so subtracting '0' gives its value: '3' - '0' is
            // 3.
            o.scale = (*text)[0] - '0';
        } else if (arg == "--history") {
            // The range is optional: a following argument that is not an option is it.
            std::string text = "1h";
            // The helper `value` is not used because a missing range is no error here: "--history
            // --json" keeps "1h" and leaves "--json" for the next turn of the loop.
            if (inlineValue) {
                text = *inlineValue;
            } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                text = args[++i];
            }
            const auto range = history::parseRange(text);
            if (!range) return {std::nullopt, "option '--history' takes 1h, 24h or 30d, not '" + text + "'"};
            o.history = *range;
        } else if (arg == "--csv") {
            ok = flag(o.csv);
        } else if (arg == "--procfs") {
            ok = value(o.procfs);
        } else if (arg == "--sysfs") {
            ok = value(o.sysfs);
        } else {
            // Quotes args[i] rather than `arg`, so the user sees the argument as typed, with any
            // "=value". The index has not moved on this path.
            return {std::nullopt, "unknown option '" + args[i] + "'"};
        }
        if (!ok) {
            // An inline value can fail in two ways: given to a flag ("--tty=1") or left empty for
            // an option that needs one ("--listen="). The list of flag names tells them apart, so
            // a new flag belongs in it as well as in the chain above; otherwise "--flag=x" would
            // be reported as needing a value.
            return {std::nullopt, inlineValue && (arg == "--tty" || arg == "--once" || arg == "--json" ||
                                                  arg == "--openmetrics" || arg == "--csv" || arg == "--color" ||
                                                  arg == "--help" || arg == "--version" || arg == "--show-history")
                                      ? "option '" + arg + "' takes no value"
                                      : "option '" + arg + "' needs a value"};
        }
    }
    // The history mode is settled first and returns, because --json and --csv are valid with it
    // without --once. The checks further down would refuse both.
    if (o.history) {
        if (o.once || o.tty || o.snapshotDir || o.listen || o.webConfig || o.openMetrics) {
            return {std::nullopt, "--history prints the kept history and exits; it goes with --json or --csv alone"};
        }
        if (o.json && o.csv) return {std::nullopt, "--json and --csv cannot be used together"};
        return {o, {}};
    }
    // From here on there is no --history, so --csv has nothing to go with and --json is left with
    // --once alone.
    if (o.csv) return {std::nullopt, "--csv goes with --history"};
    if (o.json && !o.once) return {std::nullopt, "--json goes with --once or --history"};
    if (o.openMetrics && !o.once) return {std::nullopt, "--openmetrics goes with --once"};
    // Reached with both set only when --once is there too, since the two checks above have already
    // refused either format without it.
    if (o.openMetrics && o.json) return {std::nullopt, "--json and --openmetrics cannot be used together"};
    if (o.listen && (o.once || o.snapshotDir)) {
        return {std::nullopt, "--listen serves the running program; it does not go with --once or --snapshot"};
    }
    if (o.webConfig && (o.once || o.snapshotDir)) {
        return {std::nullopt,
                "--web-config configures the running program's endpoint; it does not go with --once or --snapshot"};
    }
    if (o.showHistory && (o.once || o.snapshotDir || o.tty)) {
        return {
            std::nullopt,
            "--show-history opens a window of the running program; it does not go with --once, --snapshot or --tty"};
    }
    return {o, {}};
}

// The defaults named in this text (scale 1, range 1h) are written out by hand: they repeat those
// of Options and parseCommandLine and have to change with them.
std::string usageText() {
    return "Usage: corvella [options]\n"
           "A status-bar system monitor: thermal state, memory, disk and battery at a glance.\n"
           "\n"
           "  --tty             mirror the status title in the terminal, even with a display\n"
           "  --once            take one full reading, print the title and exit\n"
           "  --json            with --once: print the readings as one JSON object;\n"
           "                    with --history: the history\n"
           "  --openmetrics     with --once: print the readings in the OpenMetrics text format\n"
           "  --listen ADDR     also serve the readings to Prometheus at http://ADDR/metrics;\n"
           "                    ADDR is HOST:PORT, or PORT alone for this machine only\n"
           "  --web-config FILE  TLS and basic authentication for --listen, in the web\n"
           "                     configuration format of Prometheus exporters (YAML)\n"
           "  --color           colour the terminal title even when it is not a terminal\n"
           "  --snapshot DIR    take one full reading and write pictures of what a user sees to DIR\n"
           "  --scale N         with --snapshot: N device pixels per point, 1 to 4 (default 1)\n"
           "  --show-history    open the history window (of the copy already running, if any)\n"
           "  --history RANGE   print the kept history of every reading and exit; RANGE is\n"
           "                    1h, 24h or 30d, and may be left out (1h)\n"
           "  --csv             with --history: print it as CSV\n"
           "  --procfs DIR      read /proc from DIR (also CORVELLA_PROCFS)\n"
           "  --sysfs DIR       read /sys from DIR (also CORVELLA_SYSFS)\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Without a display the program runs in the terminal until Ctrl-C.\n";
}

namespace {

// A root chosen by its option, else by its environment variable (empty counts as unset).
std::optional<std::string> givenRoot(const std::optional<std::string>& option, const char* variable,
                                     const char* (*env)(const char*)) {
    // The option is returned as it is, with no test for an empty string, because parseCommandLine
    // refuses an empty value. A null `env` means no environment is consulted.
    if (option) return option;
    if (const char* v = env ? env(variable) : nullptr; v && *v) return std::string(v);
    return std::nullopt;
}

}  // namespace

RootsChoice chooseRoots(const Options& options, const char* (*env)(const char*)) {
    return {givenRoot(options.procfs, "CORVELLA_PROCFS", env).value_or("/proc"),
            givenRoot(options.sysfs, "CORVELLA_SYSFS", env).value_or("/sys")};
}

// Looks only at roots that were given, so the defaults pass untested, while CORVELLA_PROCFS=/proc
// is checked like any other path. Procfs comes first and the first problem ends the search, so the
// user hears of one at a time.
std::optional<std::string> rootsProblem(const Options& options, const char* (*env)(const char*)) {
    auto isDirectory = [](const std::string& path) {
        // stat follows symbolic links, so a link to a directory counts as one.
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (const auto procfs = givenRoot(options.procfs, "CORVELLA_PROCFS", env)) {
        const std::string meminfo = *procfs + "/meminfo";
        struct stat st {};
        // The order matters: st.st_mode is read only after stat has succeeded and filled it. A
        // directory named meminfo is refused even when it is readable.
        if (!isDirectory(*procfs) || ::stat(meminfo.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::access(meminfo.c_str(), R_OK) != 0) {
            return "'" + *procfs + "' is not a procfs tree (a directory with a readable meminfo)";
        }
    }
    if (const auto sysfs = givenRoot(options.sysfs, "CORVELLA_SYSFS", env)) {
        if (!isDirectory(*sysfs) || !isDirectory(*sysfs + "/class")) {
            return "'" + *sysfs + "' is not a sysfs tree (a directory with class/)";
        }
    }
    return std::nullopt;
}

}  // namespace corvella
