// RenderPool.h - the threads that draw the diagram's tiles off the
// user-interface thread.
#ifndef MAVO_VIEWER_DIAGRAM_RENDERPOOL_H
#define MAVO_VIEWER_DIAGRAM_RENDERPOOL_H

#include <functional>

class QThreadPool;

// The CPUs this process may run on (its affinity mask, which a container or
// taskset may have narrowed below the machine's count); at least 1.
int UsableCpuCount();

// One pool for every window, made at the first call, with one thread per
// usable CPU but one (at least one), the one left to the user-interface
// thread and a training run. Its threads stay once started, so no paint ever
// creates one.
QThreadPool *DiagramRenderPool();

// Runs job on that pool at priority. The pool hands a job over under a lock
// of Qt's own, which ThreadSanitizer does not see (Qt is not instrumented):
// in such a build the hand-over is told to it here, so that what the job
// reads of the data it was given is ordered after the start, as it is.
void StartOnDiagramRenderPool(std::function<void()> job, int priority);

// A job's queued call back to the user-interface thread is ordered by Qt's
// event queue, which ThreadSanitizer does not see either: in such a build the
// job holds a ReturnToWindow while it queues the call, and the call begins
// with ReturnedToWindow(). Elsewhere both do nothing.
class ReturnToWindow {
public:
    ReturnToWindow();
    ~ReturnToWindow();
    ReturnToWindow(const ReturnToWindow &) = delete;
    ReturnToWindow &operator=(const ReturnToWindow &) = delete;
};
void ReturnedToWindow();

#endif // MAVO_VIEWER_DIAGRAM_RENDERPOOL_H
