#include "history/HistoryStore.h"

#include "history/FileSource.h"
#include "history/RrdFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <sys/types.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace corvella::history {

namespace {

constexpr std::int64_t kHourSteps = 3600 / kCycleSeconds;  // 1200
constexpr std::int64_t kMinute = 60;

std::int64_t stepOf(double time) {
    return static_cast<std::int64_t>(std::ceil(time / static_cast<double>(kCycleSeconds)));
}
// The minute a step's end falls in: (60 m, 60 m + 60] is minute m, as the file's rows count them.
std::int64_t minuteOf(std::int64_t time) { return (time - 1) / kMinute; }
// At most an hour of samples waits for a disk with room again.
constexpr std::size_t kMaxPending = static_cast<std::size_t>(kHourSteps);

// The folders above the file, made as the XDG Base Directory Specification asks (mode 0700).
std::optional<std::string> makeFolders(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return std::nullopt;
    std::filesystem::path partial;
    // Each level is made in turn, as mkdir makes only one: for "a/b/c.file" first "a", then "a/b".
    // A level that exists already is left as it is.
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
    }
    // EEXIST is also what mkdir reports when a plain file has the name, so the result is checked
    // to be a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string(std::strerror(ENOTDIR));
    return std::nullopt;
}

}  // namespace

HistoryStore::HistoryStore(Options options)
    : options_(std::move(options)), ring_(static_cast<std::size_t>(kHourSteps)) {
    if (!options_.say) options_.say = [](const std::string&) {};
    for (const ColumnInfo& c : columns()) sensors_.push_back(db::Sensor{std::string(c.key), db::unitOfKey(c.key)});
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
    if (!minute_.empty()) {
        jobs_.push_back(Job{std::move(minute_), now()});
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
    Sample sample{step * kCycleSeconds, rowOf(snapshot)};
    {
        std::lock_guard lock(ringMutex_);
        ring_[static_cast<std::size_t>(step % kHourSteps)] = Slot{step, sample.row};
    }
    const std::int64_t minute = minuteOf(sample.time);
    if (minute != minuteIndex_ && !minute_.empty()) {
        {
            std::lock_guard lock(queueMutex_);
            jobs_.push_back(Job{std::move(minute_), sample.time});
            ++handed_;
        }
        queueChanged_.notify_one();
        minute_.clear();
        minute_.reserve(kMinute / kCycleSeconds + 1);
    }
    minuteIndex_ = minute;
    // Two cycles in one step (a late timer, then a prompt one): the later reading stands. A clock
    // set back within the minute: what was gathered after the new time goes to the writer first,
    // which discards what is dated after it.
    if (!minute_.empty() && minute_.back().time >= sample.time) {
        if (minute_.back().time == sample.time) {
            minute_.back() = sample;
            return;
        }
        {
            std::lock_guard lock(queueMutex_);
            jobs_.push_back(Job{std::move(minute_), sample.time});
            ++handed_;
        }
        queueChanged_.notify_one();
        minute_.clear();
    }
    minute_.push_back(sample);
}

void HistoryStore::flush(bool) {
    std::unique_lock lock(queueMutex_);
    if (!minute_.empty()) {
        jobs_.push_back(Job{std::move(minute_), now()});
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
    // The flag is never reset, and the failures that share it count as one problem: after a folder
    // error, a later lock error is not said.
    if (said) return;
    said = true;
    options_.say(text);
}

bool HistoryStore::takeLock() {
    if (lockFd_ >= 0) return true;
    const std::string& path = options_.path;
    if (const auto error = makeFolders(path)) {
        sayOnce(saidCannotWrite_,
                "cannot write the history file " + path + " (" + *error + "); keeping the last hour in memory only");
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

void HistoryStore::removeStaleTemporaries() {
    // What an earlier version left when it was stopped while making its file: `<file>.new-XXXXXX`.
    if (options_.importPath.empty()) return;
    const std::filesystem::path import(options_.importPath);
    const std::string folder = import.parent_path().string();
    const std::string prefix = import.filename().string() + ".new-";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(::dirfd(dir), e->d_name, 0);
        }
    }
    ::closedir(dir);
}

void HistoryStore::open() {
    std::lock_guard lock(fileMutex_);
    const std::int64_t started = started_;
    state_ = FileState::MemoryOnly;
    if (takeLock()) {
        removeStaleTemporaries();
        if (openDatabase(started, false)) {
            state_ = FileState::Writing;
            // A clock that was set ahead, then corrected while the program was stopped.
            if (db_->newestTime() > started + kCycleSeconds) {
                const std::int64_t removed = db_->discardAfter(started);
                sayOnce(saidClockBack_,
                        "the history held " + std::to_string(removed) +
                            " rows dated after the clock's time; the clock was set back, and they were discarded");
            }
            lastWritten_ = db_->newestTime();
            importOnce(started);
        }
    } else if (state_ == FileState::ReadOnly) {
        db_ = db::Database::openForReading(options_.path, nullptr);
    }
    // The hour before this start, at 3 s as the database has it.
    std::optional<Table> before;
    if (db_) before = readTable(*db_, Range::Hour, started, nullptr);
    std::lock_guard ring(ringMutex_);
    before_ = std::move(before);
}

bool HistoryStore::openDatabase(std::int64_t now, bool quiet) {
    const std::string& path = options_.path;
    db_.reset();
    ++writes_;
    const auto cannotWrite = [&](const std::string& why) {
        if (!quiet) {
            sayOnce(saidCannotWrite_,
                    "cannot write the history file " + path + " (" + why + "); keeping the last hour in memory only");
        }
        return false;
    };
    if (const auto error = makeFolders(path)) return cannotWrite(*error);
    db::OpenResult opened;
    db_ = db::Database::openForWriting(path, &opened);
    if (db_) return true;
    if (opened.kind != db::OpenResult::Kind::Broken) return cannotWrite(opened.reason);
    std::string error;
    const auto moved = db::moveAside(path, now, &error);
    if (!moved) return cannotWrite(opened.reason + "; nor can it be moved aside: " + error);
    options_.say("the history file " + path + " cannot be read (" + opened.reason + "); it was moved to " + *moved +
                 " and a new one started");
    db_ = db::Database::openForWriting(path, &opened);
    return db_ ? true : cannotWrite(opened.reason);
}

void HistoryStore::importOnce(std::int64_t now) {
    const std::string& from = options_.importPath;
    if (from.empty() || !db_ || db_->mark("imported " + from)) return;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return;  // nothing to import
    if (!S_ISREG(st.st_mode)) {
        sayOnce(saidImport_, "the earlier history file " + from + " was not imported: it is " +
                                 platform::fileKindName(st.st_mode) + ", not a regular file");
        return;
    }
    const rrd::Inspection file = rrd::inspect(from);
    if (file.kind != rrd::Inspection::Kind::Usable) {
        std::string error;
        // Moved aside as a broken database is (it has no log beside it to go with it).
        const auto moved = db::moveAside(from, now, &error);
        sayOnce(saidImport_, "the earlier history file " + from + " cannot be read (" + file.reason + "); " +
                                 (moved ? "it was moved to " + *moved : "it was left as it is (" + error + ")"));
        return;
    }
    // The file's 24 hours at 1 minute and 30 days at 1 hour, each at the tier of its step; a row
    // the database already holds (the program ran since) stays as it was measured.
    std::string failure;
    for (const Range range : {Range::Day, Range::Month}) {
        std::string error;
        const auto table = rrd::fetch(from, range, file.lastUpdate, &error);
        if (!table) {
            failure = error;
            break;
        }
        std::vector<db::CycleSample> averages, maxima;
        for (std::size_t i = 0; i < table->rows.size(); ++i) {
            const std::int64_t time = table->start + static_cast<std::int64_t>(i + 1) * table->step;
            if (time > lastWritten_ && lastWritten_ > 0) break;
            averages.push_back({time, std::vector<double>(table->rows[i].begin(), table->rows[i].end())});
            maxima.push_back({time, i < table->maxima.size()
                                        ? std::vector<double>(table->maxima[i].begin(), table->maxima[i].end())
                                        : std::vector<double>()});
        }
        const db::Tier tier = range == Range::Day ? db::Tier::Minute : db::Tier::Hour;
        if (auto e = db_->writeAggregates(tier, sensors_, averages, maxima, table->step / kCycleSeconds)) {
            failure = *e;
            break;
        }
    }
    if (!failure.empty()) {
        sayOnce(saidImport_, "the earlier history file " + from + " could not be imported (" + failure +
                                 "); it is tried again at the next start");
        return;
    }
    // Marked in the database too, so that a file renamed back (or one that cannot be renamed) is
    // not imported twice.
    db_->setMark("imported " + from, std::to_string(file.lastUpdate));
    const std::string done = from + ".imported";
    ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, done.c_str(), RENAME_NOREPLACE);
}

void HistoryStore::write(Job job) {
    std::lock_guard lock(fileMutex_);
    if (state_ == FileState::ReadOnly || state_ == FileState::Opening) return;
    pending_.insert(pending_.end(), job.samples.begin(), job.samples.end());
    if (pending_.size() > kMaxPending)
        pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(kMaxPending));
    if (pending_.empty()) return;
    if (state_ == FileState::MemoryOnly) {
        // Tried again each minute, quietly after the first time: the disk may have room again.
        if (!takeLock() || !openDatabase(job.handedAt, true)) return;
        state_ = FileState::Writing;
        lastWritten_ = std::max(lastWritten_, db_->newestTime());
    }
    // The clock was set back: what is dated after the first of these samples was stamped by a
    // clock that ran ahead, and goes; recording goes on from here. A copy started within the step
    // its predecessor ended in overlaps it by that step, which is nothing wrong (the later sample
    // replaces the earlier).
    const std::int64_t first = pending_.front().time;
    if (first + kCycleSeconds < lastWritten_) {
        const std::int64_t removed = db_->discardAfter(first - kCycleSeconds);
        ++writes_;
        sayOnce(saidClockBack_, "the clock was set back: " + std::to_string(removed) +
                                    " rows of the history dated after it were discarded");
        lastWritten_ = db_->newestTime();
    }
    std::vector<db::CycleSample> cycles;
    cycles.reserve(pending_.size());
    for (const Sample& s : pending_) cycles.push_back({s.time, std::vector<double>(s.row.begin(), s.row.end())});
    auto error = db_->writeCycles(sensors_, cycles);
    if (error) {
        // The file may have been damaged, replaced or removed under the program: look again.
        if (openDatabase(job.handedAt, false)) error = db_->writeCycles(sensors_, cycles);
    }
    if (error) {
        sayOnce(saidCannotWrite_, "cannot write the history file " + options_.path + " (" + *error +
                                      "); keeping the last hour in memory only");
        if (!db_) state_ = FileState::MemoryOnly;
        return;
    }
    lastWritten_ = std::max(lastWritten_, pending_.back().time);
    pending_.clear();
    ++writes_;
}

Table HistoryStore::table(Range range) const {
    const std::int64_t t = now();
    if (range == Range::Hour) return hourFromMemory(t);
    std::lock_guard lock(fileMutex_);
    // A reader beside a copy that had not made the file yet when this one started looks again.
    if (!db_ && state_ == FileState::ReadOnly) db_ = db::Database::openForReading(options_.path, nullptr);
    if (!db_) return Table{range, 0, 0, {}, {}};
    std::optional<Cached>& cached = cached_[static_cast<std::size_t>(range)];
    // Another copy's writes are not seen here: a reader reads each time.
    const bool ours = state_ == FileState::Writing;
    if (ours && cached && cached->writes == writes_ && cached->table.start == gridOf(range, t).start)
        return cached->table;
    auto read = readTable(*db_, range, t, nullptr);
    if (!read) return Table{range, 0, 0, {}, {}};
    cached = Cached{writes_, *read};
    return std::move(*read);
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
        } else if (before_ && before_->step == kCycleSeconds) {
            // A step this copy did not measure: as the database kept it before this start.
            const std::int64_t end = step * kCycleSeconds;
            const std::int64_t m = (end - before_->start) / kCycleSeconds - 1;
            if (end > before_->start && m >= 0 && static_cast<std::size_t>(m) < before_->rows.size()) {
                table.rows[r] = before_->rows[static_cast<std::size_t>(m)];
                table.maxima[r] = before_->maxima[static_cast<std::size_t>(m)];
            }
        }
    }
    return table;
}

}  // namespace corvella::history
