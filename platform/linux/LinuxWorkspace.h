#pragma once
// Running applications read from procfs and matched to the session's desktop entries.
#include <memory>
#include <string>
#include <vector>

#include "platform/Roots.h"
#include "platform/Workspace.h"

namespace corvella::platform {

// A process is a regular application when it belongs to the user running the program and either
// it is the first process of the systemd unit its desktop started a visible desktop entry in (see
// AppUnits.h; read from /proc/PID/cgroup, so wrappers, Flatpaks and Snaps are found), or its
// program, by executable or argv[0], is the one a visible desktop entry starts. A child with the
// same entry as its parent, or inside its parent's application unit without an entry of its own,
// is that application's helper, so accessory. Name = the entry's Name in the interface language,
// icon = the entry's Icon from the icon theme. Everything else is accessory, named by its command.
// A unit holds one application, its first process; others whose parent lies outside (a daemon it
// left behind) are its helpers.
//
// An application is made of (processes()) its own process and the helpers that belong to it: a
// process belongs to its nearest regular ancestor when both run in the same cgroup, else to the
// application whose unit it runs in, else to its nearest regular ancestor if that one was not
// found by a unit (an application started from a shell is its tree; one started in a unit is
// that unit). Parents are read when a process is first seen; one whose parent has ended since
// (it was re-parented to init or a subreaper) is read again, so it leaves the tree, and a new
// process under the old parent's pid adopts nothing.
//
// A process is classified once, when first seen; later listings re-read nothing of a known process
// as long as its /proc/PID directory is the same one (procfs makes a new directory inode for every
// new process), and otherwise compare the start time of /proc/PID/stat. A listing therefore costs
// one directory read plus the files of new processes only, and on the program's own procfs not
// even the directory read while /proc/loadavg tells that no process has started or ended since.
//
// Regular applications get a pidfd while they are listed, and terminate() signals through it, so
// a pid that has since been reused is never signalled. Pidfds are only taken when the procfs root
// is this process's own (its `self` names our pid); on a fake tree or another pid namespace's
// procfs, terminate() refuses. Main thread only.
class LinuxWorkspace : public Workspace {
public:
    // `dataDirs`: the folders whose applications/ subfolders hold desktop entries, highest
    // precedence first. `language`: an interface language code ("pt", "zh-Hant") or POSIX locale.
    LinuxWorkspace(Roots roots, std::vector<std::string> dataDirs, const std::string& language);
    ~LinuxWorkspace() override;
    LinuxWorkspace(const LinuxWorkspace&) = delete;
    LinuxWorkspace& operator=(const LinuxWorkspace&) = delete;

    std::vector<std::shared_ptr<RunningApplication>> runningApplications() override;
    bool openURL(const std::string& url) override;

    // Renames the listed applications for a new interface language.
    void setLanguage(const std::string& language) override;

    // $XDG_DATA_HOME (default ~/.local/share), then $XDG_DATA_DIRS (default /usr/local/share:/usr/share),
    // as the XDG Base Directory Specification orders them.
    static std::vector<std::string> standardDataDirs();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvella::platform
