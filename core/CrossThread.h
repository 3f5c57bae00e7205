// Calls from the controller session's thread onto the window's thread.
#pragma once

#include <atomic>
#include <functional>

class QObject;

// Runs f on the thread that context lives on and waits until it has run; on that thread
// itself it runs f at once. The wait ends early, and f is then not run or its end not
// waited for, once *giveUp turns true: a session that ends never waits on a window that
// is going away. True when f ran to its end.
bool CallAndWait(QObject *context, std::function<void()> f, const std::atomic<bool> *giveUp = nullptr);
