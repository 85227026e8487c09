#pragma once

#include "platform/WorkerTask.h"

#include <QSemaphore>

#include <memory>

namespace morvane::test {

// Keeps every worker thread (runOnWorker's) busy until let go, so that work started meanwhile waits
// in the queue: a test can then act before that work ends, however fast the worker would be.
class HeldWorkers {
public:
    HeldWorkers() : held(workerThreads().maxThreadCount()) {
        for (int i = 0; i < held; ++i)
            workerThreads().start([waiting = waiting] { waiting->acquire(); });
    }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    ~HeldWorkers() { letGo(); }

    void letGo() {
        waiting->release(held);
        held = 0;
    }

private:
    int held;
    // Shared with the held tasks, which may wake after this object is gone.
    std::shared_ptr<QSemaphore> waiting = std::make_shared<QSemaphore>();
};

} // namespace morvane::test
