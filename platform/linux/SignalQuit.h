#pragma once
// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) quit the program the normal way: the signal handler only writes a
// byte to a pipe (async-signal-safe); the event loop reads it and calls `quit` on the main thread. A signal may be
// given another task instead (SIGHUP: read the configuration again).
#include <functional>
#include <initializer_list>
#include <map>

#include <signal.h>

class QSocketNotifier;

namespace corvella::platform {

class QuitOnSignals {
public:
    // Installs the handlers. One instance at a time; main thread only, after the application
    // object exists. After the first signal the previous handlers are back, so a second Ctrl-C
    // ends a program whose quitting hangs.
    explicit QuitOnSignals(std::function<void()> quit,
                           std::initializer_list<int> signalNumbers = {SIGINT, SIGTERM, SIGHUP});
    // Puts the previous handlers back.
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // From now on `signalNumber` (one of those installed) runs `task` on the main thread instead of
    // quitting, each time it comes; an empty `task` makes it quit again.
    void instead(int signalNumber, std::function<void()> task);

    // False when the pipe or a handler could not be set up; the signals then act as before.
    bool active() const { return notifier_ != nullptr; }

private:
    void restore();

    std::function<void()> quit_;
    std::map<int, std::function<void()>> instead_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::map<int, struct sigaction> previous_;
};

}  // namespace corvella::platform
