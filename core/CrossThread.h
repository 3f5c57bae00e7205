// Calls from the controller session's thread onto the window's thread.
#pragma once

#include <atomic>
#include <functional>

class QObject;

// Runs f on the thread that context lives on and waits until it has run; on that thread
// itself it runs f at once. The wait ends early, and f is then not run or its end not
// waited for, once CrossThreadCallsEnd() has been called: an ending program never leaves
// a thread waiting on a window that is going away. True when f ran to its end.
// giveUp, when given, ends the wait the same way (one session ending, the rest of the
// program going on).
bool CallAndWait(QObject *context, std::function<void()> f, const std::atomic<bool> *giveUp = nullptr);

// From now on no call waits (the program is ending). Tests may start again with
// ResumeCrossThreadCalls().
void EndCrossThreadCalls();
void ResumeCrossThreadCalls();
bool CrossThreadCallsEnded();
