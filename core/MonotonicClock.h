// The program's monotonic clock in milliseconds. The age of a monitor reading and the
// recording cycle of a trace are measured on it, never on the wall clock, which the
// operator or the system may set. Tests may put a clock of their own in its place.
#pragma once

#include <QtGlobal>

#include <functional>

qint64 MonotonicMs();
// An empty function puts the system's steady clock back.
void SetMonotonicClock(std::function<qint64()> clock);
