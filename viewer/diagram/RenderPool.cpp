// RenderPool.cpp - the pool of the tile rendering, sized by the affinity mask.
#include "diagram/RenderPool.h"

#include <QThreadPool>

#include <sched.h>

#include <algorithm>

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
