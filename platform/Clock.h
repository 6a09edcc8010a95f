#pragma once
// The current date, as seconds since the Unix epoch, and a steady clock for intervals.

namespace corvella::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 UTC, with sub-second precision: the wall clock, which jumps when
    // the system time is set. For dates only. Callable from any thread.
    virtual double now() const = 0;
    // Seconds on a monotonic clock from an unspecified start, with sub-second precision: it never
    // jumps, so every rate (a share of processor time over an interval) is timed on it. Callable
    // from any thread.
    virtual double steady() const = 0;
};

}  // namespace corvella::platform
