#include "platform/ReadAheadThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using Numbers = ReadAheadThread<int>;

// Waits a while for `condition`, which the maker's thread makes true.
template <typename Condition> bool eventually(Condition condition) {
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// The items come in order, and the maker stays at most the capacity ahead of the taker.
TEST(ReadAheadThread, HandsItemsOverInOrderAndStaysAtMostItsCapacityAhead) {
    std::atomic<int> made = 0;
    Numbers numbers(
        2,
        [&](const Numbers::Put& put, const CancellationTokenPtr&) {
            for (int i = 0; i < 10; ++i) {
                put(i);
                ++made;
            }
        },
        nullptr);
    ASSERT_TRUE(eventually([&] { return made == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(made, 2);
    std::vector<int> taken;
    while (const std::optional<int> item = numbers.next())
        taken.push_back(*item);
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(numbers.next());
}

// The maker's error comes after the items made before it.
TEST(ReadAheadThread, AnErrorComesOutAfterTheItemsMadeBeforeIt) {
    Numbers numbers(
        4,
        [](const Numbers::Put& put, const CancellationTokenPtr&) {
            put(1);
            put(2);
            throw std::runtime_error("no frame");
        },
        nullptr);
    EXPECT_EQ(numbers.next(), 1);
    EXPECT_EQ(numbers.next(), 2);
    EXPECT_THROW(numbers.next(), std::runtime_error);
}

// Cancelling the outside token stops a maker that waits for room, and the taker meets the
// cancellation; a taker that stops early ends a maker that waits, too.
TEST(ReadAheadThread, CancellingOrLeavingEarlyStopsAWaitingMaker) {
    const auto maker = [](std::atomic<bool>& stopped) {
        return [&stopped](const Numbers::Put& put, const CancellationTokenPtr&) {
            try {
                for (int i = 0;; ++i)
                    put(i);
            } catch (const CancelledError&) {
                stopped = true;
                throw;
            }
        };
    };
    std::atomic<bool> stopped = false;
    const CancellationTokenPtr token = CancellationToken::create();
    {
        Numbers numbers(1, maker(stopped), token);
        EXPECT_EQ(numbers.next(), 0);
        token->cancel();
        ASSERT_TRUE(eventually([&] { return stopped.load(); }));
        // What was made before the cancellation may still be taken.
        std::optional<int> item;
        EXPECT_THROW(while ((item = numbers.next())){}, CancelledError);
    }
    stopped = false;
    {
        Numbers numbers(1, maker(stopped), nullptr);
        EXPECT_EQ(numbers.next(), 0);
    }
    EXPECT_TRUE(stopped);
}

} // namespace
} // namespace morvane
