#include "waveform/editing/TimelineWaveformTiles.h"

#include "render/BaseTimelineAnalysisProof.h"
#include "support/AwaitTask.h"
#include "tools/SourceIdentity.h"
#include "waveform/VideoAudioWaveformError.h"
#include "waveform/WaveformFixtures.h"
#include "waveform/editing/TimelineWaveformDetailLoading.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

using namespace morvane;
using Span = TimelineWaveformVoiceSpan;
using Key = TimelineWaveformTiles::Key;
using VideoAudioWaveformService::Track;
using VideoAudioWaveformService::WaveformError;
namespace Loading = TimelineWaveformDetailLoading;

namespace {

// A copy of the 10 s sine that a test may re-save.
struct SourceCopy {
    // Declared before path, whose initializer needs the folder; the folder removes itself and the
    // copy when the struct goes out of scope, so a SourceCopy must outlive the loads that use it.
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("tone.wav"));
    SourceCopy() { QFile::copy(test::sine(10), path); }
    // Writes the file anew under the same name: another inode and modification time.
    void resave() const {
        // QFile::copy does not overwrite an existing file, so the new one is written beside the
        // old and renamed over it. The sound is the same sine, so only the identity of the file
        // changes, not its samples.
        const QString next = path + QStringLiteral(".new");
        QFile::copy(test::sine(10), next);
        std::filesystem::rename(next.toStdString(), path.toStdString());
    }
    // Start and end are display frames, sourceStart is the source frame heard at start: display
    // frame f plays source frame sourceStart + (f − start).
    Span span(std::int64_t start, std::int64_t end, std::int64_t sourceStart) const {
        return {start, end, sourceStart, {path, Track::ordinal(0)}, 1};
    }
};

// The file reader, counting its reads and remembering the windows it read and whether their
// file was open already.
struct CountingReader {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<Key>> reads = std::make_shared<std::vector<Key>>();
    std::shared_ptr<std::vector<bool>> opened = std::make_shared<std::vector<bool>>();
    std::function<void()> during;

    // The closure shares the mutex and both lists with this struct, so the test sees reads made
    // later. The hook is copied as it is now: during must be set before reader() is called.
    TimelineWaveformTiles::Reader reader() {
        return [mutex = mutex, reads = reads, opened = opened, during = during](
                   const Key& key, double duration, TimelineWaveformTiles::OpenedFiles& files,
                   const CancellationTokenPtr& token) {
            {
                // The lock covers only the bookkeeping and is released before the file is read, so
                // count() does not wait for a read.
                const std::lock_guard lock(*mutex);
                reads->push_back(key);
                // Looked up before readFile runs, as that call may add the file to the opened ones
                // and would make each entry true.
                opened->push_back(files.count(key.source.url) > 0);
            }
            VideoAudioWaveform wave = TimelineWaveformTiles::readFile(key, duration, files, token);
            // Runs once the samples are read but before the tiles receive them, which is where a
            // test can change the file under a read in progress.
            if (during)
                during();
            return wave;
        };
    }
    std::size_t count() const {
        const std::lock_guard lock(*mutex);
        return reads->size();
    }
};

// No file opened yet.
std::shared_ptr<TimelineWaveformTiles::OpenedFiles> files() {
    return std::make_shared<TimelineWaveformTiles::OpenedFiles>();
}

// Blocks until the load is finished and passes on what it throws, so tests can expect errors from
// this call.
TimelineWaveformDetail load(TimelineWaveformTiles& tiles, std::vector<Span> spans,
                            TimelineWaveformDetail::Window window) {
    return test::waitForTask(
        Loading::load(std::move(spans), window, CancellationToken::create(), tiles));
}

} // namespace

TEST(TimelineWaveformTiles, TilesLieOnTheSourceAxisAndAreCutToTheSpan) {
    SourceCopy source;
    struct Case {
        std::int64_t sourceStart;
        std::int64_t firstTile;
    };
    // The span plays from display 80,000 frames after its source; the window starts at display
    // 100,000, so the visible part starts at source frame 20,000.
    for (const Case c : {Case{5000, 16384}, Case{18000, 18000}}) {
        // Source frame 20,000 lies in the tile 16,384…32,768. A span from source 5,000 covers that
        // tile whole; one from 18,000 cuts its start to 18,000.
        SCOPED_TRACE(c.sourceStart);
        CountingReader counting;
        TimelineWaveformTiles tiles(counting.reader());
        const std::int64_t offset = 80000;
        const auto detail =
            load(tiles, {source.span(c.sourceStart + offset, 440000, c.sourceStart)},
                 {100000, 140000, 8});
        ASSERT_EQ(counting.count(), 3u);
        EXPECT_EQ((*counting.reads)[0].window,
                  (VideoAudioWaveformService::Window{c.firstTile, 32768, 8}));
        EXPECT_EQ((*counting.reads)[1].window.start, 32768);
        EXPECT_EQ((*counting.reads)[2].window.start, 49152);
        ASSERT_EQ(detail.parts.size(), 3u);
        EXPECT_EQ(detail.parts[0].start, c.firstTile + offset);
        // The window ends at source 60,000, but the last tile runs on to 65,536: tiles are cut by
        // the span, not by the window.
        EXPECT_EQ(detail.parts[2].end, 65536 + offset);
        // Adding 7 rounds a partly filled bin up. The uncut tile has 16,384 / 8 = 2,048 bins, the
        // one cut at 18,000 has 14,768 / 8 = 1,846.
        EXPECT_EQ(detail.parts[0].wave.bins.size(), std::size_t((32768 - c.firstTile + 7) / 8));
    }
}

TEST(TimelineWaveformTiles, TheSameSourceRangeAtTwoPlacesIsReadOnce) {
    SourceCopy source;
    CountingReader counting;
    TimelineWaveformTiles tiles(counting.reader());
    const TimelineWaveformDetail::Window window{0, 98304, 8};
    const auto detail =
        load(tiles, {source.span(0, 40000, 100000), source.span(50000, 90000, 100000)}, window);
    // Source 100,000…140,000 lies on three tiles of 16,384 frames, read through one opening of
    // the file.
    EXPECT_EQ(counting.count(), 3u);
    EXPECT_EQ(*counting.opened, (std::vector<bool>{false, true, true}));
    // Three parts for each span, in span order, so parts[3] is the first part of the second span.
    ASSERT_EQ(detail.parts.size(), 6u);
    EXPECT_EQ(detail.parts[3].start, 50000);
    EXPECT_EQ(detail.parts[0].wave, detail.parts[3].wave);
    // Scrolling within the tiles reads nothing more; a new detail gets a new revision.
    const auto again = load(tiles, {source.span(0, 40000, 100000)}, {8192, 98304, 8});
    // The window now starts at source 108,192, still inside the first tile, whose key begins at
    // 100,000 where the span cuts it. The key does not depend on the window's start, so the stored
    // tile is found.
    EXPECT_EQ(counting.count(), 3u);
    EXPECT_NE(again.revision, detail.revision);
}

TEST(TimelineWaveformTiles, RefusesBadWindowsOverlappingSpansAndTooManyTiles) {
    SourceCopy source;
    CountingReader counting;
    TimelineWaveformTiles tiles(counting.reader());
    struct Case {
        const char* what;
        std::vector<Span> spans;
        TimelineWaveformDetail::Window window;
    };
    const Case cases[] = {
        {"overlapping spans", {source.span(0, 100, 0), source.span(50, 150, 0)}, {0, 2048, 1}},
        {"spans out of order", {source.span(200, 300, 0), source.span(0, 100, 0)}, {0, 2048, 1}},
        {"129 tiles", {source.span(0, 129 * 2048, 0)}, {0, 129 * 2048, 1}},
        {"0 frames a bin", {source.span(0, 100, 0)}, {0, 2048, 0}},
        {"513 frames a bin", {source.span(0, 100, 0)}, {0, 2048, 513}},
        {"an empty window", {source.span(0, 100, 0)}, {2048, 2048, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(load(tiles, c.spans, c.window), WaveformError);
    }
    // The requests are refused before the reader is called, even the one whose first 128 tiles
    // would be allowed.
    EXPECT_EQ(counting.count(), 0u);
    // 128 tiles are read.
    load(tiles, {source.span(0, 128 * 2048, 0)}, {0, 128 * 2048, 1});
    EXPECT_EQ(counting.count(), 128u);
}

TEST(TimelineWaveformTiles, KeepsTheMostRecentlyUsed256) {
    SourceCopy source;
    const QString identity = TrackingReprojection::sourceIdentity(source.path);
    auto reads = std::make_shared<std::atomic<int>>(0);
    TimelineWaveformTiles tiles([reads](const Key& key, double, TimelineWaveformTiles::OpenedFiles&,
                                        const CancellationTokenPtr&) {
        ++*reads;
        const std::int64_t frames = key.window.end - key.window.start;
        return VideoAudioWaveform{
            QStringLiteral("tile"), double(frames) / 48000, 48000, frames, {{0.5f, 0.25f}}};
    });
    const auto key = [&](int i) {
        return Key{{source.path, Track::ordinal(0)}, identity, {i * 10, i * 10 + 10, 1}};
    };
    const auto fetch = [&](int i) {
        test::waitForTask(tiles.waveform(key(i), 10, files(), CancellationToken::create()));
    };
    for (int i = 0; i < 256; ++i)
        fetch(i);
    // A hit: it reads nothing but makes tile 0 the most recently used, which leaves tile 1 as the
    // oldest when tile 256 needs room.
    fetch(0);
    EXPECT_EQ(*reads, 256);
    fetch(256);
    EXPECT_EQ(tiles.size(), 256u);
    EXPECT_TRUE(tiles.contains(key(0)));
    EXPECT_FALSE(tiles.contains(key(1)));
    EXPECT_TRUE(tiles.contains(key(256)));
}

TEST(TimelineWaveformTiles, AFileReSavedDuringItsReadFailsTheLoadAndLeavesNoTile) {
    SourceCopy source;
    CountingReader counting;
    auto resave = std::make_shared<bool>(true);
    counting.during = [&source, resave] {
        // The exchange lets only the first read re-save the file; the repeated load below must
        // find it unchanged to succeed.
        if (std::exchange(*resave, false))
            source.resave();
    };
    TimelineWaveformTiles tiles(counting.reader());
    const std::vector<Span> spans{source.span(0, 10000, 0)};
    try {
        load(tiles, spans, {0, 16384, 8});
        FAIL() << "the load succeeded";
    } catch (const BaseTimelineAnalysisProof::Failure& failure) {
        EXPECT_EQ(failure.errorDescription(),
                  QStringLiteral("Исходные файлы монтажа изменились во время подготовки. "
                                 "Повторите анализ."));
    }
    EXPECT_EQ(tiles.size(), 0u);
    // The next load opens the file again and reads the tile of the file as it is now.
    EXPECT_EQ(load(tiles, spans, {0, 16384, 8}).parts.size(), 1u);
    EXPECT_EQ(counting.count(), 2u);
    // The second read finds no opened file either. A handle kept from the failed load would still
    // point at the replaced file and give its old samples.
    EXPECT_EQ(*counting.opened, (std::vector<bool>{false, false}));
    EXPECT_EQ(tiles.size(), 1u);
}

TEST(TimelineWaveformTiles, OneReadAtATimeThatOutlivesACancelledRequester) {
    SourceCopy source;
    auto gate = std::make_shared<QSemaphore>(0);
    auto reads = std::make_shared<std::atomic<int>>(0);
    TimelineWaveformTiles tiles([gate, reads](const Key& key, double duration,
                                              TimelineWaveformTiles::OpenedFiles& files,
                                              const CancellationTokenPtr& token) {
        ++*reads;
        // Holds the read until the test releases the gate, so no read can finish before the first
        // requester is cancelled.
        gate->acquire();
        return TimelineWaveformTiles::readFile(key, duration, files, token);
    });
    const Key key{{source.path, Track::ordinal(0)},
                  TrackingReprojection::sourceIdentity(source.path),
                  {0, 16384, 8}};
    const Key other{key.source, key.revision, {16384, 32768, 8}};
    const auto cancelled = CancellationToken::create();
    auto first = tiles.waveform(key, 10, files(), cancelled);
    auto second = tiles.waveform(key, 10, files(), CancellationToken::create());
    auto third = tiles.waveform(other, 10, files(), CancellationToken::create());
    cancelled->cancel();
    // Two permits for the two expected reads, one per key. If the second requester read its tile
    // again, it would use up the permit of the third, which would then wait forever. The release
    // must come before the waits below, since no result arrives while the gate is shut.
    gate->release(2);
    EXPECT_THROW(test::waitForTask(std::move(first)), CancelledError);
    const VideoAudioWaveform wave = test::waitForTask(std::move(second));
    EXPECT_EQ(wave.bins.size(), 2048u);
    test::waitForTask(std::move(third));
    // The cancelled requester's read still stored its tile; the second found it stored and the
    // third read its own tile after it.
    EXPECT_EQ(*reads, 2);
    EXPECT_TRUE(tiles.contains(key));
    EXPECT_TRUE(tiles.contains(other));
}
