// The library's millisecond counter: a 32-bit reading of a monotonic clock that
// wraps like the counter the protocol timing was designed around. Compare
// readings only through timeReached, which survives the wrap.
#pragma once

#include "tavrelcomm_export.h"

#include <cstdint>

TAVRELCOMM_EXPORT uint32_t tavrelMilliseconds();
// Shifts every later reading; tests use it to run transactions across the wrap.
TAVRELCOMM_EXPORT void tavrelSetClockOffset(uint32_t offset);
// The same monotonic clock in microseconds, 64 bits wide (it never wraps): the line's
// silent intervals and send gaps are timed with it, so that a wait of n ms lasts n ms
// and not up to one more, as whole-millisecond readings would make it.
TAVRELCOMM_EXPORT int64_t tavrelMicroseconds();
// Where both readings come from: microseconds of a clock the caller keeps (a test that
// runs the library in simulated time, with a port whose waits move that clock), or
// nullptr for the system's monotonic clock. The millisecond counter is that reading
// divided by 1000, plus the offset.
using TavrelClockSource = int64_t (*)();
TAVRELCOMM_EXPORT void tavrelSetClockSource(TavrelClockSource source);

inline bool timeReached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }
// Milliseconds from now until when; 0 when it has passed.
inline int32_t msUntil(uint32_t now, uint32_t when)
{
    const int32_t d = static_cast<int32_t>(when - now);
    return d > 0 ? d : 0;
}
