/*
 * Checks the bookkeeping that decides which audio files are analysed into waveforms, when that
 * starts and where the result goes. The fixture swaps the analysis for a coroutine that polls a
 * gate: a test publishes the wanted files, looks at the running count while the jobs hang, then
 * opens the gate and lets the event loop deliver. Results land in the editor component's waveform
 * map and failures in its notice. A viewer handle held by the fixture allows analyses to start,
 * and some tests release it. The last test gates the detail loader in the same way.
 */
#include "audio/editing/VideoAudioClipWaveforms.h"

#include "audio/editing/VideoAudioEditing.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "waveform/VideoAudioWaveformError.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// The key also forms both paths, so equal keys give equal sources.
VideoAudioPCMSource sourceOf(const QString& key) {
    return {QStringLiteral("/music/%1.wav").arg(key), 0, 4,
            QStringLiteral("/cache/%1.caf").arg(key), key};
}

// Each pair is a clip number and its file's key. The number goes into the id, so the same number
// names the same clip in later calls, and two numbers with one key make two clips sharing a file.
VideoAudioRealtimeMaterials materialsOf(std::vector<std::pair<int, QString>> clips) {
    VideoAudioRealtimeMaterials materials;
    for (const auto& [n, key] : clips)
        materials.sources[QUuid(0x22220000u + unsigned(n), 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1)] =
            sourceOf(key);
    return materials;
}

// The bookkeeping of the clips' waveforms on a real editor, with a view showing them; the
// analysis is replaced by one that waits for the test's gate, counts its calls and fails for the
// key "broken".
class VideoAudioClipWaveformsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaced before the viewer handle is taken below, so that no real analysis can start.
        waveforms().analyze = [this](VideoAudioPCMSource source,
                                     CancellationTokenPtr) -> QCoro::Task<VideoAudioWaveform> {
            // Counted before the wait, so an analysis that is still held counts as started.
            ++calls[source.cacheKey];
            // Suspends instead of blocking, so the test body goes on and can open the gate. The
            // token is ignored: a cancelled analysis may still return a waveform, which the
            // bookkeeping then has to drop.
            while (!gateOpen)
                co_await QCoro::sleepFor(5ms);
            if (source.cacheKey == QStringLiteral("broken") && failing)
                throw std::runtime_error("файл испорчен");
            VideoAudioWaveform waveform;
            waveform.cacheKey = source.cacheKey;
            waveform.duration = source.duration;
            co_return waveform;
        };
        shown = waveforms().showWaveforms();
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    VideoAudioClipWaveforms& waveforms() { return audio().clipWaveforms(); }
    // Leaves the gate open; a test that wants later analyses held has to close it again. The short
    // run after the count reaches zero lets anything still queued take effect.
    void finish() {
        gateOpen = true;
        ASSERT_TRUE(waitUntil([&] { return waveforms().runningCount() == 0; }));
        test::runEventsFor(30);
    }

    EditorViewModel model{test::editorOptions()};
    std::map<QString, int> calls;
    bool gateOpen = false;
    bool failing = true;
    // Declared after the model, so the handle is released before the model is destroyed.
    std::shared_ptr<void> shown;
};

// Publications alone make no waveform: the analyses start when something shows the waveforms,
// for the files wanted then, and stop starting when nothing shows them any more.
TEST_F(VideoAudioClipWaveformsTest, NothingIsAnalysedWhileNothingShowsTheWaveforms) {
    shown.reset();
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}, {2, "b"}}));
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}, {2, "b"}}));
    EXPECT_EQ(waveforms().runningCount(), 0u);
    test::runEventsFor(30);
    EXPECT_TRUE(calls.empty());

    // A second viewer adds nothing; the files wanted now are analysed once.
    std::shared_ptr<void> lane = waveforms().showWaveforms();
    std::shared_ptr<void> inspector = waveforms().showWaveforms();
    // Two files, two analyses: neither the repeated publication nor the second handle doubles
    // them.
    EXPECT_EQ(waveforms().runningCount(), 2u);
    finish();
    EXPECT_EQ(calls, (std::map<QString, int>{{"a", 1}, {"b", 1}}));

    // One viewer left still shows them; with none, a new file waits.
    gateOpen = false;
    lane.reset();
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}, {3, "c"}}));
    // The inspector's handle still allows analyses. File a has its waveform already, so c is the
    // one that runs.
    EXPECT_EQ(waveforms().runningCount(), 1u);
    finish();
    // The waveforms of a and c; b left the wanted files with the last publication.
    EXPECT_EQ(audio().videoAudioWaveforms->size(), 2u);
    inspector.reset();
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}, {4, "d"}}));
    EXPECT_EQ(waveforms().runningCount(), 0u);
    EXPECT_FALSE(calls.contains("d"));
}

TEST_F(VideoAudioClipWaveformsTest, AReleasedViewerStartsNothingNew) {
    shown.reset();
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}}));
    waveforms().showWaveforms(); // taken and released at once
    finish();
    EXPECT_EQ(calls["a"], 1) << "the analysis started while shown runs to its end";
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}, {2, "b"}}));
    EXPECT_EQ(waveforms().runningCount(), 0u);
    EXPECT_FALSE(calls.contains("b"));
}

TEST_F(VideoAudioClipWaveformsTest, OneAnalysisPerPreparedFileAndNoneTwice) {
    // Clips 1 and 2 share file a, so three clips need two analyses.
    const VideoAudioRealtimeMaterials materials = materialsOf({{1, "a"}, {2, "a"}, {3, "b"}});
    waveforms().prepareVideoAudioWaveforms(materials);
    waveforms().prepareVideoAudioWaveforms(materials);
    EXPECT_EQ(waveforms().runningCount(), 2u);
    finish();
    EXPECT_EQ(calls, (std::map<QString, int>{{"a", 1}, {"b", 1}}));
    EXPECT_EQ(audio().videoAudioWaveforms->size(), 2u);
    waveforms().prepareVideoAudioWaveforms(materials);
    EXPECT_EQ(waveforms().runningCount(), 0u) << "a file with a waveform is not analysed again";
}

TEST_F(VideoAudioClipWaveformsTest, FilesNoLongerWantedLoseTheirAnalysisAndWaveform) {
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}}));
    gateOpen = true;
    ASSERT_TRUE(waitUntil([&] { return audio().videoAudioWaveforms->contains("a"); }));
    // Holds b's analysis at the gate while the next publication drops both clips.
    gateOpen = false;
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}, {2, "b"}}));
    // Clip 1 removed, clip 2's file still being analysed: both go.
    waveforms().prepareVideoAudioWaveforms(materialsOf({{3, "c"}}));
    EXPECT_FALSE(audio().videoAudioWaveforms->contains("a"));
    // The analysis of b may still return here, as it ignores its token; the size below shows that
    // its result is not stored.
    finish();
    EXPECT_EQ(audio().videoAudioWaveforms->size(), 1u);
    EXPECT_TRUE(audio().videoAudioWaveforms->contains("c"));
}

TEST_F(VideoAudioClipWaveformsTest, AFailureIsShownAndTriedAgainAtTheNextPublication) {
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "broken"}}));
    finish();
    EXPECT_EQ(audio().videoAudioNotice.get(),
              QStringLiteral("Не удалось построить аудиоволну: файл испорчен"));
    // The failed file gets no entry, and publishing the same materials again starts it a second
    // time.
    EXPECT_TRUE(audio().videoAudioWaveforms->empty());
    failing = false;
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "broken"}}));
    finish();
    EXPECT_EQ(calls["broken"], 2);
    EXPECT_TRUE(audio().videoAudioWaveforms->contains("broken"));
}

TEST_F(VideoAudioClipWaveformsTest, ResultsArrivingAfterAResetAreIgnored) {
    waveforms().prepareVideoAudioWaveforms(materialsOf({{1, "a"}}));
    waveforms().reset();
    gateOpen = true;
    // Nothing can be awaited when a result must stay away, so the loop runs for a fixed time, long
    // against the gate's 5 ms poll.
    test::runEventsFor(100);
    EXPECT_TRUE(audio().videoAudioWaveforms->empty());
    EXPECT_EQ(waveforms().runningCount(), 0u);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// The detail loads of clips' views: per clip only the current query's outcome is delivered (a
// failure as none), an absent query and a receiver that is gone get nothing.
TEST_F(VideoAudioClipWaveformsTest, OnlyTheCurrentDetailQueryOfAClipReachesItsReceiver) {
    // Hands the requested window back, so a receiver can tell from its start which query was
    // answered.
    waveforms().loadDetail = [this](VideoAudioPCMSource source, std::int64_t, std::int64_t,
                                    TimelineWaveformDetail::Window window,
                                    CancellationTokenPtr) -> QCoro::Task<TimelineWaveformDetail> {
        while (!gateOpen)
            co_await QCoro::sleepFor(5ms);
        if (source.cacheKey == QStringLiteral("broken"))
            throw std::runtime_error("файл испорчен");
        TimelineWaveformDetail detail;
        detail.window = window;
        co_return detail;
    };
    const auto query = [](const QString& key, std::int64_t start) {
        return VideoAudioClipWaveforms::DetailQuery{
            sourceOf(key), 0, 4 * 48000, {start, start + 4096, 1}};
    };
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    QObject receiver;
    std::vector<std::pair<QUuid, std::optional<std::int64_t>>> received;
    // Records the start of the delivered window, or no start when the load failed.
    const auto receiveFor = [&](QUuid clip) {
        return [&received, clip](std::optional<TimelineWaveformDetail> detail) {
            received.emplace_back(clip,
                                  detail ? std::optional(detail->window.start) : std::nullopt);
        };
    };

    // Three requests, two deliveries: the second query replaces the first of the same clip, while
    // the other clip's query is independent of both.
    waveforms().requestDetail(first, query("a", 0), &receiver, receiveFor(first));
    waveforms().requestDetail(first, query("a", 4096), &receiver, receiveFor(first));
    waveforms().requestDetail(second, query("broken", 0), &receiver, receiveFor(second));
    gateOpen = true;
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    // Gives a wrongly delivered third result time to show before the exact count.
    test::runEventsFor(30);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(std::count(received.begin(), received.end(),
                           std::pair{first, std::optional<std::int64_t>(4096)}));
    EXPECT_TRUE(std::count(received.begin(), received.end(),
                           std::pair{second, std::optional<std::int64_t>()}));

    gateOpen = false;
    waveforms().requestDetail(first, query("a", 8192), &receiver, receiveFor(first));
    // Withdraws the query just made, which is still waiting at the gate.
    waveforms().requestDetail(first, std::nullopt, &receiver, receiveFor(first));
    {
        // Destroyed at the end of this block, before the gate opens and its load can finish.
        QObject gone;
        waveforms().requestDetail(second, query("a", 0), &gone, receiveFor(second));
    }
    gateOpen = true;
    test::runEventsFor(60);
    EXPECT_EQ(received.size(), 2u);
}

} // namespace
} // namespace morvane
