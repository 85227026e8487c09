/*
 * Exercises a cache bounded by two limits at once, the number of entries and their total cost,
 * given to the constructor in that order. A find that succeeds counts as a hit and makes its entry
 * the most recent, which decides what a later insert drops. The last test uses one cache from
 * eight threads with no lock of its own.
 */
#include "platform/LruCostCache.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace morvane;

TEST(LruCostCache, TheLeastRecentlyUsedGoFirstBeyondTheCount) {
    LruCostCache<QString, int> cache(2, 100);
    cache.insert(QStringLiteral("a"), 1, 1);
    cache.insert(QStringLiteral("b"), 2, 1);
    EXPECT_EQ(cache.find(QStringLiteral("a")), 1);
    // The find above made "a" more recent than "b", so "b" is dropped although "a" was inserted
    // first.
    cache.insert(QStringLiteral("c"), 3, 1);
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    EXPECT_FALSE(cache.contains(QStringLiteral("b")));
    EXPECT_TRUE(cache.contains(QStringLiteral("c")));
    EXPECT_EQ(cache.count(), 2);
    // The contains calls above leave the hit count alone.
    EXPECT_EQ(cache.hits(), 1);
    EXPECT_EQ(cache.find(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(cache.hits(), 1);
}

TEST(LruCostCache, TheCostLimitDropsEntriesAndRefusesOneTooCostly) {
    LruCostCache<QString, int> cache(10, 10);
    cache.insert(QStringLiteral("a"), 1, 4);
    cache.insert(QStringLiteral("b"), 2, 4);
    // Three entries would cost 12 against a limit of 10, so the oldest goes and 8 remains.
    cache.insert(QStringLiteral("c"), 3, 4);
    EXPECT_FALSE(cache.contains(QStringLiteral("a")));
    EXPECT_EQ(cache.cost(), 8);
    // A cost of 11 could never fit, so the entry is refused without evicting the others.
    cache.insert(QStringLiteral("d"), 4, 11);
    EXPECT_FALSE(cache.contains(QStringLiteral("d")));
    EXPECT_EQ(cache.cost(), 8);
    // Replacing an entry replaces its cost.
    cache.insert(QStringLiteral("b"), 5, 1);
    EXPECT_EQ(cache.cost(), 5);
    EXPECT_EQ(cache.find(QStringLiteral("b")), 5);
    cache.clear();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.cost(), 0);
}

TEST(LruCostCache, ManyThreadsShareOneCache) {
    LruCostCache<QByteArray, int> cache(16, 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                // Forty keys compete for sixteen places, which keeps lookups and evictions
                // overlapping. Each value equals its key, so a mixed-up entry would show.
                const QByteArray key = QByteArray::number((i * 7 + t) % 40);
                if (const auto value = cache.find(key))
                    EXPECT_EQ(*value, key.toInt());
                else
                    cache.insert(key, key.toInt(), 10);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(cache.count(), 16);
    // Sixteen entries at cost 10 make 160, so here the count is the limit that acts, not the cost
    // of 1000.
    EXPECT_LE(cache.cost(), 160);
}
