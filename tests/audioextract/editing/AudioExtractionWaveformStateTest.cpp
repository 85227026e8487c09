/*
 * Steps the waveform state through loading, caching, failing and retrying, with an analyser whose
 * calls finish only when a test settles them. The state reads source, stream, loading flag and
 * tools from the fixture through callbacks, so a test changes a field and then asks for a
 * waveform. Calls are numbered from 0 in the order they start, and an unchanged count shows that
 * no new analysis began. Real files back the sources because a changed modification time has to be
 * noticed. The last test uses the default analyser on a real video.
 */
#include "audioextract/editing/AudioExtractionWaveformState.h"

#include "audioextract/AudioExtractionService.h"
#include "audioextract/AudioExtractionWaveformService.h"
#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedCalls.h"
#include "tools/SourceIdentity.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

#include <memory>

namespace morvane {
namespace {

// The analyser under the test's control: each call waits until the test settles it.
class ScriptedAnalyzer {
public:
    struct Request {
        AudioExtractionSource source;
        int stream = 0;
    };

    // The cancellation token is ignored, so a call that has been superseded stays open and can
    // still be settled late, as the stale-analysis test needs.
    AudioExtractionWaveformState::Analyzer analyzer() const {
        return [enter = calls.entry()](AudioExtractionSource source, int stream,
                                       CancellationTokenPtr) {
            return enter({std::move(source), stream});
        };
    }

    std::size_t count() const { return calls.count(); }

    // A waveform of the call's video, `shortBy` seconds shorter.
    void succeed(std::size_t index, double shortBy = 0) {
        // The key names the stream that was asked for, which lets a test tell whose waveform is
        // shown. For a 10 s source, a shortBy of 0.0015 gives a duration of 9.9985.
        const Request& asked = calls.call(index).request;
        calls.succeed(index, VideoAudioWaveform{QStringLiteral("stream %1").arg(asked.stream),
                                                asked.source.info.duration - shortBy,
                                                48000,
                                                480000,
                                                {{0.5f, 0.25f}}});
    }
    void fail(std::size_t index, std::exception_ptr error) { calls.fail(index, std::move(error)); }
    void settleAll() { calls.settleAll(); }

private:
    test::ScriptedCalls<Request, VideoAudioWaveform> calls;
};

class AudioExtractionWaveformStateTest : public ::testing::Test {
protected:
    AudioExtractionWaveformStateTest() {
        for (const QString& name : {QStringLiteral("a.mkv"), QStringLiteral("b.mkv")}) {
            QFile file(folder.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("video");
        }
        source = sourceOf(QStringLiteral("a.mkv"));
    }
    // Some tests end with a call still waiting, such as the last show(2) of the eviction test.
    // Settling in the destructor's body lets it finish while the state and the other members still
    // exist.
    ~AudioExtractionWaveformStateTest() override { scripted.settleAll(); }

    // A 10 s video with audio streams 1…9.
    AudioExtractionSource sourceOf(const QString& name) const {
        const QString path = folder.filePath(name);
        MediaInfo info;
        info.duration = 10;
        info.width = 160;
        info.height = 120;
        // Nine streams are one more than the eight waveforms the cache keeps, and leave 12 free as
        // a stream that does not exist.
        for (int id = 1; id <= 9; ++id) {
            AudioTrack track;
            track.id = id;
            info.audioTracks.push_back(track);
        }
        // The identity is taken from the file at each call, so calling this again after touch()
        // gives a source that matches the file as it now is.
        return {QUrl::fromLocalFile(path), info, TrackingReprojection::sourceIdentity(path), {}};
    }

    // Changing the stream alone starts nothing: the state reads it when it is asked to prepare.
    void show(int chosen) {
        stream = chosen;
        state.prepareWaveform(false);
    }
    void touch(const QString& name) {
        // A fixed time far in the past differs from that of a file just written, so no waiting is
        // needed. A second touch of the same file sets the same modification time again.
        utimbuf times{1'000'000'000, 1'000'000'000};
        ASSERT_EQ(::utime(QFile::encodeName(folder.filePath(name)).constData(), &times), 0);
    }
    // An empty result stands for no waveform, so a failed comparison does not read a missing
    // value.
    QString shownKey() const {
        return state.waveform->has_value() ? state.waveform.get()->cacheKey : QString();
    }

    QTemporaryDir folder;
    std::optional<AudioExtractionSource> source;
    std::optional<int> stream;
    bool loadingVideo = false;
    // The scripted analyser runs neither program. The state only needs to find both paths set.
    MediaTools tools{QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral("/usr/bin/ffprobe")};
    ObservableObject owner;
    ScriptedAnalyzer scripted;
    // Declared last because its initializer uses the owner and the analyser above. It is also
    // destroyed first, before the fields its callbacks read.
    AudioExtractionWaveformState state{
        owner,
        {[this] { return source; }, [this] { return stream; }, [this] { return loadingVideo; }},
        scripted.analyzer(),
        [this] { return tools; }};
};

TEST_F(AudioExtractionWaveformStateTest, SwitchingBackToAStreamShowsItFromTheCache) {
    show(1);
    EXPECT_TRUE(state.isLoadingWaveform.get());
    show(1);
    ASSERT_EQ(scripted.count(), 1u) << "loading: nothing more to do";
    scripted.succeed(0);
    EXPECT_EQ(shownKey(), QStringLiteral("stream 1"));
    EXPECT_FALSE(state.isLoadingWaveform.get());

    show(2);
    ASSERT_EQ(scripted.count(), 2u);
    // The first stream's waveform is taken down as soon as the second is asked for, not when its
    // result arrives.
    EXPECT_FALSE(state.waveform->has_value());
    scripted.succeed(1);
    EXPECT_EQ(shownKey(), QStringLiteral("stream 2"));

    show(1);
    // No third call was made, and the waveform is there without anything being settled.
    EXPECT_EQ(scripted.count(), 2u);
    EXPECT_EQ(shownKey(), QStringLiteral("stream 1"));
    EXPECT_FALSE(state.isLoadingWaveform.get());
    EXPECT_EQ(state.waveformKey()->streamIndex, 1);
}

TEST_F(AudioExtractionWaveformStateTest, TheNinthKeyEvictsTheLeastRecentlyUsed) {
    // Calls 0 to 7 fill the cache with streams 1 to 8.
    for (int s = 1; s <= 8; ++s) {
        show(s);
        scripted.succeed(scripted.count() - 1);
    }
    show(1); // from the cache: now the most recently used, and 2 the least
    show(9);
    ASSERT_EQ(scripted.count(), 9u);
    scripted.succeed(8);

    // Asks for the eight streams that should have survived, 1 and 3 to 9. The count staying at 9
    // shows that stream 2 alone was dropped. It comes last because its request starts a new
    // analysis.
    show(1);
    EXPECT_EQ(scripted.count(), 9u);
    EXPECT_EQ(shownKey(), QStringLiteral("stream 1"));
    for (int s = 3; s <= 9; ++s)
        show(s);
    EXPECT_EQ(scripted.count(), 9u);
    show(2);
    EXPECT_EQ(scripted.count(), 10u) << "evicted: analysed again";
}

TEST_F(AudioExtractionWaveformStateTest, AnotherVideoOrATouchedFileEmptiesTheCache) {
    show(1);
    scripted.succeed(0);
    source = sourceOf(QStringLiteral("b.mkv"));
    show(1);
    ASSERT_EQ(scripted.count(), 2u);
    scripted.succeed(1);
    source = sourceOf(QStringLiteral("a.mkv"));
    show(1);
    ASSERT_EQ(scripted.count(), 3u) << "another identity emptied the cache";
    scripted.succeed(2);

    show(2);
    scripted.succeed(3);
    // Stream 1 is cached from call 2, yet the touched file is refused: a cached waveform is not
    // shown once the file has changed.
    touch(QStringLiteral("a.mkv"));
    show(1);
    EXPECT_EQ(state.waveformError.get(),
              QStringLiteral(
                  "Исходное видео изменилось. Выберите его заново, чтобы обновить аудиоволну."));
    EXPECT_FALSE(state.waveform->has_value());
    EXPECT_FALSE(state.waveformKey().has_value());

    // The same file inspected again: nothing of before is left.
    source = sourceOf(QStringLiteral("a.mkv"));
    show(2);
    // Calls 0 to 3 came before the touch, so five means that the refused request started none, and
    // that stream 2, cached by call 3, was analysed again.
    EXPECT_EQ(scripted.count(), 5u);
    EXPECT_FALSE(state.waveformError->has_value());
}

TEST_F(AudioExtractionWaveformStateTest, AStaleAnalysisChangesNothing) {
    show(1);
    show(2);
    ASSERT_EQ(scripted.count(), 2u);
    // Counts the owner's change signals, so zero shows that the late result did not even announce
    // a change.
    QSignalSpy assignments(&owner, &ObservableObject::objectWillChange);
    scripted.succeed(0);
    EXPECT_EQ(assignments.count(), 0);
    EXPECT_TRUE(state.isLoadingWaveform.get());
    EXPECT_FALSE(state.waveform->has_value());

    // The owner has chosen another stream and not yet asked for its waveform: the result no
    // longer fits.
    stream = 3;
    // The result is dropped, but loading stays on because no request for stream 3 has been made
    // yet.
    scripted.succeed(1);
    EXPECT_EQ(assignments.count(), 0);
    EXPECT_TRUE(state.isLoadingWaveform.get());

    // Asked for the dropped one's stream again, the state analyses it rather than wait for an
    // analysis that has ended.
    show(2);
    // In the first test a repeated request for a loading stream starts nothing. Here that stream's
    // analysis is over, so a new call is needed.
    ASSERT_EQ(scripted.count(), 3u);
    scripted.succeed(2);
    EXPECT_EQ(shownKey(), QStringLiteral("stream 2"));
    EXPECT_FALSE(state.isLoadingWaveform.get());
}

TEST_F(AudioExtractionWaveformStateTest, FailuresAndTheirTexts) {
    // settle finishes the call with the given index in the way the case describes. An empty error
    // means that no text may be shown.
    struct Case {
        const char* what;
        std::function<void(std::size_t)> settle;
        std::optional<QString> error;
    };
    // The first two cases lie on either side of the allowed difference in length: of 10 s, 9.9985
    // is refused and 9.9991 accepted.
    const Case cases[] = {
        {"1.5 ms short", [this](std::size_t i) { scripted.succeed(i, 0.0015); },
         AudioExtractionWaveformState::unusableWaveform},
        {"0.9 ms short", [this](std::size_t i) { scripted.succeed(i, 0.0009); }, std::nullopt},
        {"no such stream",
         [this](std::size_t i) {
             scripted.fail(i,
                           std::make_exception_ptr(MorvaneError(MorvaneError::Case::noAudioTrack)));
         },
         QStringLiteral("В этом видео нет выбранной аудиодорожки.")},
        {"cancelled",
         [this](std::size_t i) { scripted.fail(i, std::make_exception_ptr(CancelledError())); },
         std::nullopt},
        {"file changed meanwhile",
         [this](std::size_t i) {
             // The file changes between request and result, so a waveform of the right length must
             // still be refused.
             touch(QStringLiteral("a.mkv"));
             scripted.succeed(i);
         },
         AudioExtractionWaveformService::sourceChanged},
    };
    int chosen = 0;
    for (const Case& c : cases) {
        source = sourceOf(QStringLiteral("a.mkv"));
        // A new stream for each case, 1 to 5, so that none is answered from the cache. The
        // accepted waveform of the second case would otherwise be found there.
        show(++chosen);
        ASSERT_TRUE(state.isLoadingWaveform.get()) << c.what;
        c.settle(scripted.count() - 1);
        EXPECT_FALSE(state.isLoadingWaveform.get()) << c.what;
        EXPECT_EQ(state.waveformError.get(), c.error) << c.what;
        // Cancelling is the one case that leaves neither an error nor a waveform.
        EXPECT_EQ(state.waveform->has_value(), !c.error && std::string(c.what) != "cancelled")
            << c.what;
    }
    // A failed key is analysed again at the next request.
    source = sourceOf(QStringLiteral("a.mkv"));
    // The last case touched the file, so the source was inspected again above. Otherwise this
    // request would be refused before reaching the analyser.
    show(1);
    scripted.fail(scripted.count() - 1,
                  std::make_exception_ptr(MorvaneError(MorvaneError::Case::noAudioTrack)));
    const std::size_t before = scripted.count();
    // Source and stream are unchanged, so only the earlier failure can account for another call.
    state.prepareWaveform(false);
    EXPECT_EQ(scripted.count(), before + 1);
}

TEST_F(AudioExtractionWaveformStateTest, WithoutFfprobeThereIsNoAnalysis) {
    tools.ffprobe.reset();
    show(1);
    EXPECT_EQ(state.waveformError.get(), QStringLiteral("Для аудиоволны нужны FFmpeg и FFprobe."));
    EXPECT_EQ(scripted.count(), 0u);
    EXPECT_FALSE(state.isLoadingWaveform.get());
    // The tools are read again at each request, so the restored path takes effect without a new
    // state.
    tools.ffprobe = QStringLiteral("/usr/bin/ffprobe");
    show(1);
    EXPECT_EQ(scripted.count(), 1u) << "the key stayed: the next request tries again";
}

TEST_F(AudioExtractionWaveformStateTest, RetryAnalysesAgainUnlessAVideoLoads) {
    show(1);
    scripted.succeed(0);
    // While a video loads, a retry is ignored and the count stays at 1.
    loadingVideo = true;
    state.retryWaveform();
    EXPECT_EQ(scripted.count(), 1u);
    loadingVideo = false;
    state.retryWaveform();
    ASSERT_EQ(scripted.count(), 2u);
    EXPECT_FALSE(state.waveform->has_value());
    // Half a millisecond short is within the allowed difference and marks this waveform: 9.9995 s
    // against the first one's 10 s.
    scripted.succeed(1, 0.0005);
    EXPECT_DOUBLE_EQ(state.waveform.get()->duration, 9.9995);
    show(2);
    scripted.succeed(2);
    // The call count is not needed here: no further call is settled, so the waveform can only come
    // from the cache.
    show(1);
    EXPECT_DOUBLE_EQ(state.waveform.get()->duration, 9.9995) << "the retried one replaced it";
}

TEST_F(AudioExtractionWaveformStateTest, NoSourceOrNoSuchStreamShowsNothing) {
    show(1);
    scripted.succeed(0);
    // The streams are 1 to 9, so 12 yields no key and the shown waveform is taken down. Having no
    // stream chosen does the same, and neither empties the cache.
    show(12);
    EXPECT_FALSE(state.waveformKey().has_value());
    EXPECT_FALSE(state.waveform->has_value());
    stream.reset();
    state.prepareWaveform(false);
    EXPECT_FALSE(state.waveformKey().has_value());
    show(1);
    EXPECT_EQ(shownKey(), QStringLiteral("stream 1")) << "still cached";
}

TEST(AudioExtractionWaveformStateOnRealVideo, TheDefaultAnalysisShowsTheStreamsWaveform) {
    const AudioExtractionSource source = test::waitForTask(AudioExtractionService::inspect(
        QUrl::fromLocalFile(test::MediaFixtures::twoAudioStreams()),
        QStringLiteral("/usr/bin/ffprobe"), CancellationToken::create()));
    // Takes the last audio stream, so a result for the first one would not be what was asked for.
    const int stream = source.audioTracks().back().id;
    // The owner, like the source and stream that the callbacks capture by reference, is declared
    // before the state and so outlives it.
    ObservableObject owner;
    AudioExtractionWaveformState state(owner, {[&] { return std::optional(source); },
                                               [&] { return std::optional(stream); },
                                               [] { return false; }});
    state.prepareWaveform(false);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isLoadingWaveform.get(); }));
    ASSERT_TRUE(state.waveform->has_value()) << state.waveformError->value_or("").toStdString();
    EXPECT_TRUE(AudioExtractionWaveformService::matchesDuration(*state.waveform.get(),
                                                                source.info.duration));
}

} // namespace
} // namespace morvane
