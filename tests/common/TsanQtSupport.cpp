// Linked into the tests only in a ThreadSanitizer build (VQ_TSAN): what the sanitizer needs
// to work beside a Qt that is not built with it. Both functions take precedence over the
// sanitizer's own interceptors (the test defines them, Qt calls them) and pass every call on.
#include <dlfcn.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstring>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace {
template <class F> F nextDefinition(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Leaves this thread's accesses unchecked until it ends; checks are turned back on before
// it ends, as the sanitizer stops a program in which a thread ends with them off.
struct UncheckedThread
{
    bool unchecked = false;
    void begin()
    {
        if (!unchecked)
            __tsan_ignore_thread_begin();
        unchecked = true;
    }
    ~UncheckedThread()
    {
        if (unchecked)
            __tsan_ignore_thread_end();
    }
};
thread_local UncheckedThread thisThread;
} // namespace

// Qt's thread pool. Qt Gui spreads large fills and image conversions over it, and the pool
// hands tasks to its threads and takes them back under Qt's QMutex, which waits on a futex
// the sanitizer cannot see; every piece of memory the pool and its threads pass around
// then looks unordered, down to the pool's own task lists, with no function name to tell
// it by. The program runs nothing of its own on the pool, so the accesses of the pool's
// threads are left unchecked, from the moment Qt names such a thread "Thread (pooled)".
// Their locks and waits are still followed, and every other thread is checked in full.
extern "C" int prctl(int option, ...)
{
    va_list rest;
    va_start(rest, option);
    const unsigned long arg2 = va_arg(rest, unsigned long);
    const unsigned long arg3 = va_arg(rest, unsigned long);
    const unsigned long arg4 = va_arg(rest, unsigned long);
    const unsigned long arg5 = va_arg(rest, unsigned long);
    va_end(rest);
    if (option == PR_SET_NAME && arg2 != 0 &&
        std::strcmp(reinterpret_cast<const char *>(arg2), "Thread (pooled)") == 0)
        thisThread.begin();
    using Prctl = int (*)(int, ...);
    static const Prctl next = nextDefinition<Prctl>("prctl");
    return next(option, arg2, arg3, arg4, arg5);
}

// Child processes. QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child
// runs in the parent's memory, on the parent's thread state, until it executes the program.
// The sanitizer's clone takes that child for a forked copy and marks, in the memory the two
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
