#pragma once
// The running applications of the desktop session, and opening web pages.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>

namespace corvella::platform {

// The numbering of the desktop the program was designed against: regular applications have a
// window and a place in the task switcher; accessory ones (helpers, daemons, other users'
// processes) do not.
enum class ActivationPolicy : int { Regular = 0, Accessory = 1, Prohibited = 2 };

// One process of an application: its pid, and when it started (in the host's units, as
// Host::taskSample gives it; 0: not known), which tells it from a later process reusing the pid.
struct ProcessRef {
    int pid = 0;
    std::uint64_t startTime = 0;
    bool operator==(const ProcessRef&) const = default;
};

// One running process as the workspace sees it. Main thread only.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    virtual int processIdentifier() const = 0;
    // The name in the interface language, or nullopt when the process has none.
    virtual std::optional<std::string> localizedName() const = 0;
    // A null icon when the application has none.
    virtual QIcon icon() const = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    // The desktop file id of the entry it was matched to ("org.gnome.Nautilus.desktop"); empty
    // for a process without one.
    virtual std::string desktopId() const { return {}; }
    // Every process the application is made of as of the last listing, its own first: what its
    // processor share and memory are summed over. Each process belongs to one application at most.
    virtual std::vector<ProcessRef> processes() const { return {ProcessRef{processIdentifier(), 0}}; }
    // Asks the application to quit. False when the request could not be delivered (it is gone,
    // or it is not ours to ask). Never signals another process that reuses the pid.
    virtual bool terminate() = 0;
};

// Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Every running process, in ascending pid order.
    virtual std::vector<std::shared_ptr<RunningApplication>> runningApplications() = 0;
    // Opens an http or https address in the user's browser; any other scheme is refused (false).
    virtual bool openURL(const std::string& url) = 0;
    // Names applications in another interface language ("pt", "zh-Hant") from now on, the
    // handles already listed included.
    virtual void setLanguage(const std::string& language) = 0;
};

}  // namespace corvella::platform
