// A few threads that share the rows of one drawing batch.
#pragma once
#include <functional>

namespace kit::gfx {

// Threads that take part in Run, the caller included (at least 1).
int PoolThreads();
// Runs task(0) .. task(count - 1) on the pool and the calling thread and waits for all.
void PoolRun(int count, const std::function<void(int task, int thread)>& task);
// Stops the worker threads (they start again on the next run).
void PoolShutdown();
// Stops the workers and sets the threads of the runs after: n, or with 0 the
// default again (LUMAVALE_GFX_THREADS, else the cores). For tests.
void PoolSetThreads(int n);

}  // namespace kit::gfx
