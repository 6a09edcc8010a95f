#pragma once
// The current date, as seconds since the Unix epoch.

namespace corvella::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 UTC, with sub-second precision. Callable from any thread.
    virtual double now() const = 0;
};

}  // namespace corvella::platform
