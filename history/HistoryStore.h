#pragma once
// The history store of the running program: the last hour at the cycle's 3 seconds in memory, and
// the history database (history/Database.h) written in one transaction a minute with that minute's
// 3-second values, by a writer thread of its own so that the cycle never waits for a disk.
//
// A database that cannot be read is moved aside and a fresh one started, and one that cannot be
// written leaves the store on what it holds in memory (tried again each minute, nothing of it
// dropped within the hour): each said once through `say`. Another copy of the program holding the
// lock (the terminal mode beside the window) leaves this one reading it, never writing, without a
// word. A file of rrdtool's format that earlier versions kept is imported once, then renamed
// `<file>.imported`.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/Database.h"
#include "history/History.h"
#include "platform/Clock.h"

namespace corvella::history {

class HistoryStore final : public Source {
public:
    struct Options {
        std::string path;                              // the history database
        std::shared_ptr<const platform::Clock> clock;  // its wall clock dates the samples
        // Tells the user about the file, once per problem (the program writes a line on stderr).
        // Called on the writer thread.
        std::function<void(const std::string&)> say;
        std::string importPath;  // a file of rrdtool's format to import once; empty: none
    };
    // Starts the writer, which opens (or makes) the file and reads the hour before this start.
    explicit HistoryStore(Options options);
    // Writes what is waiting, the minute closed, then stops the writer.
    ~HistoryStore() override;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // One cycle's snapshot, into the hour and into the minute the writer gets when the next minute
    // starts. Main thread (a cycle subscriber); a few microseconds.
    void record(const ReadingSnapshot& snapshot);
    // Hands over the minute so far and waits until the writer has done all it was given (at quit:
    // a copy started later in the same minute adds its samples to the same minute's row). Main
    // thread.
    void flush(bool closeMinute = false);
    // Waits until the writer has opened the file and done what it was handed, handing nothing.
    void settle() const;
    // At quit: hands over the minute so far, closed, and ends the writer, waiting at most
    // `patience` for it. False when the writer is still busy then (a disk that does not answer):
    // the store must then be left undestroyed (released, not deleted), as its writer still uses
    // it; the process ends around it. Main thread; the store takes no samples afterwards.
    bool stop(std::chrono::milliseconds patience);

    // The hour from memory at 3 s (the part before this start from the database's 3-second rows),
    // the day at 1 minute and the month at 1 hour from the database; unknown rows where neither
    // has them. Main thread; the day and the month wait for a write in progress.
    Table table(Range range) const override;

    enum class FileState {
        Opening,     // the writer has not looked at the file yet
        Writing,     // this copy writes the file
        ReadOnly,    // another copy writes it: this one reads it and keeps its own hour in memory
        MemoryOnly,  // the file cannot be written: the hour in memory only (tried again each minute)
    };
    FileState fileState() const;
    const std::string& path() const { return options_.path; }

private:
    struct Sample {
        std::int64_t time = 0;  // the end of its 3-second step
        Row row{};
    };
    struct Job {
        std::vector<Sample> samples;
        std::int64_t handedAt = 0;  // the clock when handed: the writer never reads the clock
    };
    struct Slot {
        std::int64_t step = -1;  // the 3-second step (time / 3) whose values these are
        Row values{};
    };

    void run();
    void runJobs();
    void open();
    // The clock is read on the main thread only.
    // Takes the file's lock: false (state set) when another copy holds it or it cannot be taken.
    bool takeLock();
    // Opens the database (moving a broken one aside and starting another); false where it cannot
    // be written.
    bool openDatabase(std::int64_t now, bool quiet);
    void importOnce(std::int64_t now);
    void removeStaleTemporaries();
    void write(Job job);
    void sayOnce(bool& said, const std::string& text);
    std::int64_t now() const;
    Table hourFromMemory(std::int64_t now) const;

    Options options_;
    // When the store was made: the file is created to take samples from then on, whenever the
    // writer gets to it, and the hour before it is the file's.
    std::int64_t started_ = 0;

    // The hour: a ring of 1200 steps, and the file's minutes of the hour before this start.
    mutable std::mutex ringMutex_;
    std::vector<Slot> ring_;
    std::optional<Table> before_;  // the database's hour before this start at 3 s, read at the start

    // The minute being gathered, on the main thread.
    std::vector<Sample> minute_;
    std::int64_t minuteIndex_ = -1;

    // The writer's queue.
    mutable std::mutex queueMutex_;
    mutable std::condition_variable queueChanged_;
    std::deque<Job> jobs_;
    std::uint64_t handed_ = 0;
    std::uint64_t done_ = 0;
    bool opened_ = false;
    bool stopping_ = false;
    bool finished_ = false;  // the writer's loop has ended
    bool joined_ = false;

    // The file, on the writer thread; `fileMutex_` also guards the reads of the day and the month.
    mutable std::mutex fileMutex_;
    FileState state_ = FileState::Opening;
    // Written by this copy, or only read (ReadOnly: opened when first wanted if it was not there).
    mutable std::unique_ptr<db::Database> db_;
    std::vector<db::Sensor> sensors_;  // the columns, in column order
    std::vector<Sample> pending_;      // what could not be written yet (the disk full), ≤ an hour
    std::int64_t lastWritten_ = 0;
    // The day and the month as last read: a window refreshed each cycle reads the file again only
    // when a write changed it or the range moved on a row.
    struct Cached {
        std::uint64_t writes = 0;
        Table table;
    };
    std::uint64_t writes_ = 0;
    mutable std::array<std::optional<Cached>, 3> cached_;
    int lockFd_ = -1;
    bool saidCannotWrite_ = false;
    bool saidClockBack_ = false;
    bool saidImport_ = false;

    std::thread writer_;
};

}  // namespace corvella::history
