#include "platform/linux/SignalQuit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <QSocketNotifier>

namespace corvella::platform {

namespace {

// The write end of the pipe, read by the handler; -1 when no instance is installed.
volatile sig_atomic_t gWriteFd = -1;

extern "C" void onQuitSignal(int sig) {
    const int saved = errno;
    const int fd = gWriteFd;
    if (fd >= 0) {
        // The signal's number (every one below 128), so that the reader knows which came.
        const auto byte = static_cast<unsigned char>(sig);
        (void)!::write(fd, &byte, 1);  // a full pipe already holds a pending quit
    }
    errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> quit, std::initializer_list<int> signalNumbers)
    : quit_(std::move(quit)) {
    if (gWriteFd >= 0 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    gWriteFd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : signalNumbers) {
        struct sigaction old {};
        if (::sigaction(sig, &action, &old) == 0) previous_[sig] = old;
    }
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] {
        unsigned char buf[64];
        std::set<int> came;
        for (ssize_t n; (n = ::read(pipe_[0], buf, sizeof buf)) > 0;) came.insert(buf, buf + n);
        const bool quit = std::any_of(came.begin(), came.end(), [this](int sig) { return instead_.count(sig) == 0; });
        if (quit) {
            restore();
            if (quit_) quit_();
            return;
        }
        // A signal that came several times before the loop looked runs its task once.
        for (const int sig : came) {
            const auto task = instead_.find(sig);
            if (task != instead_.end()) task->second();
        }
    });
}

void QuitOnSignals::instead(int signalNumber, std::function<void()> task) {
    if (task) {
        instead_[signalNumber] = std::move(task);
    } else {
        instead_.erase(signalNumber);
    }
}

QuitOnSignals::~QuitOnSignals() {
    // Handlers go first, then the notifier, then the descriptors, so neither uses a closed pipe.
    restore();
    delete notifier_;
    if (pipe_[0] >= 0) {
        gWriteFd = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
}

void QuitOnSignals::restore() {
    for (const auto& [sig, old] : previous_) ::sigaction(sig, &old, nullptr);
    previous_.clear();
}

}  // namespace corvella::platform
