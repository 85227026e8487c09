#include "platform/WorkerTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace morvane {
namespace {

// A type of its own, so that reading its guard means a downcast, which the undefined-behaviour
// sanitizer checks against the object's real type.
class Owner : public QObject {
public:
    int applied = 0;
};

void runEventsUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(PostToGuiThread, AWorkersReportRunsOnTheGuiThreadAndNotOnceItsOwnerIsGone) {
    Owner kept;
    auto gone = std::make_unique<Owner>();
    const QPointer<Owner> keptGuard(&kept);
    const QPointer<Owner> goneGuard(gone.get());
    std::atomic<QThread*> ranOn = nullptr;
    std::atomic<int> ranForGone = 0;
    std::thread worker([&] {
        postToGuiThread(keptGuard, [&] {
            ranOn = QThread::currentThread();
            ++kept.applied;
        });
        postToGuiThread(goneGuard, [&] { ++ranForGone; });
    });
    worker.join();
    gone.reset();
    runEventsUntil([&] { return kept.applied == 1; });
    QCoreApplication::processEvents();
    EXPECT_EQ(kept.applied, 1);
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(ranForGone.load(), 0);
}

// The owner is destroyed on the GUI thread while a worker keeps reporting: no report touches it
// after its destruction began, and the worker never reads it (the sanitizers' run checks both).
TEST(PostToGuiThread, ReportsRacingTheOwnersDestructionNeverReachIt) {
    for (int round = 0; round < 20; ++round) {
        auto owner = std::make_unique<Owner>();
        const QPointer<Owner> guard(owner.get());
        std::atomic<bool> alive = true;
        std::atomic<bool> stop = false;
        std::atomic<int> posted = 0;
        std::atomic<int> afterDeath = 0;
        std::thread worker([&] {
            while (!stop) {
                postToGuiThread(guard, [&] {
                    if (!alive)
                        ++afterDeath;
                });
                ++posted;
            }
        });
        runEventsUntil([&] { return posted > 200; });
        alive = false;
        owner.reset();
        const int atDeath = posted;
        while (posted < atDeath + 200)
            std::this_thread::yield();
        stop = true;
        worker.join();
        QCoreApplication::processEvents();
        EXPECT_EQ(afterDeath.load(), 0) << "round " << round;
    }
}

} // namespace
} // namespace morvane
