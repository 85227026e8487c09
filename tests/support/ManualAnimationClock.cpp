#include "ManualAnimationClock.h"

#include <QCoreApplication>

#include <algorithm>

namespace morvane::test {

ManualAnimationClock::ManualAnimationClock() {
    install();
}

ManualAnimationClock::~ManualAnimationClock() {
    uninstall();
}

void ManualAnimationClock::advance(int milliseconds) {
    for (int left = milliseconds; left > 0; left -= 16) {
        // Animations started since the last frame register on the next turn of the event loop.
        QCoreApplication::processEvents();
        now += std::min(left, 16);
        QAnimationDriver::advance();
    }
}

void ManualAnimationClock::start() {
    now = 0;
    QAnimationDriver::start();
}

qint64 ManualAnimationClock::elapsed() const {
    return now;
}

} // namespace morvane::test
