#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace morvane::bench {

// Runs the event loop until `done` holds, looking every `intervalMs`; false when `timeoutMs`
// pass first. The thread sleeps while no event comes, so a benchmark that waits this way leaves
// the cores to the work it waits for and counts none of the waiting as the GUI thread's time.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 600000,
                     int intervalMs = 20) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(intervalMs);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
    check.start();
    return loop.exec() == 0;
}

// Runs the event loop for `milliseconds`, sleeping whenever no event waits.
inline void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace morvane::bench
