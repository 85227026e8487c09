/*
 * Checks sharing, cancellation and eviction in the waveform cache by giving it small reader
 * functions in place of real decoding. Calls for one key join a read already under way, and each
 * caller's token withdraws only that caller. The read itself stops once nobody waits for it, and
 * only a finished result is stored. A gate holds reads open, so tests can act while one is surely
 * unfinished. The last test goes through the service and a real file, where the key has to follow
 * the file's content.
 */
#include "waveform/VideoAudioWaveformCache.h"

#include "support/AwaitTask.h"
#include "waveform/VideoAudioWaveformService.h"
#include "waveform/WaveformFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace morvane;

namespace {

// A reader that counts its reads and holds each one until the gate opens (or it is cancelled).
struct GatedReader {
    // Shared pointers let the test and the reader copy kept by the cache see the same counter and
    // gate.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);

    VideoAudioWaveformCache::Reader reader() const {
        return [reads = reads, open = open](const VideoAudioPCMSource& source,
                                            const CancellationTokenPtr& token) {
            // Counted before the wait, so a read that later ends in cancellation is counted as
            // well.
            ++*reads;
            while (!*open) {
                // Looking at the token between short sleeps is what lets a held read end while the
                // gate stays closed.
                token->checkCancellation();
                QThread::msleep(1);
            }
            return VideoAudioWaveform{source.cacheKey, 1, 48000, 48000, {{0.5f, 0.25f}}};
        };
    }
};

// Only the key varies between sources; the gated reader copies it into the result and never opens
// the paths.
VideoAudioPCMSource source(const QString& key) {
    return {QStringLiteral("/a.mov"), 0, 1, QStringLiteral("/a.caf"), key};
}

} // namespace

TEST(VideoAudioWaveformCache, ConcurrentCallersShareOneRead) {
    GatedReader gate;
    VideoAudioWaveformCache cache(gate.reader());
    auto first = cache.waveform("k", source("k"), CancellationToken::create());
    // Made while the gate is closed, so the first read cannot have finished and this call must
    // join it rather than hit a stored result.
    auto second = cache.waveform("k", source("k"), CancellationToken::create());
    *gate.open = true;
    const VideoAudioWaveform a = test::waitForTask(std::move(first));
    const VideoAudioWaveform b = test::waitForTask(std::move(second));
    EXPECT_EQ(*gate.reads, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.isReading("k"));
    // A later call is a hit.
    EXPECT_EQ(test::waitForTask(cache.waveform("k", source("k"), {})), a);
    EXPECT_EQ(*gate.reads, 1);
}

TEST(VideoAudioWaveformCache, CancellingOneOfTwoWaitersKeepsTheResult) {
    GatedReader gate;
    VideoAudioWaveformCache cache(gate.reader());
    const auto leaving = CancellationToken::create();
    auto first = cache.waveform("k", source("k"), leaving);
    auto second = cache.waveform("k", source("k"), CancellationToken::create());
    // The leaving caller must get its cancellation even though the read goes on and succeeds for
    // the other one.
    leaving->cancel();
    EXPECT_TRUE(cache.isReading("k"));
    *gate.open = true;
    EXPECT_THROW(test::waitForTask(std::move(first)), CancelledError);
    EXPECT_NO_THROW(test::waitForTask(std::move(second)));
    EXPECT_TRUE(cache.contains("k"));
    EXPECT_EQ(*gate.reads, 1);
}

TEST(VideoAudioWaveformCache, CancellingTheOnlyWaiterCancelsTheReadAndStoresNothing) {
    GatedReader gate;
    VideoAudioWaveformCache cache(gate.reader());
    const auto token = CancellationToken::create();
    auto only = cache.waveform("k", source("k"), token);
    token->cancel();
    // The key is free as soon as the token is cancelled, before the task is awaited, so a new call
    // would not join the dying read.
    EXPECT_FALSE(cache.isReading("k"));
    EXPECT_THROW(test::waitForTask(std::move(only)), CancelledError);
    EXPECT_FALSE(cache.contains("k"));
    // The next call reads again.
    *gate.open = true;
    EXPECT_NO_THROW(test::waitForTask(cache.waveform("k", source("k"), {})));
    EXPECT_EQ(*gate.reads, 2);
}

TEST(VideoAudioWaveformCache, FailedReadReachesEveryWaiterAndIsNotStored) {
    int reads = 0;
    VideoAudioWaveformCache cache(
        [&reads](const VideoAudioPCMSource&, const CancellationTokenPtr&) -> VideoAudioWaveform {
            ++reads;
            throw VideoAudioWaveformService::WaveformError();
        });
    EXPECT_THROW(test::waitForTask(cache.waveform("k", source("k"), {})),
                 VideoAudioWaveformService::WaveformError);
    EXPECT_THROW(test::waitForTask(cache.waveform("k", source("k"), {})),
                 VideoAudioWaveformService::WaveformError);
    // The calls run one after the other, so a count of 2 shows that the first failure was not
    // remembered.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.isReading("k"));
}

TEST(VideoAudioWaveformCache, The65thKeyEvictsTheLeastRecentlyUsed) {
    GatedReader gate;
    *gate.open = true;
    VideoAudioWaveformCache cache(gate.reader());
    const auto key = [](int n) { return QStringLiteral("k%1").arg(n); };
    // Each call is awaited before the next, which makes the order of use the same as the order of
    // n.
    for (int n = 0; n < 64; ++n)
        test::waitForTask(cache.waveform(key(n), source(key(n)), {}));
    EXPECT_EQ(cache.size(), 64u);
    // A hit on the oldest key just before the 65th spares it; the next oldest goes.
    test::waitForTask(cache.waveform(key(0), source(key(0)), {}));
    test::waitForTask(cache.waveform(key(64), source(key(64)), {}));
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_TRUE(cache.contains(key(0)));
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_TRUE(cache.contains(key(64)));
}

TEST(VideoAudioWaveformCache, BinBytesAreBoundedToo) {
    // Each waveform holds 32,768 bins of two floats, 8 bytes a bin, so 262,144 bytes; 64 of them
    // make 16,777,216.
    VideoAudioWaveformCache cache([](const VideoAudioPCMSource& s, const CancellationTokenPtr&) {
        return VideoAudioWaveform{s.cacheKey, 1, 48000, 48000,
                                  std::vector<VideoAudioWaveform::Bin>(32768)};
    });
    // 64 full waveforms fill the 16 MiB exactly; one more pushes the oldest out.
    for (int n = 0; n <= 64; ++n)
        test::waitForTask(cache.waveform(QString::number(n), source(QString::number(n)), {}));
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_FALSE(cache.contains("0"));
}

TEST(VideoAudioWaveformCache, RewrittenPreparedFileIsReadAgain) {
    QTemporaryDir folder;
    const auto tone = [](std::int64_t, int) { return 0.5f; };
    const QString path = test::pcmFile(folder.path(), "prepared.caf", 48000, 2, 48000, tone);
    // The source stays the same object throughout, with the same path and key, so any change seen
    // later comes from the file alone.
    const VideoAudioPCMSource prepared{path, 0, 1, path, "rewritten"};
    const VideoAudioWaveform before =
        test::waitForTask(VideoAudioWaveformService::analyze(prepared, {}));
    EXPECT_EQ(before.frameCount, 48000);
    EXPECT_EQ(test::waitForTask(VideoAudioWaveformService::analyze(prepared, {})), before);
    const QString key = VideoAudioWaveformService::cacheKey(prepared);
    // The source's own key and the path come first; what follows them has to change when the file
    // does.
    EXPECT_TRUE(key.startsWith(QStringLiteral("rewritten|0|") + path + "|"));

    ASSERT_TRUE(QFile::remove(path));
    test::pcmFile(folder.path(), "prepared.caf", 48000, 2, 24000, tone);
    // Same path and same source key, yet a different cache key. Without that, the second analysis
    // would return the old 48,000 frames instead of 24,000.
    EXPECT_NE(VideoAudioWaveformService::cacheKey(prepared), key);
    EXPECT_EQ(test::waitForTask(VideoAudioWaveformService::analyze(prepared, {})).frameCount,
              24000);
}
