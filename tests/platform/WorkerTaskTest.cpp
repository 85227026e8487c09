#include "platform/WorkerTask.h"

#include <QImage>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace morvane;

// Qt splits a large picture's smooth scaling over its global pool and waits for it on the
// calling thread: with every worker thread taken by long work, a picture the window scales is
// made at once, not when that work ends.
TEST(WorkerThreads, BusyWorkersLeaveQtsPoolToThePainting) {
    const int workers = workerThreads().maxThreadCount();
    const auto held = std::make_shared<QSemaphore>();
    for (int i = 0; i < workers; ++i)
        workerThreads().start([held] { held->acquire(); });
    // Lets the workers go after a while in any case, so that a fault fails instead of hanging.
    std::atomic<bool> letGo{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !letGo; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        letGo = true;
        held->release(workers);
    });
    QImage picture(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkCyan);
    const QImage scaled =
        picture.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const bool whileHeld = !letGo.exchange(true);
    watchdog.join();
    EXPECT_TRUE(whileHeld);
    EXPECT_EQ(scaled.size(), QSize(1280, 720));
    workerThreads().waitForDone();
}
