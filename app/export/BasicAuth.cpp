#include "app/export/BasicAuth.h"

#include <string.h>  // explicit_bzero

#include <cstring>
#include <memory>

#include "app/export/HttpLibraries.h"

namespace corvella {

bool equalInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t size) {
    volatile unsigned char difference = 0;
    // Differing bits accumulate and the loop has no early exit: 0x41 against 0x43 leaves 0x02 set,
    // whatever follows. The volatile keeps the compiler from adding a shortcut.
    for (std::size_t i = 0; i < size; ++i) difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

BasicAuth::BasicAuth(std::map<std::string, std::string> users, std::size_t workers, std::size_t queueLimit)
    : users_(std::move(users)), queueLimit_(queueLimit), http_(httpLibraries()) {
    // Without the libraries there is no keyed hash to remember a password by, nor crypt to check
    // one: every check refuses.
    if (http_) http_->gnutls_rnd(GNUTLS_RND_KEY, key_.data(), key_.size());
    // Zero workers becomes one, or queued jobs would never run. The threads start last because
    // verify() reads the key without a lock.
    for (std::size_t i = 0; i < (workers == 0 ? 1 : workers); ++i) workers_.emplace_back([this] { work(); });
}

BasicAuth::~BasicAuth() { shutdown(); }

void BasicAuth::shutdown() {
    std::deque<Job> left;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Taking the queue out under the lock lets the callbacks run without it. A second call
        // finds nothing left to refuse.
        left.swap(queue_);
    }
    wake_.notify_all();
    for (auto& t : workers_) {
        if (t.joinable()) t.join();
    }
    for (auto& job : left) job.done(false);
}

BasicAuth::Digest BasicAuth::digest(const std::string& user, const std::string& password) const {
    // HMAC-SHA-256 over "user NUL password": a user name cannot run into the password.
    std::string message = user;
    // Without the separator, "ab" with "c" and "a" with "bc" would give the same digest.
    message.push_back('\0');
    message += password;
    Digest d{};
    http_->gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), message.data(), message.size(), d.data());
    ::explicit_bzero(message.data(), message.size());
    return d;
}

bool BasicAuth::knownGood(const std::string& user, const std::string& password) const {
    if (!http_) return false;
    const Digest d = digest(user, password);
    const std::lock_guard lock(mutex_);
    const auto it = knownGood_.find(user);
    return it != knownGood_.end() && equalInConstantTime(it->second.data(), d.data(), d.size());
}

bool BasicAuth::submit(std::string user, std::string password, std::function<void(bool)> done) {
    {
        const std::lock_guard lock(mutex_);
        // Only waiting jobs count towards the limit: with 2 workers and a limit of 8, up to 10
        // checks can be in hand. On false, the callback is never called, so the caller must answer
        // the request itself.
        if (stopping_ || queue_.size() >= queueLimit_) return false;
        queue_.push_back({std::move(user), std::move(password), std::move(done)});
    }
    wake_.notify_one();
    return true;
}

bool BasicAuth::verify(const std::string& user, const std::string& password) {
    if (users_.empty() || !http_) return false;
    const auto it = users_.find(user);
    // An unknown user is checked against some user's hash, and refused whatever the outcome.
    const std::string& hash = it != users_.end() ? it->second : users_.begin()->second;
    // crypt_rn: the reentrant form with the caller's work area (about 32 KiB), never static state.
    auto area = std::make_unique<crypt_data>();
    const char* out = http_->crypt_rn(password.c_str(), hash.c_str(), area.get(), sizeof(crypt_data));
    // A password with a NUL cut short by c_str() is never the password: refuse it outright.
    const bool match = out != nullptr && out[0] != '*' && password.find('\0') == std::string::npos &&
                       std::strlen(out) == hash.size() &&
                       equalInConstantTime(reinterpret_cast<const unsigned char*>(out),
                                           reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
    std::memset(area.get(), 0, sizeof(crypt_data));
    const bool granted = match && it != users_.end();
    if (granted) {
        const Digest d = digest(user, password);
        const std::lock_guard lock(mutex_);
        knownGood_[user] = d;
    }
    return granted;
}

void BasicAuth::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping wins over a non-empty queue; shutdown() refuses what remains.
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // The lock must be released by now, since verify() takes the same non-recursive mutex to
        // store a digest.
        const bool granted = verify(job.user, job.password);
        ::explicit_bzero(job.password.data(), job.password.size());
        job.done(granted);
    }
}

}  // namespace corvella
