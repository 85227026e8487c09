/*
 * Checks that lowering the priority stays with the calling thread, by comparing nice values in a
 * lowered worker, a sibling started after it and the test's own thread.
 */
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace morvane;

namespace {

int niceValueOfThisThread() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

} // namespace

// Only the calling thread gives way: the interface's thread and the other workers keep theirs.
TEST(ThreadPriority, LowersOnlyTheCallingThread) {
    const int before = niceValueOfThisThread();
    int lowered = before;
    int siblingAfter = before;
    std::thread worker([&] {
        lowerThreadPriority();
        lowered = niceValueOfThisThread();
    });
    worker.join();
    std::thread sibling([&] { siblingAfter = niceValueOfThisThread(); });
    sibling.join();

    // A thread that is already nicer keeps its value: 0 becomes 10, but 15 stays 15.
    EXPECT_EQ(lowered, std::max(before, 10));
    EXPECT_EQ(niceValueOfThisThread(), before);
    EXPECT_EQ(siblingAfter, before);
}
