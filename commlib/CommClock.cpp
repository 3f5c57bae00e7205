#include "CommClock.h"

#include <atomic>
#include <chrono>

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
