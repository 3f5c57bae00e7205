#include "CommClock.h"

#include <atomic>
#include <chrono>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {
std::atomic<uint32_t> clockOffset{0};
}

uint32_t tavrelMilliseconds()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<uint32_t>(ms) + clockOffset.load(std::memory_order_relaxed);
}

void tavrelSetClockOffset(uint32_t offset) { clockOffset.store(offset, std::memory_order_relaxed); }

int64_t tavrelMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#ifdef __linux__
PreciseWaits::PreciseWaits()
{
    const long own = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (own > 1 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0)
        m_previous = own;
}

PreciseWaits::~PreciseWaits()
{
    if (m_previous > 1)
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_previous), 0, 0, 0);
}
#else
PreciseWaits::PreciseWaits() = default;
PreciseWaits::~PreciseWaits() = default;
#endif
