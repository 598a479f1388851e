// The real-time audit's counters and the replaced allocation and blocking functions (see
// RealtimeAudit.h).

#include "RealtimeAudit.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

// A sanitiser that owns the allocator (thread or address) cannot share it with replacements; such
// builds keep the counters but replace nothing, and the audit reports itself unavailable.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define OVLIN_RTAUDIT_REPLACES 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define OVLIN_RTAUDIT_REPLACES 0
#endif
#endif
#ifndef OVLIN_RTAUDIT_REPLACES
// Reached when neither sanitiser was detected, which includes compilers that have no
// __has_feature.
#define OVLIN_RTAUDIT_REPLACES 1
#endif

namespace rtaudit
{
// Constant-initialised, so touching them inside malloc needs no allocation or guard.
thread_local bool auditing = false;
// Each thread has its own tally, so an audit on one thread neither sees nor disturbs what another
// thread counts.
thread_local Tally tally{};

// 0: count only; 1: print a backtrace of each counted call; 2: raise SIGTRAP at it.
int traceMode = 0;

// Called only from record, which has already lowered the flag, so the printing and unwinding here
// cannot come back in as counted calls. The trap mode prints nothing, since the debugger has the
// stack.
void trace(const char* what, std::size_t size) noexcept
{
    if (traceMode == 2)
    {
        std::raise(SIGTRAP);
        return;
    }
    std::fprintf(stderr, "[rt audit] %s (%zu) on the audio thread:\n", what, size);
    void* frames[64];
    const int n = backtrace(frames, 64);
    // Writes straight to descriptor 2, without the malloc that backtrace_symbols would need for
    // its result. A stack deeper than 64 frames loses its outermost ones.
    backtrace_symbols_fd(frames, n, 2);
}

// Every replaced function comes through here before it does its work, so a call that then fails is
// counted too. Lowering the flag meanwhile also stops recursion: a traced malloc whose trace calls
// malloc finds the flag down and returns at once.
void record(Kind kind, const char* what, std::size_t size) noexcept
{
    if (!auditing)
        return;
    // Nothing done here is counted (the trace allocates the first time it runs).
    auditing = false;
    ++tally.counts[kind];
    // Only the first event keeps its name and size. The pointer is stored, not the text, so `what`
    // must outlive the tally; the callers in this file pass string literals.
    if (tally.first == nullptr)
    {
        tally.first = what;
        tally.firstSize = size;
    }
    if (traceMode != 0)
        trace(what, size);
    // The flag was known to be up on entry, so it can be raised again without a saved value.
    auditing = true;
}

// Its one static object sets traceMode while the program's static objects are built; events
// recorded before that are counted without a trace.
struct TraceModeFromEnvironment
{
    TraceModeFromEnvironment()
    {
        // "trap" gives 2, "1" or "yes" gives 1, and an empty value or one that starts with '0'
        // gives 0. With the variable unset the mode stays 0.
        if (const char* mode = std::getenv("OVLIN_RT_TRACE"))
            traceMode = std::strcmp(mode, "trap") == 0 ? 2 : (*mode != '\0' && *mode != '0' ? 1 : 0);
    }
} traceModeFromEnvironment;

bool available() noexcept { return OVLIN_RTAUDIT_REPLACES != 0; }

// Clears the tally before raising the flag. Audits do not nest: a second start on the same thread
// discards what the first had counted.
void start() noexcept
{
    tally = Tally{};
    auditing = true;
}

// The flag goes down first, so nothing the caller does with the result is counted. The tally
// itself keeps its values until the next start.
Tally stop() noexcept
{
    auditing = false;
    return tally;
}

// Resolves a libc function behind the ones this file replaces. dlsym takes no lock of the kind
// counted here, and the cache is a plain atomic so the first call needs no guard either.
void* next(std::atomic<void*>& cache, const char* name) noexcept
{
    void* f = cache.load(std::memory_order_acquire);
    if (f == nullptr)
    {
        // RTLD_NEXT searches the objects after this one and so finds libc's function; a default
        // lookup would find the replacement again and recurse without end. Two threads racing on
        // the first call both look up and store the same address.
        f = dlsym(RTLD_NEXT, name);
        cache.store(f, std::memory_order_release);
    }
    return f;
}

// Call it with the audit lowered, because building the string allocates. malloc(64), then free,
// then malloc(8) gives "allocations 2, frees 1, blocking calls 0, file calls 0; first: malloc
// (64)" and the hint.
std::string describe(const Tally& t)
{
    std::string s = "allocations " + std::to_string(t[allocation]) + ", frees " + std::to_string(t[release]) + ", blocking calls " + std::to_string(t[blocking]) + ", file calls " + std::to_string(t[fileIo]);
    if (t.first != nullptr)
        s += "; first: " + std::string(t.first) + " (" + std::to_string(t.firstSize) + ") - run with OVLIN_RT_TRACE=1 for its backtrace";
    return s;
}
} // namespace rtaudit

#if OVLIN_RTAUDIT_REPLACES

//==================================================================================================
// Replacements. The C allocator forwards to glibc's own entry points; operator new uses them
// directly so that one allocation counts once.
#if defined(__GLIBC__)
extern "C"
{
    // Calling these names bypasses the replacements below, and unlike next() it needs no dlsym,
    // which may itself allocate and so re-enter malloc.
    void* __libc_malloc(std::size_t);
    void __libc_free(void*);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void* __libc_valloc(std::size_t);
    void* __libc_pvalloc(std::size_t);

    void* malloc(std::size_t size) noexcept
    {
        rtaudit::record(rtaudit::allocation, "malloc", size);
        return __libc_malloc(size);
    }

    void free(void* p) noexcept
    {
        // Freeing null does nothing, so it does not count as a release.
        if (p != nullptr)
            rtaudit::record(rtaudit::release, "free");
        __libc_free(p);
    }

    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        // The product is only for the report; both factors go on separately, so that glibc makes
        // its own overflow check.
        rtaudit::record(rtaudit::allocation, "calloc", count * size);
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size) noexcept
    {
        // Counted as one allocation whatever it turns out to do: grow in place, move the block or
        // shrink it.
        rtaudit::record(rtaudit::allocation, "realloc", size);
        return __libc_realloc(p, size);
    }

    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        rtaudit::record(rtaudit::allocation, "memalign", size);
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        rtaudit::record(rtaudit::allocation, "aligned_alloc", size);
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
    {
        // The alignment must be a power of two no smaller than a pointer: 16 & 15 is 0 and passes,
        // 24 & 23 is 16 and fails. A refused request returns before it is counted.
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        rtaudit::record(rtaudit::allocation, "posix_memalign", size);
        void* p = __libc_memalign(alignment, size);
        // Errors come back as the return value, and *out is left untouched.
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    void* valloc(std::size_t size) noexcept
    {
        rtaudit::record(rtaudit::allocation, "valloc", size);
        return __libc_valloc(size);
    }

    void* pvalloc(std::size_t size) noexcept
    {
        // The size recorded is the one asked for, before glibc rounds it up to whole pages.
        rtaudit::record(rtaudit::allocation, "pvalloc", size);
        return __libc_pvalloc(size);
    }
}

namespace
{
// operator new must return a distinct non-null pointer even for size 0, so at least one byte is
// requested.
void* rawAllocate(std::size_t size) noexcept { return __libc_malloc(size == 0 ? 1 : size); }
void* rawAllocateAligned(std::size_t size, std::size_t alignment) noexcept { return __libc_memalign(alignment, size == 0 ? 1 : size); }
// Serves both allocators above, since glibc's free also takes memalign blocks.
void rawFree(void* p) noexcept { __libc_free(p); }
} // namespace
#else
namespace
{
// malloc is not replaced in this branch, so going through it adds no second count.
void* rawAllocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }
// Rounds the size up to a multiple of the alignment, as aligned_alloc asks: 100 bytes at 64 become
// 163 / 64 * 64 = 128.
void* rawAllocateAligned(std::size_t size, std::size_t alignment) noexcept { return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment); }
void rawFree(void* p) noexcept { std::free(p); }
} // namespace
#endif

namespace
{
// Shared by the throwing forms; the nothrow forms below call rawAllocate themselves and hand its
// null back.
void* countedNew(std::size_t size, const char* what)
{
    rtaudit::record(rtaudit::allocation, what, size);
    if (void* p = rawAllocate(size))
        return p;
    throw std::bad_alloc();
}

void* countedNewAligned(std::size_t size, std::align_val_t alignment, const char* what)
{
    rtaudit::record(rtaudit::allocation, what, size);
    if (void* p = rawAllocateAligned(size, (std::size_t) alignment))
        return p;
    throw std::bad_alloc();
}

// Frees through rawFree rather than free, so one delete counts as one release.
void countedDelete(void* p, const char* what) noexcept
{
    if (p == nullptr)
        return;
    rtaudit::record(rtaudit::release, what);
    rawFree(p);
}
} // namespace

void* operator new(std::size_t size) { return countedNew(size, "operator new"); }
void* operator new[](std::size_t size) { return countedNew(size, "operator new[]"); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    rtaudit::record(rtaudit::allocation, "operator new (nothrow)", size);
    return rawAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    rtaudit::record(rtaudit::allocation, "operator new[] (nothrow)", size);
    return rawAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) { return countedNewAligned(size, a, "operator new (aligned)"); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedNewAligned(size, a, "operator new[] (aligned)"); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    rtaudit::record(rtaudit::allocation, "operator new (aligned, nothrow)", size);
    return rawAllocateAligned(size, (std::size_t) a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    rtaudit::record(rtaudit::allocation, "operator new[] (aligned, nothrow)", size);
    return rawAllocateAligned(size, (std::size_t) a);
}

void operator delete(void* p) noexcept { countedDelete(p, "operator delete"); }
void operator delete[](void* p) noexcept { countedDelete(p, "operator delete[]"); }
// The size and alignment passed to these forms are dropped, as the underlying free needs neither.
void operator delete(void* p, std::size_t) noexcept { countedDelete(p, "operator delete (sized)"); }
void operator delete[](void* p, std::size_t) noexcept { countedDelete(p, "operator delete[] (sized)"); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedDelete(p, "operator delete (nothrow)"); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedDelete(p, "operator delete[] (nothrow)"); }
void operator delete(void* p, std::align_val_t) noexcept { countedDelete(p, "operator delete (aligned)"); }
void operator delete[](void* p, std::align_val_t) noexcept { countedDelete(p, "operator delete[] (aligned)"); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedDelete(p, "operator delete (sized, aligned)"); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedDelete(p, "operator delete[] (sized, aligned)"); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedDelete(p, "operator delete (aligned, nothrow)"); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedDelete(p, "operator delete[] (aligned, nothrow)"); }

// Waiting: a blocking mutex lock (juce::CriticalSection, std::mutex and condition waits all take
// one; try-locks are not replaced and stay free), a yield (how spin-locks wait) and a sleep.
// File work: opening a file and writing to a descriptor (JUCE's logging, files and message posting
// end in these).
namespace
{
// One cache for each function, as next() keeps a single address in it. They are
// constant-initialised, so a lock taken during static initialisation can already use them.
std::atomic<void*> nextMutexLock{nullptr}, nextYield{nullptr}, nextNanosleep{nullptr};
std::atomic<void*> nextWrite{nullptr}, nextOpen{nullptr}, nextOpen64{nullptr}, nextFopen{nullptr}, nextFopen64{nullptr};
} // namespace

extern "C"
{
    // Counts the attempt, even when the mutex is free and the lock would not wait.
    int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
    {
        rtaudit::record(rtaudit::blocking, "pthread_mutex_lock");
        return ((int (*)(pthread_mutex_t*)) rtaudit::next(nextMutexLock, "pthread_mutex_lock"))(mutex);
    }

    int sched_yield() noexcept
    {
        rtaudit::record(rtaudit::blocking, "sched_yield");
        return ((int (*)()) rtaudit::next(nextYield, "sched_yield"))();
    }

    int nanosleep(const struct timespec* requested, struct timespec* remaining)
    {
        rtaudit::record(rtaudit::blocking, "nanosleep");
        return ((int (*)(const struct timespec*, struct timespec*)) rtaudit::next(nextNanosleep, "nanosleep"))(requested, remaining);
    }

    ssize_t write(int fd, const void* data, std::size_t size)
    {
        // Records the bytes requested, which may be more than the call writes.
        rtaudit::record(rtaudit::fileIo, "write", size);
        return ((ssize_t(*)(int, const void*, std::size_t)) rtaudit::next(nextWrite, "write"))(fd, data, size);
    }

    int open(const char* path, int flags, ...)
    {
        rtaudit::record(rtaudit::fileIo, "open");
        // Stays 0 when no mode is read below; it is passed on regardless, and open ignores it when
        // it creates nothing.
        mode_t mode = 0;
        if ((flags & (O_CREAT | O_TMPFILE)) != 0)
        {
            va_list args;
            va_start(args, flags);
            mode = (mode_t) va_arg(args, int);
            va_end(args);
        }
        return ((int (*)(const char*, int, ...)) rtaudit::next(nextOpen, "open"))(path, flags, mode);
    }

    // A symbol of its own, which programs built for 64-bit file offsets call instead of open, so
    // it needs its own replacement.
    int open64(const char* path, int flags, ...)
    {
        rtaudit::record(rtaudit::fileIo, "open64");
        mode_t mode = 0;
        if ((flags & (O_CREAT | O_TMPFILE)) != 0)
        {
            va_list args;
            va_start(args, flags);
            mode = (mode_t) va_arg(args, int);
            va_end(args);
        }
        return ((int (*)(const char*, int, ...)) rtaudit::next(nextOpen64, "open64"))(path, flags, mode);
    }

    FILE* fopen(const char* path, const char* modes)
    {
        rtaudit::record(rtaudit::fileIo, "fopen");
        return ((FILE * (*) (const char*, const char*) ) rtaudit::next(nextFopen, "fopen"))(path, modes);
    }

    FILE* fopen64(const char* path, const char* modes)
    {
        rtaudit::record(rtaudit::fileIo, "fopen64");
        return ((FILE * (*) (const char*, const char*) ) rtaudit::next(nextFopen64, "fopen64"))(path, modes);
    }
}
#endif
