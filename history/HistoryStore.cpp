#include "history/HistoryStore.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace corvella::history {

namespace {

constexpr std::int64_t kHourSteps = 3600 / kCycleSeconds;  // 1200
constexpr std::int64_t kMinute = 60;

std::int64_t stepOf(double time) { return static_cast<std::int64_t>(std::ceil(time / static_cast<double>(kCycleSeconds))); }
// The minute a step's end falls in: (60 m, 60 m + 60] is minute m, as the file's rows count them.
std::int64_t minuteOf(std::int64_t time) { return (time - 1) / kMinute; }

// The folders above the file, made as the XDG Base Directory Specification asks (mode 0700).
std::optional<std::string> makeFolders(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return std::nullopt;
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string(std::strerror(ENOTDIR));
    return std::nullopt;
}

}  // namespace

HistoryStore::HistoryStore(Options options) : options_(std::move(options)), ring_(static_cast<std::size_t>(kHourSteps)) {
    if (!options_.say) options_.say = [](const std::string&) {};
    started_ = now();
    minute_.reserve(kMinute / kCycleSeconds + 1);
    writer_ = std::thread([this] { run(); });
}

HistoryStore::~HistoryStore() {
    if (!joined_) {
        flush(true);
        {
            std::lock_guard lock(queueMutex_);
            stopping_ = true;
        }
        queueChanged_.notify_all();
        writer_.join();
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool HistoryStore::stop(std::chrono::milliseconds patience) {
    std::unique_lock lock(queueMutex_);
    if (minuteIndex_ >= 0) {
        jobs_.push_back(Job{std::move(minute_), (minuteIndex_ + 1) * kMinute, now()});
        ++handed_;
        minute_.clear();
    }
    stopping_ = true;
    queueChanged_.notify_all();
    if (!queueChanged_.wait_for(lock, patience, [this] { return finished_; })) return false;
    lock.unlock();
    writer_.join();
    joined_ = true;
    return true;
}

std::int64_t HistoryStore::now() const { return static_cast<std::int64_t>(std::floor(options_.clock->now())); }

void HistoryStore::record(const ReadingSnapshot& snapshot) {
    const std::int64_t step = stepOf(options_.clock->now());
    if (step <= 0) return;
    rrd::Sample sample{step * kCycleSeconds, rowOf(snapshot)};
    {
        std::lock_guard lock(ringMutex_);
        ring_[static_cast<std::size_t>(step % kHourSteps)] = Slot{step, sample.row};
    }
    const std::int64_t minute = minuteOf(sample.time);
    if (minute != minuteIndex_ && !minute_.empty()) {
        {
            std::lock_guard lock(queueMutex_);
            jobs_.push_back(Job{std::move(minute_), 0, sample.time});
            ++handed_;
        }
        queueChanged_.notify_one();
        minute_.clear();
        minute_.reserve(kMinute / kCycleSeconds + 1);
    }
    minuteIndex_ = minute;
    // Two cycles in one step (a late timer, then a prompt one): the later reading stands.
    if (!minute_.empty() && minute_.back().time >= sample.time) {
        if (minute_.back().time == sample.time) minute_.back() = sample;
        return;
    }
    minute_.push_back(sample);
}

void HistoryStore::flush(bool closeMinute) {
    std::unique_lock lock(queueMutex_);
    if (!minute_.empty() || (closeMinute && minuteIndex_ >= 0)) {
        jobs_.push_back(Job{std::move(minute_), closeMinute ? (minuteIndex_ + 1) * kMinute : 0, now()});
        ++handed_;
        minute_.clear();
        queueChanged_.notify_one();
    }
    queueChanged_.wait(lock, [this] { return opened_ && done_ >= handed_; });
}

void HistoryStore::settle() const {
    std::unique_lock lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return opened_ && done_ >= handed_; });
}

HistoryStore::FileState HistoryStore::fileState() const {
    std::lock_guard lock(fileMutex_);
    return state_;
}

void HistoryStore::run() {
    runJobs();
    {
        std::lock_guard lock(queueMutex_);
        finished_ = true;
    }
    queueChanged_.notify_all();
}

void HistoryStore::runJobs() {
    open();
    {
        std::lock_guard lock(queueMutex_);
        opened_ = true;
    }
    queueChanged_.notify_all();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        write(std::move(job));
        {
            std::lock_guard lock(queueMutex_);
            ++done_;
        }
        queueChanged_.notify_all();
    }
}

void HistoryStore::sayOnce(bool& said, const std::string& text) {
    if (said) return;
    said = true;
    options_.say(text);
}

bool HistoryStore::takeLock() {
    if (lockFd_ >= 0) return true;
    const std::string& path = options_.path;
    if (const auto error = makeFolders(path)) {
        sayOnce(saidCannotWrite_, "cannot write the history file " + path + " (" + *error +
                                      "); keeping the last hour in memory only");
        return false;
    }
    // One writer per file: the lock sits on a file beside it, so that moving a broken file aside
    // and starting another never lets a second copy in (flock(2), held until the store ends).
    const std::string lockPath = path + ".lock";
    std::string why;
    const int fd = platform::openRegularFile(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW, platform::kAnySize, &why, 0600);
    if (fd < 0) {
        sayOnce(saidCannotWrite_, "cannot write the history file " + path + " (" + lockPath + ": " + why +
                                      "); keeping the last hour in memory only");
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) {
            // Another copy runs, as the terminal mode may beside the window: nothing is wrong, so
            // nothing is said; this one reads the file and keeps its own hour.
            state_ = FileState::ReadOnly;
        } else {
            sayOnce(saidCannotWrite_, "cannot lock the history file " + path + " (" + std::strerror(why) +
                                          "); keeping the last hour in memory only");
        }
        return false;
    }
    lockFd_ = fd;
    return true;
}

void HistoryStore::open() {
    std::lock_guard lock(fileMutex_);
    const std::string& path = options_.path;
    const std::int64_t started = started_;
    state_ = FileState::MemoryOnly;
    // The first sample falls in the step that holds the start, or later.
    if (takeLock() && ensureFile(stepOf(static_cast<double>(started)) * kCycleSeconds - kCycleSeconds, started)) {
        state_ = FileState::Writing;
    }
    // The hour before this start, as the file's minutes have it (none where the file is not ours).
    std::string error;
    auto before = rrd::fetch(path, Range::Hour, started, &error);
    std::lock_guard ring(ringMutex_);
    before_ = std::move(before);
}

bool HistoryStore::ensureFile(std::int64_t createAfter, std::int64_t now) {
    const std::string& path = options_.path;
    rrd::Inspection file = rrd::inspect(path);
    if (file.kind == rrd::Inspection::Kind::Broken) {
        std::string error;
        const auto moved = rrd::moveAside(path, now, &error);
        if (!moved) {
            sayOnce(saidCannotWrite_, "the history file " + path + " cannot be read (" + file.reason +
                                          ") nor moved aside (" + error + "); keeping the last hour in memory only");
            return false;
        }
        options_.say("the history file " + path + " cannot be read (" + file.reason + "); it was moved to " +
                     *moved + " and a new one started");
        file.kind = rrd::Inspection::Kind::Missing;
    }
    if (file.kind == rrd::Inspection::Kind::Missing) {
        if (const auto error = rrd::create(path, createAfter)) {
            sayOnce(saidCannotWrite_, "cannot write the history file " + path + " (" + *error +
                                          "); keeping the last hour in memory only");
            return false;
        }
        lastWritten_ = createAfter;
        return true;
    }
    lastWritten_ = file.lastUpdate;
    return true;
}

void HistoryStore::write(Job job) {
    std::lock_guard lock(fileMutex_);
    if (state_ == FileState::ReadOnly || state_ == FileState::Opening) return;
    std::vector<rrd::Sample>& samples = job.samples;
    if (job.closeAt > 0) {
        const std::int64_t last = samples.empty() ? lastWritten_ : samples.back().time;
        // Only a minute something was written in is closed; its remaining steps are unknown.
        if (last < job.closeAt && last > job.closeAt - kMinute) samples.push_back(rrd::Sample{job.closeAt, unknownRow()});
    }
    if (samples.empty()) return;
    if (state_ == FileState::MemoryOnly) {
        // Tried again each minute, quietly after the first time: the disk may have room again.
        if (!takeLock() || !ensureFile(samples.front().time - kCycleSeconds, job.handedAt)) return;
        state_ = FileState::Writing;
    }
    const auto later = [this](std::vector<rrd::Sample> all) {
        std::erase_if(all, [this](const rrd::Sample& s) { return s.time <= lastWritten_; });
        return all;
    };
    std::vector<rrd::Sample> due = later(samples);
    if (due.empty()) return;
    auto error = rrd::update(options_.path, due);
    if (error) {
        // The file may have been damaged, replaced or removed under the program: look again.
        const rrd::Inspection file = rrd::inspect(options_.path);
        if (file.kind != rrd::Inspection::Kind::Usable) {
            if (!ensureFile(due.front().time - kCycleSeconds, job.handedAt)) {
                state_ = FileState::MemoryOnly;
                return;
            }
            due = later(samples);
            error = due.empty() ? std::nullopt : rrd::update(options_.path, due);
        }
    }
    if (error) {
        sayOnce(saidCannotWrite_, "cannot write the history file " + options_.path + " (" + *error +
                                      "); keeping the last hour in memory only");
        const rrd::Inspection file = rrd::inspect(options_.path);
        if (file.kind == rrd::Inspection::Kind::Usable) lastWritten_ = std::max(lastWritten_, file.lastUpdate);
        return;
    }
    lastWritten_ = due.back().time;
}

Table HistoryStore::table(Range range) const {
    const std::int64_t t = now();
    if (range == Range::Hour) return hourFromMemory(t);
    std::lock_guard lock(fileMutex_);
    std::string error;
    auto fetched = rrd::fetch(options_.path, range, t, &error);
    return fetched ? std::move(*fetched) : Table{range, 0, 0, {}, {}};
}

Table HistoryStore::hourFromMemory(std::int64_t t) const {
    Table table;
    table.range = Range::Hour;
    table.step = kCycleSeconds;
    const std::int64_t endStep = stepOf(static_cast<double>(t));
    table.start = (endStep - kHourSteps) * kCycleSeconds;
    table.rows.assign(static_cast<std::size_t>(kHourSteps), unknownRow());
    table.maxima.assign(static_cast<std::size_t>(kHourSteps), unknownRow());
    std::lock_guard lock(ringMutex_);
    for (std::int64_t i = 0; i < kHourSteps; ++i) {
        const std::int64_t step = endStep - kHourSteps + 1 + i;
        if (step <= 0) continue;
        const Slot& slot = ring_[static_cast<std::size_t>(step % kHourSteps)];
        const auto r = static_cast<std::size_t>(i);
        if (slot.step == step) {
            table.rows[r] = slot.values;
            table.maxima[r] = slot.values;
        } else if (before_ && before_->step > 0) {
            // A step this copy did not measure: the minute around it, from the file.
            const std::int64_t end = step * kCycleSeconds;
            const std::int64_t m = (end - before_->start + before_->step - 1) / before_->step - 1;
            if (end > before_->start && m >= 0 && static_cast<std::size_t>(m) < before_->rows.size()) {
                table.rows[r] = before_->rows[static_cast<std::size_t>(m)];
                table.maxima[r] = before_->maxima[static_cast<std::size_t>(m)];
            }
        }
    }
    return table;
}

}  // namespace corvella::history
