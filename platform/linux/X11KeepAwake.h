#pragma once
// Keeping the display awake with what the display server itself offers, for desktops that run no
// screen-saver service: on X11, the screen saver suspended and display power management held off.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvella::platform {

// One way to keep the display awake, counted: it holds while any hold is unreleased. Main thread
// only.
class DisplayKeeper {
public:
    virtual ~DisplayKeeper() = default;
    // Holds the display awake once more; false when this display offers no way to.
    virtual bool hold() = 0;
    // Ends one hold; the last one gives the display back as it found it.
    virtual void release() = 0;
};

// One connection to an X server, and the requests the keeper makes on it; each waits for the
// server's answer. The connection closes when the object goes.
class XServerSession {
public:
    virtual ~XServerSession() = default;
    // MIT-SCREEN-SAVER Suspend (extension version 1.1 or later); false when the server has no
    // such request or refused it.
    virtual bool suspendScreenSaver(bool suspend) = 0;
    // Whether DPMS is enabled, or nothing when the server has no DPMS extension.
    virtual std::optional<bool> dpmsEnabled() = 0;
    virtual bool setDpmsEnabled(bool enabled) = 0;
};

// Opens a session, or gives null when there is no X server to talk to.
using XServerOpener = std::function<std::unique_ptr<XServerSession>()>;

// The X server at `display` through xcb (as for XOpenDisplay; empty: $DISPLAY).
XServerOpener xcbServer(const std::string& display = {});

// The X server's own: its screen saver suspended, which the server ends by itself when the client
// that asked goes, and DPMS switched off while held when it was on, and switched on again at the
// last release (DPMS is the server's, not the client's: it outlives a connection, so only a
// release turns it back on, exactly to what it was). The first hold opens a session of its own,
// the last release closes it; a keeper that goes releases every hold. Each call makes a few round
// trips to the server.
class X11KeepAwake : public DisplayKeeper {
public:
    explicit X11KeepAwake(XServerOpener open);
    ~X11KeepAwake() override;
    X11KeepAwake(const X11KeepAwake&) = delete;
    X11KeepAwake& operator=(const X11KeepAwake&) = delete;

    bool hold() override;
    void release() override;

    // The display this program shows itself on when that is X11 (Qt's xcb platform, asked at each
    // first hold); elsewhere (Wayland, off-screen) a keeper that never holds.
    static std::shared_ptr<DisplayKeeper> ofThisProgram();

private:
    void giveBack();

    XServerOpener open_;
    std::unique_ptr<XServerSession> session_;
    int holds_ = 0;
    bool dpmsSwitchedOff_ = false;  // DPMS was on, and the first hold switched it off
};

}  // namespace corvella::platform
