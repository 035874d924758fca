// RenderPool.cpp - the pool of the tile rendering, sized by the affinity mask.
#include "diagram/RenderPool.h"

#include <QRunnable>
#include <QThreadPool>

#include <sched.h>

#include <algorithm>
#include <mutex>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define MAVO_TELL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MAVO_TELL_THREAD_SANITIZER 1
#endif
#endif

#if defined(MAVO_TELL_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace {

#if defined(MAVO_TELL_THREAD_SANITIZER)
// Stands for the lock of the pool's queue: every start releases it, every
// job acquires it before it reads anything.
char s_queue;
// Held while a job queues a call back, taken by the call before it reads
// anything: a lock that ThreadSanitizer sees, for the event queue's.
std::mutex s_return;
#endif

void handedOver()
{
#if defined(MAVO_TELL_THREAD_SANITIZER)
    __tsan_release(&s_queue);
#endif
}

void takenOver()
{
#if defined(MAVO_TELL_THREAD_SANITIZER)
    __tsan_acquire(&s_queue);
#endif
}

} // namespace

int UsableCpuCount()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&cpus));
}

QThreadPool *DiagramRenderPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool; // lives as long as the process
        // One CPU stays for the user-interface thread and a training run.
        made->setMaxThreadCount(std::max(1, UsableCpuCount() - 1));
        made->setExpiryTimeout(-1);
        return made;
    }();
    return pool;
}

void StartOnDiagramRenderPool(std::function<void()> job, int priority)
{
    QRunnable *runnable = QRunnable::create([job = std::move(job)] {
        takenOver();
        job();
    });
    handedOver();
    DiagramRenderPool()->start(runnable, priority);
}

ReturnToWindow::ReturnToWindow()
{
#if defined(MAVO_TELL_THREAD_SANITIZER)
    s_return.lock();
#endif
}

ReturnToWindow::~ReturnToWindow()
{
#if defined(MAVO_TELL_THREAD_SANITIZER)
    s_return.unlock();
#endif
}

void ReturnedToWindow()
{
#if defined(MAVO_TELL_THREAD_SANITIZER)
    const std::lock_guard<std::mutex> lock(s_return);
#endif
}
