#pragma once
// Basic authentication (RFC 7617) against bcrypt hashes, checked off the caller's thread.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvella {

struct HttpLibraries;

// Checks passwords against the configured users' bcrypt hashes with the system's crypt (libxcrypt).
// A bcrypt check costs tens of milliseconds on purpose, so it runs on a few workers of its own
// with a short queue: a flood of wrong passwords fills the queue and is turned away (submit()
// answers false at once) instead of delaying anyone else. A password once found right is
// remembered (as a keyed hash, never in the clear), so a scraper that is let in pays for bcrypt
// once, not on every scrape. An unknown user costs a bcrypt check all the same, so the answer's
// timing does not tell which users exist.
//
// Threads: every member may be called from any thread; `done` runs on a worker (or, for jobs still
// queued at shutdown(), on the thread that called it, with `false`).
class BasicAuth {
public:
    explicit BasicAuth(std::map<std::string, std::string> users, std::size_t workers = 2, std::size_t queueLimit = 8);
    ~BasicAuth();  // shutdown() first
    // Ends the checks: waits for those under way, refuses those queued (`done(false)`), and makes
    // every later submit() answer false. Idempotent.
    void shutdown();
    BasicAuth(const BasicAuth&) = delete;
    BasicAuth& operator=(const BasicAuth&) = delete;

    // True when this user was let in with this very password before: no bcrypt needed.
    bool knownGood(const std::string& user, const std::string& password) const;
    // Queues a bcrypt check; false when the queue is full (nothing is queued then).
    bool submit(std::string user, std::string password, std::function<void(bool granted)> done);
    // The check itself, on the calling thread (what the workers run).
    bool verify(const std::string& user, const std::string& password);

private:
    using Digest = std::array<unsigned char, 32>;
    Digest digest(const std::string& user, const std::string& password) const;
    void work();

    struct Job {
        std::string user, password;
        std::function<void(bool)> done;
    };
    const std::map<std::string, std::string> users_;
    const std::size_t queueLimit_;
    std::array<unsigned char, 32> key_{};  // random per run: the remembered digests mean nothing elsewhere
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::map<std::string, Digest> knownGood_;  // one per user: its last password found right
    const HttpLibraries* http_;                // null when the libraries cannot be loaded: nobody is let in
    std::vector<std::thread> workers_;
};

// Equal in time whatever the contents: the comparison of a secret with a guess.
bool equalInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t size);

}  // namespace corvella
