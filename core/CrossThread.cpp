/*
 * Queues a function on another thread's event loop and blocks the caller until it has run or
 * giveUp turns true.
 */
#include "CrossThread.h"

#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

bool CallAndWait(QObject *context, std::function<void()> f, const std::atomic<bool> *giveUp)
{
    if (!context || context->thread() == QThread::currentThread()) {
        f();
        return true;
    }
    struct Call
    {
        QSemaphore done;
        std::atomic<bool> abandoned{false};
    };
    // Shared ownership, because the queued lambda may run after this function has returned.
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        context,
        [call, f = std::move(f)] {
            if (!call->abandoned.load())
                f();
            call->done.release();
        },
        Qt::QueuedConnection);
    // Looked at now and then: a session that ends stops waiting.
    while (!call->done.tryAcquire(1, 20)) {
        if (giveUp && giveUp->load()) {
            // Stops only an f not yet begun; one already running continues after false is
            // returned.
            call->abandoned.store(true);
            return false;
        }
    }
    return true;
}
