/*
 * Both counters read one microsecond source, the installed one or else the steady clock; only the
 * 32-bit millisecond counter adds the offset.
 */
#include "CommClock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<uint32_t> clockOffset{0};
std::atomic<TavrelClockSource> clockSource{nullptr};
} // namespace

uint32_t tavrelMilliseconds()
{
    const uint32_t offset = clockOffset.load(std::memory_order_relaxed);
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // changes the source in between.
    if (const TavrelClockSource source = clockSource.load(std::memory_order_relaxed))
        return static_cast<uint32_t>(source() / 1000) + offset;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Unsigned arithmetic wraps: 32 ms with offset 0xFFFFFFF0 reads 16.
    return static_cast<uint32_t>(ms) + offset;
}

void tavrelSetClockOffset(uint32_t offset)
{
    clockOffset.store(offset, std::memory_order_relaxed);
}

void tavrelSetClockSource(TavrelClockSource source)
{
    clockSource.store(source, std::memory_order_relaxed);
}

int64_t tavrelMicroseconds()
{
    if (const TavrelClockSource source = clockSource.load(std::memory_order_relaxed))
        return source();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
