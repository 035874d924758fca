// RenderPool.h - the threads that draw the diagram's tiles off the
// user-interface thread.
#ifndef MAVO_VIEWER_DIAGRAM_RENDERPOOL_H
#define MAVO_VIEWER_DIAGRAM_RENDERPOOL_H

class QThreadPool;

// The CPUs this process may run on (its affinity mask, which a container or
// taskset may have narrowed below the machine's count); at least 1.
int UsableCpuCount();

// One pool for every window, made at the first call, with one thread per
// usable CPU but one (at least one), the one left to the user-interface
// thread and a training run. Its threads stay once started, so no paint ever
// creates one.
QThreadPool *DiagramRenderPool();

#endif // MAVO_VIEWER_DIAGRAM_RENDERPOOL_H
