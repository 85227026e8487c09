#include "audio/VideoAudioLiveMixer.h"
#include "LiveMixerFixtures.h"
#include "audio/VideoAudioLiveMixerState.h"
#include "audio/VideoAudioPreviewError.h"
#include "core/MorvaneError.h"
#include "platform/av/MediaTime.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace morvane {

// Holds the state's lock as the worker or the GUI thread would while the sound path renders.
struct VideoAudioLiveMixerStateProbe {
    static std::unique_lock<std::mutex> hold(VideoAudioLiveMixerState& state) {
        return std::unique_lock(state.lock);
    }
};

namespace {

using namespace test;

// Renders one block of `frames` frames at `seconds` on a thread of its own, as the player's
// decode thread does, and returns it.
std::vector<float> renderAt(av::AudioSource& source, double seconds, std::int64_t frames = 1024) {
    std::vector<float> block(std::size_t(frames) * 2, -1.0f);
    std::thread([&] { source.render(block.data(), frames, av::MediaTime::ticks(seconds)); }).join();
    return block;
}

// Waits until the mixer's diagnostics satisfy `condition`.
bool waitForDiagnostics(
    const VideoAudioLiveMixer& mixer,
    const std::function<bool(const VideoAudioLiveMixer::Diagnostics&)>& condition) {
    return waitUntil([&] { return condition(mixer.diagnostics()); });
}

float constant(std::int64_t) {
    return 0.25f;
}

TEST(VideoAudioLiveMixer, WindowFollowsThePlayheadAndABusyLockKeepsThePreviousOne) {
    LiveProject project;
    project.add(clipID(1), 0, 30, 30, [](std::int64_t frame) { return float(frame) / 48000; });
    const auto mixer = project.mixer(30, 10);
    VideoAudioLiveMixer::Diagnostics first = mixer->diagnostics();
    EXPECT_DOUBLE_EQ(first.windowStart, 9.5);
    EXPECT_DOUBLE_EQ(first.windowEnd, 14.5);
    EXPECT_EQ(first.revision, 1u);
    EXPECT_EQ(first.requestedRevision, 1u);

    // Nearest samples of the window: the file's value at each frame's time, the clip's gain 1.
    const auto source = mixer->audioSource();
    std::vector<float> block = renderAt(*source, 12.0, 4);
    EXPECT_FLOAT_EQ(block[0], 12.0f);
    EXPECT_FLOAT_EQ(block[7], float(12.0 + 3.0 / 48000));

    // Playing on to 13.4 s keeps the window; past 13.5 s a new one is mixed around the request.
    renderAt(*source, 13.4);
    test::runEventsFor(150);
    EXPECT_EQ(mixer->diagnostics().windowsMixed, first.windowsMixed);
    renderAt(*source, 13.6);
    ASSERT_TRUE(waitForDiagnostics(
        *mixer, [&](const auto& d) { return d.windowsMixed > first.windowsMixed; }));
    const VideoAudioLiveMixer::Diagnostics moved = mixer->diagnostics();
    EXPECT_NEAR(moved.windowStart, 13.6 + 1024.0 / 48000 - 0.5, 1e-4);
    EXPECT_NEAR(moved.windowEnd, moved.windowStart + 5, 1e-9);

    // With the lock busy the block still sounds from the window in use, and the requested time
    // stays where it was: no window follows a seek far back.
    auto& state = static_cast<VideoAudioLiveMixerState&>(*source);
    {
        std::unique_lock held = VideoAudioLiveMixerStateProbe::hold(state);
        block = renderAt(*source, 14.0, 4);
        EXPECT_FLOAT_EQ(block[0], 14.0f);
        renderAt(*source, 1.0, 4);
    }
    test::runEventsFor(150);
    EXPECT_EQ(mixer->diagnostics().windowsMixed, moved.windowsMixed);
    // The counters of the busy blocks are published with the next free one.
    EXPECT_EQ(mixer->diagnostics().missingFrames, 0);
    renderAt(*source, 14.0, 4);
    EXPECT_EQ(mixer->diagnostics().missingFrames, 4);
    EXPECT_EQ(mixer->diagnostics().renderedFrames, 4 + 1024 + 1024 + 4 + 4 + 4);
}

TEST(VideoAudioLiveMixer, NearTheEndTheWindowStopsAtTheTimelineAndLaterFramesAreMissing) {
    LiveProject project;
    project.add(clipID(1), 0, 6, 6, constant);
    const auto mixer = project.mixer(6, 5.8);
    EXPECT_DOUBLE_EQ(mixer->diagnostics().windowStart, 5.3);
    EXPECT_DOUBLE_EQ(mixer->diagnostics().windowEnd, 6.0);
    // The last 480 frames of the timeline, then 480 past its end.
    const std::vector<float> block = renderAt(*mixer->audioSource(), 6.0 - 0.01, 960);
    EXPECT_FLOAT_EQ(block[479 * 2], 0.25f);
    EXPECT_FLOAT_EQ(block[480 * 2], 0.0f);
    ASSERT_TRUE(waitForDiagnostics(*mixer, [](const auto& d) { return d.missingFrames == 480; }));
    // Not rebuilt for the last second.
    test::runEventsFor(100);
    EXPECT_EQ(mixer->diagnostics().windowsMixed, 1u);
}

TEST(VideoAudioLiveMixer, UpdatesRebuildOnlyForAudibleChangesAndCollapse) {
    LiveProject project;
    for (int i = 0; i < 4; ++i)
        project.add(clipID(i), i, i + 4, 5, constant);
    const auto mixer = project.mixer(20, 0);
    const std::uint64_t mixed = mixer->diagnostics().windowsMixed;

    // A rename or another track is not heard: accepted, nothing scheduled.
    std::vector<VideoAudioClip> clips = project.clips;
    clips[0].name = QStringLiteral("Другое имя");
    clips[1].trackID = clipID(9);
    EXPECT_TRUE(mixer->update(clips, 0));
    test::runEventsFor(100);
    EXPECT_EQ(mixer->diagnostics().windowsMixed, mixed);
    EXPECT_EQ(mixer->diagnostics().requestedRevision, 1u);

    // One gain: one rebuild of revision 2, heard at once.
    clips[0].gain = 0.5;
    EXPECT_TRUE(mixer->update(clips, 0));
    ASSERT_TRUE(waitForDiagnostics(*mixer, [](const auto& d) { return d.revision == 2; }));
    test::runEventsFor(50);
    EXPECT_EQ(mixer->diagnostics().windowsMixed, mixed + 1);
    std::vector<float> sound = waitForTask(mixer->samples(0.5, 0.01));
    EXPECT_FLOAT_EQ(sound[0], 0.125f);

    // Ten quick updates: the newest is applied, at most one before it. The window's lock is held
    // meanwhile, as the sound path may hold it, so that the worker cannot publish a window and
    // go on to another update while they come, however its thread and this one are scheduled.
    const std::uint64_t before = mixer->diagnostics().windowsMixed;
    {
        const auto source = mixer->audioSource();
        std::unique_lock held =
            VideoAudioLiveMixerStateProbe::hold(static_cast<VideoAudioLiveMixerState&>(*source));
        for (int i = 1; i <= 10; ++i) {
            clips[1].gain = 0.1 * i;
            ASSERT_TRUE(mixer->update(clips, 0));
        }
    }
    ASSERT_TRUE(waitForDiagnostics(*mixer, [](const auto& d) { return d.revision == 12; }));
    test::runEventsFor(50);
    EXPECT_LE(mixer->diagnostics().windowsMixed, before + 2);
    EXPECT_EQ(mixer->diagnostics().requestedRevision, 12u);
    sound = waitForTask(mixer->samples(1.5, 0.01));
    EXPECT_FLOAT_EQ(sound[0], 0.125f + 0.25f);
}

TEST(VideoAudioLiveMixer, UpdateAcceptsOnlyClipsTheMaterialsCanPlay) {
    LiveProject project;
    project.add(clipID(1), 0, 2, 2, constant);
    const auto mixer = project.mixer(10, 0);

    VideoAudioClip stranger = project.clips[0];
    stranger.id = clipID(2);
    VideoAudioClip late = project.clips[0];
    late.start = 9;
    late.end = 10.002;
    struct Case {
        const char* what;
        std::vector<VideoAudioClip> clips;
        bool accepted;
    };
    VideoAudioClip disabled = stranger;
    disabled.enabled = false;
    VideoAudioClip silent = stranger;
    silent.gain = 0;
    VideoAudioClip otherStream = project.clips[0];
    otherStream.sourceStreamIndex = 1;
    const std::vector<Case> cases = {
        {"an enabled clip without a source", {project.clips[0], stranger}, false},
        {"a disabled clip needs none", {project.clips[0], disabled}, true},
        {"gain 0 still needs its source", {project.clips[0], silent}, false},
        {"another stream of the file", {otherStream}, false},
        {"ending more than 1 ms after the timeline", {late}, false},
        {"two clips with one id", {project.clips[0], project.clips[0]}, false},
        {"no clips", {}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mixer->canUpdate(c.clips), c.accepted) << c.what;
        EXPECT_EQ(mixer->update(c.clips, 1), c.accepted) << c.what;
    }
    EXPECT_FALSE(mixer->update(project.clips, std::nan("")));

    // A clip of gain 0 in the materials is accepted and adds nothing.
    project.clips[0].gain = 0;
    ASSERT_TRUE(mixer->update(project.clips, 0));
    const std::vector<float> sound = waitForTask(mixer->samples(0, 1));
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](float v) { return v == 0.0f; }));
}

TEST(VideoAudioLiveMixer, PreparedFilesThatEndEarly) {
    // 40 frames short of the clip's end: played to the file's end, silence after.
    LiveProject nearly;
    nearly.add(clipID(1), 1, 3, 2, constant, 2 * 48000 - 40);
    auto mixer = nearly.mixer(5, 0);
    std::vector<float> sound = waitForTask(mixer->samples(3.0 - 0.001, 0.001));
    EXPECT_FLOAT_EQ(sound[2 * 7], 0.25f);
    EXPECT_FLOAT_EQ(sound[2 * 8], 0.0f);
    EXPECT_FALSE(mixer->diagnostics().error);

    // 100 frames short: not played at all.
    LiveProject shorter;
    shorter.add(clipID(1), 1, 3, 2, constant, 2 * 48000 - 100);
    try {
        shorter.mixer(5, 0);
        ADD_FAILURE() << "prepared";
    } catch (const VideoAudioPreviewError& error) {
        EXPECT_EQ(error.errorCase(), VideoAudioPreviewError::Case::incompleteAudio);
        EXPECT_EQ(error.name(), QStringLiteral("source-0.wav"));
    }

    // A file cut short after it was opened fails the rebuild that reaches its end: the error
    // shows in the diagnostics, the previous window stays, and the plot waits.
    LiveProject cut;
    cut.add(clipID(1), 6, 8, 2, constant);
    mixer = cut.mixer(10, 0);
    const QString path = cut.pcmPath(clipID(1));
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() - 800), 0);
    EXPECT_THROW(waitForTask(mixer->prefetch(7)), VideoAudioPreviewError);
    const VideoAudioLiveMixer::Diagnostics failed = mixer->diagnostics();
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(*failed.error, VideoAudioPreviewError(VideoAudioPreviewError::Case::incompleteAudio,
                                                    QStringLiteral("Клип 1"))
                                 .errorDescription());
    EXPECT_DOUBLE_EQ(failed.windowStart, 0);
    EXPECT_DOUBLE_EQ(failed.windowEnd, 5);
    cut.clips[0].gain = 0.5;
    ASSERT_TRUE(mixer->update(cut.clips, 7));
    ASSERT_TRUE(
        waitForDiagnostics(*mixer, [](const auto& d) { return d.windowsMixed == 1 && d.error; }));
    test::runEventsFor(50);
    // The update is applied but its window could not be mixed: the plot waits.
    EXPECT_THROW(waitForTask(mixer->visualizationSource(clipID(1))), CancelledError);
    EXPECT_EQ(mixer->diagnostics().windowsMixed, 1u);
    EXPECT_EQ(mixer->diagnostics().requestedRevision, 2u);
}

TEST(VideoAudioLiveMixer, RequestsSupersedeAndCheckTheirRanges) {
    LiveProject project;
    project.add(clipID(1), 0, 20, 20, constant);
    const auto mixer = project.mixer(20, 0);

    // Requests are made while the worker waits for the state's lock, so that each is overtaken
    // or cancelled before it can finish. A prefetch overtaken by a newer one is cancelled, even
    // when it mixed its window; the newer one leaves a window that covers its time.
    auto& state = static_cast<VideoAudioLiveMixerState&>(*mixer->audioSource());
    std::optional<QCoro::Task<void>> older;
    std::optional<QCoro::Task<void>> newer;
    {
        std::unique_lock held = VideoAudioLiveMixerStateProbe::hold(state);
        older.emplace(mixer->prefetch(12));
        newer.emplace(mixer->prefetch(15));
    }
    EXPECT_THROW(waitForTask(std::move(*older)), CancelledError);
    waitForTask(std::move(*newer));
    EXPECT_LE(mixer->diagnostics().windowStart, 15);
    EXPECT_GE(mixer->diagnostics().windowEnd, 15.25);
    // A covering window of the current clips is kept.
    const std::uint64_t mixed = mixer->diagnostics().windowsMixed;
    waitForTask(mixer->prefetch(15.25));
    EXPECT_EQ(mixer->diagnostics().windowsMixed, mixed);
    // Cancelling the token cancels.
    const CancellationTokenPtr token = CancellationToken::create();
    std::optional<QCoro::Task<void>> dropped;
    {
        std::unique_lock held = VideoAudioLiveMixerStateProbe::hold(state);
        dropped.emplace(mixer->prefetch(3, token));
        token->cancel();
    }
    EXPECT_THROW(waitForTask(std::move(*dropped)), CancelledError);
    waitForTask(mixer->prefetch(std::nan("")));

    EXPECT_EQ(waitForTask(mixer->samples(10, 10)).size(), 2u * 480000);
    for (const auto& [time, length] : std::vector<std::pair<double, double>>{
             {0, 10.5}, {-1, 1}, {20.5, 0}, {std::nan(""), 1}, {0, -1}})
        EXPECT_THROW(waitForTask(mixer->samples(time, length)), MorvaneError)
            << time << " " << length;

    EXPECT_FALSE(waitForTask(mixer->visualizationSource(clipID(7))));
    const std::optional<VideoAudioDuckingVisualSource> visual =
        waitForTask(mixer->visualizationSource(clipID(1)));
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->sourceID, mixer->visualizationIdentity());
    EXPECT_EQ(visual->revision, 1u);
    EXPECT_EQ(visual->clip, project.clips[0]);
    std::optional<QCoro::Task<std::optional<VideoAudioDuckingVisualSource>>> first;
    std::optional<QCoro::Task<std::optional<VideoAudioDuckingVisualSource>>> second;
    {
        std::unique_lock held = VideoAudioLiveMixerStateProbe::hold(state);
        first.emplace(mixer->visualizationSource(clipID(1)));
        second.emplace(mixer->visualizationSource(clipID(1)));
    }
    EXPECT_THROW(waitForTask(std::move(*first)), CancelledError);
    EXPECT_TRUE(waitForTask(std::move(*second)));
}

TEST(VideoAudioLiveMixer, CreationRefusesWhatItCannotPlay) {
    LiveProject project;
    project.add(clipID(1), 0, 2, 2, constant);
    for (const double duration : {0.0, -1.0, std::nan(""), 31'536'001.0})
        EXPECT_THROW(project.mixer(duration, 0), MorvaneError) << duration;
    try {
        project.mixer(1.5, 0);
        ADD_FAILURE() << "prepared";
    } catch (const VideoAudioPreviewError& error) {
        EXPECT_EQ(error.errorCase(), VideoAudioPreviewError::Case::notPrepared);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Звук «Аудио» ещё не подготовлен для текущего диапазона. "
                                 "Дождитесь подготовки предпросмотра."));
    }
    // Before any window the sound path gives silence counted as missing; a mixer that is gone
    // leaves its last window playing.
    auto mixer = project.mixer(10, 0);
    const std::shared_ptr<av::AudioSource> source = mixer->audioSource();
    mixer.reset();
    EXPECT_FLOAT_EQ(renderAt(*source, 1)[0], 0.25f);
    VideoAudioLiveMixerState fresh;
    const std::vector<float> block = renderAt(fresh, 1, 16);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(fresh.snapshot().missingFrames, 16);
    EXPECT_EQ(fresh.snapshot().renderedFrames, 16);
}

} // namespace
} // namespace morvane
