/*
 * Edits the base track of an EditorViewModel and checks what its player ends up holding: a
 * composition for an edited track, the plain source file for an unedited one, or no item when
 * preparation fails. Loading and composing run in the background, so a test first requests work,
 * then waits for the model to settle, and reads the player after that. Pictures are checked by
 * mapping a moment of the edited track back to source time and comparing it with the source frame
 * there. A further test changes the track while a job runs and expects its result to be dropped.
 */
#include "playback/PlaybackTestModel.h"
#include "timeline/TimelineFixtures.h"

#include "document/EditorProject.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaTime.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/TimelineMediaSupport.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// 6 s of the standard picture and tone.
QString sixSeconds() {
    // Key frames come at least every 12 frames, 0.4 s at 30 frames a second. The picture changes
    // over time, so a frame taken from the wrong moment lowers the PSNR the tests measure.
    return test::MediaFixtures::make(
        QStringLiteral("six-seconds.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=6", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v", "libx264", "-g", "12",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// GoogleTest builds a new fixture for each test, so no test sees another's model, player item or
// project file.
class VideoAudioPreviewEditingTest : public ::testing::Test {
protected:
    // Saves a project of `source` whose main track is `timeline` and opens it.
    void openProject(const QString& source, const BaseTimeline& timeline) {
        EditorProject project;
        project.sourcePath = source;
        // The out point is in edited time: a 6 s source with 2 s removed gives 4, not 6.
        project.outPoint = timeline.duration();
        project.baseTimeline = timeline;
        const QString path = folder.filePath(QStringLiteral("Монтаж.morvane"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(project.fileText()));
        // Closing flushes the buffered bytes, so the model reads a complete project from the path.
        file.close();
        model.openVideo(path);
        ASSERT_TRUE(waitUntil([&] { return !model.loadJob() && !model.isLoadingVideo; }));
        ASSERT_TRUE(settledPreview());
    }

    // A failed preview counts as settled too, so that a failure ends the wait at once instead of
    // running into the timeout. A true result therefore doesn't mean success; tests that need a
    // playable item check previewFailed or the item as well.
    bool settledPreview() {
        return waitUntil([&] {
            const auto& item = model.player().currentItem();
            return !model.isPreparingVideoAudio &&
                   (model.playback().previewFailed ||
                    (item && item->status() == av::PlayerItem::Status::readyToPlay &&
                     !model.playback().isTransportSeeking()));
        });
    }

    const VideoAudioPreviewEditing& preview() const { return model.playback().videoAudioPreview(); }

    // Declared before the model and so destroyed after it: the directory with the project file
    // outlives the model that opened it.
    QTemporaryDir folder;
    EditorViewModel model{test::playbackOptions(std::make_shared<test::SnippetCapture>())};
};

TEST_F(VideoAudioPreviewEditingTest, AnEditedProjectPlaysItsEditedTrack) {
    const QString source = sixSeconds();
    // 1–3 s of the source removed.
    const BaseTimeline edited =
        test::timeline(6, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 3, 6)});
    openProject(source, edited);

    // Holding the pointer keeps the item alive, so the comparison at the end of the test can't be
    // fooled by a new item at a reused address.
    const std::shared_ptr<av::PlayerItem> item = model.player().currentItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isComposition());
    EXPECT_EQ(item, preview().videoAudioPreviewItem());
    EXPECT_NEAR(item->duration(), 4.0, 0.001);
    // The preview records the timeline, base file, duration and audio stream its item was built
    // from, and these must agree with the model's current state.
    EXPECT_EQ(preview().preparedTimeline(), edited);
    EXPECT_EQ(preview().videoAudioPreparedBaseURL(), model.playback().basePlayerVideoURL());
    EXPECT_EQ(preview().videoAudioPreparedDuration(), 4.0);
    EXPECT_EQ(preview().videoAudioPreparedStreamIndex(), model.selectedAudioStreamIndex.get());
    EXPECT_EQ(model.progress.get(), 1.0);
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Монтаж готов"));
    EXPECT_FALSE(model.playback().previewFailed);

    av::CompositionReader reader(item->composition(), item->videoComposition(), item->audioMix());
    // The first span fills 0–1 s of the edited track and the second begins there with source
    // second 3, so edited 1.5 s is source 3 + 0.5 = 3.5 s.
    const QImage frame = reader.frameAt(av::MediaTime::ticks(1.5));
    const QImage original = test::engineFrame(source, 3.5);
    EXPECT_GE(test::psnr(frame.scaled(original.size()), original), 40);
    // The selected stream sounds.
    const std::vector<float> sound = reader.readAudio(int(1.5 * 48000), 4800);
    // 4800 samples at 48 kHz are 0.1 s, a hundred periods of the 1000 Hz tone. A sine passes
    // through zero and below it, so one sample over the threshold is enough.
    EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](float s) { return s > 0.05f; }));

    // A second call with nothing changed keeps the installed item.
    model.playback().prepareVideoAudioPreview();
    // Checked without waiting: the repeated request must not even start a job.
    EXPECT_FALSE(model.isPreparingVideoAudio);
    EXPECT_EQ(model.player().currentItem(), item);
}

// B-frames are stored in a different order from the one they are shown in, so the cut has to
// follow display times. Here the edit is made on an opened video rather than loaded from a
// project.
TEST_F(VideoAudioPreviewEditingTest, AnEditedAviWithBFramesPlaysItsEditedTrack) {
    const QString source = test::MediaFixtures::make(
        QStringLiteral("six-seconds-xvid.avi"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=6", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=44100:duration=6", "-c:v", "mpeg4", "-vtag", "XVID",
         "-bf", "2", "-q:v", "4", "-c:a", "libmp3lame", "-shortest"});
    model.openVideo(source);
    ASSERT_TRUE(waitUntil([&] { return !model.loadJob() && !model.isLoadingVideo; }));
    ASSERT_TRUE(settledPreview());
    model.storeCurrentTime(2.0);
    model.baseTrack().removeBaseLeftToPlayhead();
    // No explicit request is made here, so the edit itself has to start the preparation. It must
    // be marked as running before the edit returns, or this wait would accept the old item.
    ASSERT_TRUE(settledPreview());

    EXPECT_FALSE(model.playback().previewFailed);
    const std::shared_ptr<av::PlayerItem> item = model.player().currentItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isComposition());
    av::CompositionReader reader(item->composition(), item->videoComposition(), item->audioMix());
    const QImage frame = reader.frameAt(av::MediaTime::ticks(1.5));
    // Two seconds are cut from the left, so edited 1.5 s is source 3.5 s. At 25 frames a second
    // that is position 87.5, mid-frame, where a small rounding error doesn't pick a neighbour.
    const QImage original = test::engineFrame(source, 3.5);
    EXPECT_GE(test::psnr(frame.scaled(original.size()), original), 35);
}

// A finished job may install its item only if the timeline is still the one it was started for.
TEST_F(VideoAudioPreviewEditingTest, AJobWhoseTimelineChangedInstallsNothing) {
    const QString source = sixSeconds();
    openProject(source, test::timeline(6, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 3, 6)}));
    const std::shared_ptr<av::PlayerItem> installed = model.player().currentItem();

    // A source-only track is composed on a worker, which may finish before the request returns
    // (then the job is over before the timeline changes); an inserted picture is normalised by
    // ffmpeg first, so the job is certainly still running when the timeline changes below.
    const BaseTimelineSource picture{test::squarePicture(), BaseTimelineSource::maximumDuration,
                                     true};
    model.storeBaseTimeline(
        test::timeline(6, {test::sourceSpan(1, 0, 2), test::mediaSpan(3, 0, 1, picture),
                           test::sourceSpan(2, 4, 6)}));
    model.playback().prepareVideoAudioPreview();
    EXPECT_TRUE(model.isPreparingVideoAudio);
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Готовлю монтаж и звук…"));
    // Changed while the composition is being built, without a new request.
    const BaseTimeline later = test::timeline(6, {test::sourceSpan(1, 0, 3)});
    model.storeBaseTimeline(later);
    ASSERT_TRUE(waitUntil([&] { return !model.isPreparingVideoAudio; }));
    // The outdated job ends without replacing the item or clearing it; the player keeps the one
    // from the opened project.
    EXPECT_EQ(model.player().currentItem(), installed);

    model.playback().prepareVideoAudioPreview();
    ASSERT_TRUE(settledPreview());
    EXPECT_EQ(preview().preparedTimeline(), later);
    // The new request takes the changed track, 3 s long, and not the 2 + 1 + 2 = 5 s one of the
    // dropped job.
    EXPECT_NEAR(model.player().currentItem()->duration(), 3.0, 0.001);
}

TEST_F(VideoAudioPreviewEditingTest, AnUneditedTrackPlaysThePlainSource) {
    const QString source = sixSeconds();
    openProject(source, test::timeline(6, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 3, 6)}));
    ASSERT_TRUE(model.player().currentItem()->isComposition());

    // Starting from a composition shows that the return to an unedited track really swaps the item
    // and clears the prepared state.
    model.storeBaseTimeline(BaseTimeline::identity(6));
    model.playback().prepareVideoAudioPreview();
    ASSERT_TRUE(settledPreview());
    const std::shared_ptr<av::PlayerItem> item = model.player().currentItem();
    EXPECT_FALSE(item->isComposition());
    EXPECT_EQ(item->path(), *model.playback().basePlayerVideoURL());
    EXPECT_FALSE(preview().videoAudioPreviewItem());
    EXPECT_FALSE(preview().preparedTimeline());
}

// Unlike an outdated job, a failed one takes the installed item away. The failure is reported
// through previewFailed and not through an alert.
TEST_F(VideoAudioPreviewEditingTest, AFailedPreparationLeavesNoItemAndNoAlert) {
    const QString source = sixSeconds();
    const BaseTimelineSource missing{folder.filePath(QStringLiteral("нет.png")),
                                     BaseTimelineSource::maximumDuration, true};
    // The project opens with a track that can be composed, so the failure comes from the span
    // added next, whose picture file doesn't exist.
    openProject(source, test::timeline(6, {test::sourceSpan(1, 0, 1)}));
    model.storeBaseTimeline(
        test::timeline(6, {test::sourceSpan(1, 0, 1), test::mediaSpan(2, 0, 1, missing)}));
    model.playback().prepareVideoAudioPreview();
    ASSERT_TRUE(waitUntil([&] { return !model.isPreparingVideoAudio; }));
    EXPECT_TRUE(model.playback().previewFailed);
    EXPECT_FALSE(model.player().currentItem());
    EXPECT_FALSE(preview().videoAudioPreviewItem());
    EXPECT_FALSE(model.alert->has_value());
}

} // namespace
} // namespace morvane
