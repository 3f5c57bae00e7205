// Linked into the tests and the program only in a ThreadSanitizer build (VQ_TSAN): what the
// sanitizer needs to work beside a Qt that is not built with it. Each function here takes
// precedence over Qt's or the sanitizer's own (the executable defines it, callers outside
// Qt's library reach it first) and passes every call on to it.
//
// Qt's QMutex and QSemaphore wait on futexes the sanitizer cannot see, and so does Qt's
// handing of a queued call or a quit to another thread. The program's threads meet only
// through Qt's primitives below (queued calls, QSemaphore, QThread's quit, exec and wait);
// each is told to the sanitizer as the ordering Qt gives it, so that what one thread did
// before handing over is seen to come before what the other does after taking over.
// None of the program's code is left unchecked by it.
#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>

extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
extern "C" int __tsan_get_report_data(void *report, const char **description, int *count, int *stackCount,
                                      int *mopCount, int *locCount, int *mutexCount, int *threadCount,
                                      int *uniqueTidCount, void **sleepTrace, uintptr_t traceSize);
extern "C" int __tsan_get_report_thread(void *report, uintptr_t idx, int *tid, uint64_t *osId, int *running,
                                        const char **name, int *parentTid, void **trace, uintptr_t traceSize);

namespace {
template <class F> F nextDefinition(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// What Qt does inside a hand-over (its event object, the wake-up of the other thread's
// event loop) is Qt's own and left unchecked, in a stretch where none of the program's
// code runs.
struct QtOnly
{
    QtOnly() { __tsan_ignore_thread_begin(); }
    ~QtOnly() { __tsan_ignore_thread_end(); }
    QtOnly(const QtOnly &) = delete;
    QtOnly &operator=(const QtOnly &) = delete;
};

// A queued call handed on as it came, its hand-over told to the sanitizer: what the
// posting thread did before posting comes before the call, and for a blocking call the
// call comes before what the poster does after it.
class VisibleHandOver : public QtPrivate::QSlotObjectBase
{
public:
    explicit VisibleHandOver(QtPrivate::QSlotObjectBase *call) : QSlotObjectBase(&impl), m_call(call) {}

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *h = static_cast<VisibleHandOver *>(self);
        switch (which) {
        case Destroy:
            __tsan_acquire(h);
            h->m_call->destroyIfLastRef();
            delete h;
            break;
        case Call:
            __tsan_acquire(h);
            h->m_call->call(receiver, args);
            __tsan_release(h);
            break;
        case Compare:
            *ret = h->m_call->compare(args);
            break;
        }
    }
    QtPrivate::QSlotObjectBase *m_call;
};

// The system thread ids of the threads left unchecked that are running, 0 in a free place.
// Kept out of the sanitizer's sight: it is read while the sanitizer makes a report.
constexpr int kUncheckedPlaces = 256;
long uncheckedIds[kUncheckedPlaces];

__attribute__((no_sanitize_thread)) void markUnchecked(long id, bool unchecked)
{
    for (long &place : uncheckedIds) {
        long expected = unchecked ? 0 : id;
        if (__atomic_compare_exchange_n(&place, &expected, unchecked ? id : 0, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return;
    }
}

__attribute__((no_sanitize_thread)) bool isUnchecked(uint64_t id)
{
    for (const long &place : uncheckedIds)
        if (id != 0 && uint64_t(__atomic_load_n(&place, __ATOMIC_ACQUIRE)) == id)
            return true;
    return false;
}

// Leaves this thread's accesses unchecked until it ends; checks are turned back on before
// it ends, as the sanitizer stops a program in which a thread ends with them off. The
// sanitizer's check of the order in which locks are taken does not heed that: a report
// that names no thread but those left unchecked is dropped (OnReport below).
struct UncheckedThread
{
    bool unchecked = false;
    long id = 0;
    void begin()
    {
        if (!unchecked) {
            __tsan_ignore_thread_begin();
            id = long(syscall(SYS_gettid));
            markUnchecked(id, true);
        }
        unchecked = true;
    }
    ~UncheckedThread()
    {
        if (unchecked) {
            markUnchecked(id, false);
            __tsan_ignore_thread_end();
        }
    }
};
thread_local UncheckedThread thisThread;
} // namespace

// ------------------------------------------------------------------ reports

// The sanitizer asks this before it prints a report (and, with halt_on_error, stops the
// program): true drops the report. Dropped: a report whose threads are all Qt's own ones
// left unchecked below, such as the order of two locks inside the system's D-Bus library
// on Qt's D-Bus thread as the program closes. A report that names any other thread, the
// program's or the main thread, is kept.
namespace __tsan {
struct ReportDesc;
__attribute__((no_sanitize_thread)) bool OnReport(const ReportDesc *rep, bool suppressed)
{
    if (suppressed)
        return true;
    void *report = const_cast<ReportDesc *>(rep);
    // The sanitizer copies at least one frame of a stack, whatever size is given.
    void *frame[1];
    const char *description = nullptr;
    int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, uniqueTids = 0;
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads,
                                &uniqueTids, frame, 1) ||
        threads == 0)
        return false;
    for (int i = 0; i < threads; ++i) {
        int tid = 0, running = 0, parent = 0;
        uint64_t osId = 0;
        const char *name = nullptr;
        if (!__tsan_get_report_thread(report, uintptr_t(i), &tid, &osId, &running, &name, &parent, frame,
                                      1) ||
            !isUnchecked(osId))
            return false;
    }
    return true;
}
} // namespace __tsan

// ------------------------------------------------------------------ queued calls

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    using Impl = bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *);
    static const Impl next = nextDefinition<Impl>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    const bool direct = type == Qt::DirectConnection || (type == Qt::AutoConnection && object &&
                                                         object->thread() == QThread::currentThread());
    if (direct)
        return next(object, slot, type, ret);
    auto *handOver = new VisibleHandOver(slot);
    __tsan_release(handOver);
    bool posted;
    {
        QtOnly qt;
        posted = next(object, handOver, type, ret);
    }
    if (type == Qt::BlockingQueuedConnection)
        __tsan_acquire(handOver);
    return posted;
}

// ------------------------------------------------------------------ QSemaphore

void QSemaphore::release(int n)
{
    using Release = void (*)(QSemaphore *, int);
    static const Release next = nextDefinition<Release>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    next(this, n);
}

void QSemaphore::acquire(int n)
{
    using Acquire = void (*)(QSemaphore *, int);
    static const Acquire next = nextDefinition<Acquire>("_ZN10QSemaphore7acquireEi");
    next(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    using TryAcquire = bool (*)(QSemaphore *, int);
    static const TryAcquire next = nextDefinition<TryAcquire>("_ZN10QSemaphore10tryAcquireEi");
    const bool taken = next(this, n);
    if (taken)
        __tsan_acquire(this);
    return taken;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    using TryAcquire = bool (*)(QSemaphore *, int, int);
    static const TryAcquire next = nextDefinition<TryAcquire>("_ZN10QSemaphore10tryAcquireEii");
    const bool taken = next(this, n, timeout);
    if (taken)
        __tsan_acquire(this);
    return taken;
}

// ------------------------------------------------------------------ QThread

// What the thread that asks another's event loop to end did before comes before what that
// thread does once its loop has returned.
void QThread::exit(int returnCode)
{
    using Exit = void (*)(QThread *, int);
    static const Exit next = nextDefinition<Exit>("_ZN7QThread4exitEi");
    __tsan_release(this);
    QtOnly qt;
    next(this, returnCode);
}

void QThread::quit()
{
    using Quit = void (*)(QThread *);
    static const Quit next = nextDefinition<Quit>("_ZN7QThread4quitEv");
    __tsan_release(this);
    QtOnly qt;
    next(this);
}

int QThread::exec()
{
    using Exec = int (*)(QThread *);
    static const Exec next = nextDefinition<Exec>("_ZN7QThread4execEv");
    const int code = next(this);
    __tsan_acquire(this);
    return code;
}

// What a thread did up to its end (its finished signal) comes before what follows a wait
// for it.
void QThread::start(Priority priority)
{
    using Start = void (*)(QThread *, Priority);
    static const Start next = nextDefinition<Start>("_ZN7QThread5startENS_8PriorityE");
    connect(
        this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    next(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Wait = bool (*)(QThread *, QDeadlineTimer);
    static const Wait next = nextDefinition<Wait>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = next(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

// Qt's own worker threads are left unchecked from their first instruction, known by the
// name Qt gives each as it starts it: the QThread's object name, or else its class name
// (the sanitizer's reports show the first 15 characters of it: "QDBusConnection" for
// "QDBusConnectionManager"). Their locks and waits still order what other threads do; the
// program runs nothing of its own on them. Unchecked from the start, not only from when Qt
// names the thread: Qt makes the thread's event dispatcher before that, and the main
// thread's wake-ups of it would look unordered with that.
// - "Thread (pooled)": Qt Gui spreads large fills and image conversions over Qt's thread
//   pool, which hands tasks to its threads and takes them back under its own QMutex, so
//   every piece of memory the pool and its threads pass around looks unordered, down to
//   the pool's own task lists, with no function name to tell it by.
// - "QXcbEventQueue" and "QDBusConnectionManager", which only the program on a desktop
//   starts (the tests run on the offscreen platform): the X connection's reader thread,
//   and the D-Bus thread that the menu bar and the theme start. They hand what they read
//   to the window's thread through Qt's own lock-free queue, QMutex and QWaitCondition.
namespace {
bool isQtOwnThread(void *(*start)(void *), void *arg)
{
    // Qt Core starts threads only for QThread, with the QThread as the argument.
    Dl_info where;
    if (!arg || !dladdr(reinterpret_cast<void *>(start), &where) || !where.dli_fname ||
        !std::strstr(where.dli_fname, "libQt6Core"))
        return false;
    const auto *thread = static_cast<const QThread *>(arg);
    const QString objectName = thread->objectName();
    const QByteArray name =
        objectName.isEmpty() ? QByteArray(thread->metaObject()->className()) : objectName.toUtf8();
    for (const char *qtOwn : {"Thread (pooled)", "QXcbEventQueue", "QDBusConnectionManager"})
        if (name == qtOwn)
            return true;
    return false;
}

struct UncheckedStart
{
    void *(*start)(void *);
    void *arg;
};

void *startUnchecked(void *p)
{
    const UncheckedStart call = *static_cast<UncheckedStart *>(p);
    delete static_cast<UncheckedStart *>(p);
    thisThread.begin();
    return call.start(call.arg);
}
} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                              void *arg)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Create next = nextDefinition<Create>("pthread_create");
    if (!isQtOwnThread(start, arg))
        return next(thread, attr, start, arg);
    auto *call = new UncheckedStart{start, arg};
    const int result = next(thread, attr, startUnchecked, call);
    if (result != 0)
        delete call;
    return result;
}

// ------------------------------------------------------------------ child processes

// QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child runs in the
// parent's memory, on the parent's thread state, until it executes the program. The
// sanitizer's clone takes that child for a forked copy and marks, in the memory the two
// share, the parent as a process that forked while it had threads: the test then dies at
// its next new thread ("starting new threads after multi-threaded fork is not supported"),
// or, with die_after_fork=0, its thread is no longer checked at all. Such a clone goes
// straight to the C library; any other goes on to the sanitizer as before.
extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const Clone sanitizerClone = nextDefinition<Clone>("clone");
    static const Clone cLibraryClone = [] {
        void *libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return libc ? reinterpret_cast<Clone>(dlsym(libc, "clone")) : nullptr;
    }();
    const bool sharesMemory = (flags & CLONE_VM) && !(flags & CLONE_THREAD);
    const Clone next = sharesMemory && cLibraryClone ? cLibraryClone : sanitizerClone;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
