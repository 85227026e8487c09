#include "support/EventLoop.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace morvane::test {

namespace {

// How often a waiting loop asks its condition again; between checks the thread sleeps until an
// event arrives.
constexpr int pollMilliseconds = 5;

} // namespace

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    if (done())
        return true;
    const QDeadlineTimer deadline(milliseconds);
    QEventLoop loop;
    QTimer poll;
    bool reached = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            reached = true;
            loop.quit();
        } else if (deadline.hasExpired()) {
            loop.quit();
        }
    });
    poll.start(pollMilliseconds);
    loop.exec();
    return reached;
}

void runEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace morvane::test
