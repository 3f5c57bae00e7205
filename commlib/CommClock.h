// The library's millisecond counter: a 32-bit reading of a monotonic clock that
// wraps like the counter the protocol timing was designed around. Compare
// readings only through timeReached, which survives the wrap.
#pragma once

#include "tavrelcomm_export.h"

#include <cstdint>

TAVRELCOMM_EXPORT uint32_t tavrelMilliseconds();
// Shifts every later reading; tests use it to run transactions across the wrap.
TAVRELCOMM_EXPORT void tavrelSetClockOffset(uint32_t offset);

inline bool timeReached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }
// Milliseconds from now until when; 0 when it has passed.
inline int32_t msUntil(uint32_t now, uint32_t when)
{
    const int32_t d = static_cast<int32_t>(when - now);
    return d > 0 ? d : 0;
}
