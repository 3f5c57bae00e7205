#include "CrossThread.h"

#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

namespace {
std::atomic<bool> g_ended{false};
}

void EndCrossThreadCalls() { g_ended.store(true); }
void ResumeCrossThreadCalls() { g_ended.store(false); }
bool CrossThreadCallsEnded() { return g_ended.load(); }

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
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        context,
        [call, f = std::move(f)] {
            if (!call->abandoned.load())
                f();
            call->done.release();
        },
        Qt::QueuedConnection);
    // Looked at now and then: a window that is closing never runs the call.
    while (!call->done.tryAcquire(1, 20)) {
        if (g_ended.load() || (giveUp && giveUp->load())) {
            call->abandoned.store(true);
            return false;
        }
    }
    return true;
}
