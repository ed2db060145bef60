// Threads and the processor count, over POSIX threads.

#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace zarvel
{

namespace
{

static_assert(sizeof(pthread_t) <= sizeof(PlatformThread::Handle), "the handle storage holds a pthread_t");
static_assert(alignof(pthread_t) <= 8, "the handle storage is aligned for a pthread_t");

// The pthread_t is created by placement new in raw storage, so launder is needed to reach it
// through the storage's address.
pthread_t* HandleOf(PlatformThread* Thread)
{
    return std::launder(reinterpret_cast<pthread_t*>(Thread->Handle));
}

// Adapts a ThreadFunction to the signature pthread_create requires; the thread's result is unused.
void* RunThread(void* Record)
{
    const PlatformThread* Thread = static_cast<const PlatformThread*>(Record);
    Thread->Function(Thread->Argument);
    return nullptr;
}

} // namespace

// The new thread reads Function and Argument from the record, so both are set before
// pthread_create, and the record must stay in place until the thread is joined.
bool StartPlatformThread(PlatformThread* Thread, ThreadFunction Function, void* Argument)
{
    Thread->Function = Function;
    Thread->Argument = Argument;
    pthread_t* Handle = new (Thread->Handle) pthread_t;
    const int Error = pthread_create(Handle, nullptr, RunThread, Thread);
    if (Error != 0)
    {
        SetLastPlatformError(Error); // pthread_create returns its error instead of setting errno
        ReportPlatformError(false, ZARVEL_HERE, "pthread_create");
        return false;
    }
    return true;
}

// Call once, and only after a successful start: otherwise the handle names no joinable thread.
void JoinPlatformThread(PlatformThread* Thread)
{
    pthread_join(*HandleOf(Thread), nullptr);
}

// Counts the processors this thread may run on, not those installed: pinned to 2 of 16, it returns
// 2.
uint32_t GetProcessorCount()
{
    cpu_set_t Allowed;
    CPU_ZERO(&Allowed);
    if (sched_getaffinity(0, sizeof(Allowed), &Allowed) == 0)
    {
        const int Count = CPU_COUNT(&Allowed);
        if (Count > 0)
        {
            return static_cast<uint32_t>(Count);
        }
    }
    // Used when the affinity query fails; an error of -1 here still yields 1.
    const long Online = sysconf(_SC_NPROCESSORS_ONLN);
    return Online > 0 ? static_cast<uint32_t>(Online) : 1u;
}

} // namespace zarvel
