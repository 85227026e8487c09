/*
 * Tests how the waveform model loads, caches and rejects waveforms, with the analyser replaced by
 * calls that the test settles by hand. prepare() either shows a cached waveform or starts a call,
 * and the test then completes that call by its index, in the order the calls were made. Because
 * nothing completes by itself, the state during loading and results arriving too late can be
 * checked exactly. The count of calls shows whether a waveform was analysed or came from the
 * cache.
 */
#include "transcript/editing/TranscriptWaveformModel.h"

#include "core/MorvaneError.h"
#include "support/EventLoop.h"
#include "support/ScriptedCalls.h"
#include "tools/SourceIdentity.h"
#include "transcript/editing/TranscriptWaveformService.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace morvane {
namespace {

// The analyser under the model's control: each call waits until the test settles it with a
// waveform or an error.
class ScriptedAnalyzer {
public:
    using Calls = test::ScriptedCalls<TranscriptWaveformContext, VideoAudioWaveform>;

    // The cancellation token is ignored, so a call the model has given up can still be completed.
    // The stale load tests depend on this.
    TranscriptWaveformModel::Analyzer analyzer() const {
        return [enter = calls.entry()](TranscriptWaveformContext context, MediaTools,
                                       CancellationTokenPtr) { return enter(std::move(context)); };
    }

    std::size_t count() const { return calls.count(); }

    // The waveform that fits the call's context.
    void succeed(std::size_t index, double durationOffset = 0) {
        // The key and length are taken from the request itself, so the result fits unless
        // durationOffset shifts the length.
        const TranscriptWaveformContext& context = calls.call(index).request;
        const BaseTimelineRange window = context.window();
        calls.succeed(index, VideoAudioWaveform{context.cacheKey(),
                                                window.end - window.start + durationOffset,
                                                48000,
                                                48000,
                                                {{0.5f, 0.35f}}});
    }
    void succeedWith(std::size_t index, VideoAudioWaveform waveform) {
        calls.succeed(index, std::move(waveform));
    }
    void fail(std::size_t index, std::exception_ptr error) { calls.fail(index, std::move(error)); }
    void settleAll() { calls.settleAll(); }

private:
    Calls calls;
};

class TranscriptWaveformModelTest : public ::testing::Test {
protected:
    // The file must exist because context() takes its identity from disk. Members are initialised
    // before this body runs, so the path is ready.
    TranscriptWaveformModelTest() {
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sound");
    }
    // Completes calls a test left open, while the model and the script both still exist.
    ~TranscriptWaveformModelTest() override { scripted.settleAll(); }

    // A window of two seconds from `start`. The source identity is read at each call, so a context
    // made before the file changes keeps the old one.
    TranscriptWaveformContext context(double start) const {
        return {
            source, TrackingReprojection::sourceIdentity(source), timeline, 1, {start, start + 2}};
    }

    QTemporaryDir folder;
    QString source = folder.filePath(QStringLiteral("source.mp4"));
    // One value: a timeline made again would carry new span identities.
    BaseTimeline timeline = BaseTimeline::identity(60);
    // Declared before the model, which takes its analyser from it, and so destroyed after it.
    ScriptedAnalyzer scripted;
    TranscriptWaveformModel model{scripted.analyzer()};
};

TEST_F(TranscriptWaveformModelTest, OneContextLoadsOnceAndAgainAfterAFailure) {
    model.prepare(context(1), {});
    // The same context is already loading, so this starts no second call.
    model.prepare(context(1), {});
    ASSERT_EQ(scripted.count(), 1u);
    EXPECT_TRUE(model.isLoading.get());
    EXPECT_FALSE(model.waveform->has_value());

    scripted.fail(0, std::make_exception_ptr(MorvaneError(MorvaneError::Case::noAudioTrack)));
    EXPECT_FALSE(model.isLoading.get());
    EXPECT_EQ(model.error.get(), MorvaneError(MorvaneError::Case::noAudioTrack).errorDescription());
    EXPECT_FALSE(model.waveform->has_value());

    // A failure is not remembered as a result: asking again starts a new call and clears the error
    // at once.
    model.prepare(context(1), {});
    ASSERT_EQ(scripted.count(), 2u);
    EXPECT_FALSE(model.error->has_value());
    scripted.succeed(1);
    ASSERT_TRUE(model.waveform->has_value());
    EXPECT_EQ(model.waveform.get()->cacheKey, context(1).cacheKey());
    EXPECT_FALSE(model.isLoading.get());

    model.prepare(context(1), {});
    EXPECT_EQ(scripted.count(), 2u) << "shown: nothing to do";
}

// Nine windows are loaded, 0 to 8, and the cache holds eight, so window 0 is the one dropped.
TEST_F(TranscriptWaveformModelTest, TheLastEightWindowsComeFromTheCache) {
    for (int k = 0; k < 9; ++k) {
        model.prepare(context(k), {});
        scripted.succeed(std::size_t(k));
        ASSERT_TRUE(model.waveform->has_value()) << k;
    }
    // Removes the waveform on show but not the cache, so the windows below can only come from
    // there.
    model.clear();
    for (int k = 1; k < 9; ++k) {
        model.prepare(context(k), {});
        ASSERT_TRUE(model.waveform->has_value()) << k;
        EXPECT_EQ(model.waveform.get()->cacheKey, context(k).cacheKey());
        EXPECT_FALSE(model.isLoading.get());
    }
    EXPECT_EQ(scripted.count(), 9u);
    model.prepare(context(0), {});
    EXPECT_EQ(scripted.count(), 10u) << "the first window left the cache";
    EXPECT_TRUE(model.isLoading.get());
}

TEST_F(TranscriptWaveformModelTest, StaleLoadsChangeNothing) {
    model.prepare(context(1), {});
    model.clear();
    // The call completes after clear(), so its result must not appear.
    scripted.succeed(0);
    EXPECT_FALSE(model.waveform->has_value());
    EXPECT_FALSE(model.isLoading.get());
    EXPECT_FALSE(model.context());

    model.prepare(context(2), {});
    model.prepare(context(3), {});
    ASSERT_EQ(scripted.count(), 3u);
    // Index 1 is the call for window 2, replaced by window 3 before it ended. Its error must not
    // show; index 2 is the load that counts.
    scripted.fail(1, std::make_exception_ptr(MorvaneError(MorvaneError::Case::noAudioTrack)));
    scripted.succeed(2);
    ASSERT_TRUE(model.waveform->has_value());
    EXPECT_EQ(model.waveform.get()->cacheKey, context(3).cacheKey());
    EXPECT_FALSE(model.error->has_value());

    // The stale window 2 was never cached.
    model.prepare(context(2), {});
    EXPECT_EQ(scripted.count(), 4u);
}

TEST_F(TranscriptWaveformModelTest, AWaveformThatDoesNotFitItsContextIsAnError) {
    const QString invalidRange = MorvaneError(MorvaneError::Case::invalidRange).errorDescription();
    model.prepare(context(1), {});
    // The window is 2 s long, so this waveform is 2.003 s, just over the tolerance.
    scripted.succeed(0, 0.003);
    EXPECT_EQ(model.error.get(), invalidRange);
    EXPECT_FALSE(model.waveform->has_value());

    // The rejected waveform was not cached, so the same context starts call 1.
    model.prepare(context(1), {});
    scripted.succeed(1, 0.002);
    EXPECT_TRUE(model.waveform->has_value()) << "2 ms off is within the tolerance";

    model.prepare(context(5), {});
    // The length of 2 s is right here; the foreign cache key alone makes it an error.
    scripted.succeedWith(
        2, VideoAudioWaveform{QStringLiteral("another"), 2, 48000, 48000, {{0.5f, 0.3f}}});
    EXPECT_EQ(model.error.get(), invalidRange);
}

TEST_F(TranscriptWaveformModelTest, AChangedSourceClearsTheModel) {
    model.prepare(context(1), {});
    scripted.succeed(0);
    // Taken before the file grows, so it carries the identity of the old content.
    const TranscriptWaveformContext before = context(1);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(" more");
    // Closing writes out the buffered bytes, so the file on disk has changed before prepare()
    // looks at it.
    file.close();
    model.prepare(before, {});
    EXPECT_EQ(model.error.get(), TranscriptWaveformService::sourceChanged);
    EXPECT_FALSE(model.waveform->has_value());
    EXPECT_FALSE(model.context());
    // The changed source is noticed before analysis, so no second call is made and the cached
    // waveform is not shown either.
    EXPECT_EQ(scripted.count(), 1u);
}

TEST_F(TranscriptWaveformModelTest, ALoadOutlivingItsModelTouchesNothing) {
    auto owned = std::make_unique<TranscriptWaveformModel>(scripted.analyzer());
    owned->prepare(context(1), {});
    owned.reset();
    // The model is gone but its call is still open in the script. Completing it must not reach the
    // destroyed model.
    scripted.succeed(scripted.count() - 1);
}

} // namespace
} // namespace morvane
