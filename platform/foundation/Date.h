#pragma once
// A point in time as the program stores it: seconds since the reference date
// 2001-01-01 00:00:00 UTC (the form stored files and peers use).

#include "platform/foundation/Clock.h"

#include <compare>
#include <cstdint>

namespace platform {

struct Date {
    static constexpr double kReferenceDateUnixSeconds = 978307200.0;  // 2001-01-01T00:00:00Z

    double timeIntervalSinceReferenceDate = 0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate)
        : timeIntervalSinceReferenceDate(secondsSinceReferenceDate) {}

    // Now, from the wall clock in use (Clock::current()).
    static Date now();
    static constexpr Date distantPast() { return Date(-63114076800.0); }   // 0001-01-01
    static constexpr Date distantFuture() { return Date(63113904000.0); }  // 4001-01-01
    static constexpr Date fromUnixTime(double seconds) { return Date(seconds - kReferenceDateUnixSeconds); }
    static Date fromWallTime(WallTime time);

    constexpr double timeIntervalSince1970() const { return timeIntervalSinceReferenceDate + kReferenceDateUnixSeconds; }
    constexpr double timeIntervalSince(Date other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }
    // Seconds from now to this date (negative for a date in the past).
    double timeIntervalSinceNow() const { return timeIntervalSince(now()); }
    constexpr Date addingTimeInterval(double seconds) const { return Date(timeIntervalSinceReferenceDate + seconds); }
    // Milliseconds since 1970, the unit ICU calendars use, rounded to the
    // microsecond so that 0.042 s reads as 42 ms, not 41.999...
    double icuDate() const;
    static constexpr Date fromICUDate(double milliseconds) { return fromUnixTime(milliseconds / 1000.0); }

    constexpr auto operator<=>(const Date&) const = default;
};

}  // namespace platform
