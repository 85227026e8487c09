/*
 * Checks how a video, its own sound and separate audio clips are put together for playback, in two
 * ways: prepare() gives each enabled clip a composition track fed by a prepared PCM file, and
 * prepareRealtime() leaves the clips to a live mixer. ClipProject puts a clip's files on disk and
 * prepared() turns them into the argument prepare() takes. failureOf turns a thrown error into a
 * value, so refusals can sit in a table. Each row of that table alters a fresh project and then
 * compares the error case and the name the error carries.
 */
#include "audio/VideoAudioPreview.h"
#include "LiveMixerFixtures.h"
#include "audio/VideoAudioPreviewError.h"
#include "core/MorvaneError.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace morvane {
namespace {

using namespace test;
using av::MediaTime::ticks;

// The frame index is ignored: a level signal is enough here, because these tests compare lengths,
// tracks and errors, not samples.
float constant(std::int64_t) {
    return 0.25f;
}

// One 1 s clip at 1 s whose source file exists and whose prepared file holds its window.
struct ClipProject : LiveProject {
    ClipProject() {
        // Opening for writing leaves an empty file. The compositions below succeed with it, so
        // prepare() asks only that the clip's source exists; the sound comes from the prepared
        // file.
        VideoAudioClip& clip = add(clipID(1), 1, 2, 1, constant);
        QFile source(clip.sourcePath);
        EXPECT_TRUE(source.open(QIODevice::WriteOnly));
    }
    std::vector<VideoAudioPreparedClip> prepared() const {
        // The entry is made from the clip as it stands at the call. A window changed afterwards in
        // the project no longer matches it, which the "prepared for another window" row relies on.
        return {{clips[0], pcmPath(clipID(1)), QStringLiteral("key-0")}};
    }
};

using Expected = std::variant<MorvaneError::Case, VideoAudioPreviewError::Case>;

// The error a preparation fails with.
std::optional<Expected> failureOf(const std::function<void()>& preparation,
                                  QString* name = nullptr) {
    // Only the preview error fills in the name; a MorvaneError leaves it as it was, so rows
    // expecting one also expect an empty name. Other exception types pass through and fail the
    // test.
    try {
        preparation();
    } catch (const MorvaneError& error) {
        return error.errorCase();
    } catch (const VideoAudioPreviewError& error) {
        if (name)
            *name = error.name();
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(VideoAudioPreview, PerClipCompositionAndItsRefusals) {
    const QString video = MediaFixtures::noAudio();
    const QString sounding = MediaFixtures::standard();
    const av::MediaAsset source = av::MediaAsset::open(sounding);

    // The picture under its own track id, the source's sound by ordinal, each enabled clip on a
    // track of its own from its start.
    ClipProject project;
    // A disabled clip must be skipped altogether: its source path does not exist and it has no
    // prepared entry, so looking at it would end in missingFile or notPrepared. The new id keeps
    // it from being refused as a duplicate.
    VideoAudioClip disabled = project.clips[0];
    disabled.id = clipID(2);
    disabled.sourcePath = QStringLiteral("/nonexistent/gone.wav");
    disabled.enabled = false;
    std::vector<VideoAudioClip> clips = {project.clips[0], disabled};
    const VideoAudioPreview::Prepared prepared =
        waitForTask(VideoAudioPreview::prepare(sounding, 0, clips, project.prepared()));
    EXPECT_NEAR(prepared.duration, source.duration(), 1e-9);
    EXPECT_EQ(prepared.originalAudioTrackID, source.firstAudioTrack()->id);
    ASSERT_TRUE(prepared.asset.track(source.firstVideoTrack()->id));
    ASSERT_EQ(prepared.audioTrackIDs.size(), 1u);
    const int clipTrack = prepared.audioTrackIDs.at(clipID(1));
    EXPECT_EQ(prepared.importedTrackIDs(), std::set<int>{clipTrack});
    EXPECT_EQ(prepared.clips.at(clipID(1)).path, project.pcmPath(clipID(1)));
    // 1.5 s is the middle of the clip's window from 1 s to 2 s, so the lookup stays clear of both
    // segment edges. The length is compared within 1 ms, the start exactly.
    const av::CompositionSegment* segment = prepared.asset.segmentAt(clipTrack, ticks(1.5));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->path, project.pcmPath(clipID(1)));
    EXPECT_EQ(segment->target.start, ticks(1));
    EXPECT_NEAR(double(segment->target.duration), double(ticks(1)), double(ticks(0.001)));
    EXPECT_FALSE(prepared.timelineAudioSource());

    // An empty path stands for a sound file that the loop writes, and an ordinal of nullopt asks
    // for none of the source's own sound.
    struct Case {
        const char* what;
        std::function<void(ClipProject&, std::vector<VideoAudioPreparedClip>&)> change;
        QString path;
        std::optional<int> ordinal;
        Expected expected;
        QString name;
    };
    // Lengths in the last row are frames at 48 kHz: 48,000 - 96 frames are 96 / 48,000 = 2 ms
    // short of the 1 s window, beyond the 1 ms that is still accepted.
    const std::vector<Case> cases = {
        {"two clips with one id",
         [](ClipProject& p, auto&) { p.clips.push_back(p.clips[0]); },
         video,
         std::nullopt,
         MorvaneError::Case::invalidRange,
         {}},
        {"two prepared clips with one id",
         [](ClipProject&, auto& made) { made.push_back(made[0]); },
         video,
         std::nullopt,
         MorvaneError::Case::invalidRange,
         {}},
        {"a negative ordinal",
         [](ClipProject&, auto&) {},
         video,
         -1,
         MorvaneError::Case::invalidRange,
         {}},
        {"an ordinal past the sound tracks",
         [](ClipProject&, auto&) {},
         video,
         0,
         MorvaneError::Case::noAudioTrack,
         {}},
        {"a source without pictures",
         [](ClipProject&, auto&) {},
         QString(),
         std::nullopt,
         MorvaneError::Case::videoNotPlayable,
         {}},
        {"a clip ending past the source",
         [](ClipProject& p, auto& made) {
             p.clips[0].start = 2.5, p.clips[0].end = 3.5;
             // With the prepared list empty too, getting invalidRange and not notPrepared shows
             // that the window is checked before a prepared clip is looked up.
             made.clear();
         },
         video,
         std::nullopt,
         MorvaneError::Case::invalidRange,
         {}},
        {"the clip's media file is gone",
         [](ClipProject& p, auto&) { QFile::remove(p.clips[0].sourcePath); }, video, std::nullopt,
         VideoAudioPreviewError::Case::missingFile, QStringLiteral("source-0.wav")},
        {"no prepared clip", [](ClipProject&, auto& made) { made.clear(); }, video, std::nullopt,
         VideoAudioPreviewError::Case::notPrepared, QStringLiteral("Клип 1")},
        {"prepared for another window", [](ClipProject& p, auto&) { p.clips[0].start = 1.5; },
         video, std::nullopt, VideoAudioPreviewError::Case::notPrepared, QStringLiteral("Клип 1")},
        {"the prepared file is gone",
         [](ClipProject& p, auto&) { QFile::remove(p.pcmPath(clipID(1))); }, video, std::nullopt,
         VideoAudioPreviewError::Case::missingFile, QStringLiteral("raw-0.caf")},
        {"a prepared file 2 ms short",
         [](ClipProject& p, auto&) { writePcm(p.pcmPath(clipID(1)), 48000 - 96, constant); }, video,
         std::nullopt, VideoAudioPreviewError::Case::incompleteAudio, QStringLiteral("Клип 1")},
    };
    for (const Case& c : cases) {
        ClipProject trial;
        // The list is taken before the change, so a row can make project and list disagree.
        std::vector<VideoAudioPreparedClip> made = trial.prepared();
        c.change(trial, made);
        // A sound file: no pictures.
        QString path = c.path;
        // The file goes into the trial's own folder, which does not exist yet when the table is
        // built.
        if (path.isEmpty()) {
            path = trial.folder.filePath(QStringLiteral("sound.caf"));
            writePcm(path, 3 * 48000, constant);
        }
        QString name;
        const std::optional<Expected> failure = failureOf(
            [&] { waitForTask(VideoAudioPreview::prepare(path, c.ordinal, trial.clips, made)); },
            &name);
        // The comparison below dereferences the result, so a preparation that succeeds has to end
        // the test here.
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(*failure, c.expected) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
    }

    // Up to 1 ms short is played at its length.
    ClipProject nearly;
    // 40 missing frames are about 0.83 ms, inside the tolerance that the row with 96 missing
    // frames exceeds.
    writePcm(nearly.pcmPath(clipID(1)), 48000 - 40, constant);
    EXPECT_EQ(waitForTask(
                  VideoAudioPreview::prepare(video, std::nullopt, nearly.clips, nearly.prepared()))
                  .audioTrackIDs.size(),
              1u);
}

TEST(VideoAudioPreview, RealtimePreparationCarriesTheMixerAndItsAudioMix) {
    const QString sounding = MediaFixtures::standard();
    ClipProject project;
    const VideoAudioPreview::Prepared live = waitForTask(
        VideoAudioPreview::prepareRealtime(sounding, 0, project.clips, project.materials, 1));
    ASSERT_TRUE(live.liveMixer);
    EXPECT_EQ(live.timelineAudioSource(), live.liveMixer->audioSource());
    // The mixer supplies the clips' sound, so none of them gets a composition track and the maps
    // that describe such tracks stay empty.
    EXPECT_TRUE(live.audioTrackIDs.empty());
    EXPECT_TRUE(live.clips.empty());
    EXPECT_TRUE(live.importedTrackIDs().empty());
    ASSERT_TRUE(live.originalAudioTrackID);
    EXPECT_DOUBLE_EQ(live.liveMixer->duration(), live.duration);
    EXPECT_DOUBLE_EQ(live.liveMixer->diagnostics().windowStart, 0.5);

    // The source's sound at full volume; the clips' gains are the mixer's, not the mix's.
    av::AudioMix expected;
    expected.setVolume(*live.originalAudioTrackID, 1.0f, 0);
    EXPECT_EQ(VideoAudioPreview::audioMix(live, project.clips), expected);
    std::vector<VideoAudioClip> quieter = project.clips;
    // Gain and the enabled flag change together and the mix still compares equal, so neither
    // reaches the audio mix in realtime use.
    quieter[0].gain = 0.25;
    quieter[0].enabled = false;
    EXPECT_EQ(VideoAudioPreview::audioMix(live, quieter), expected);
    // Without an ordinal there is no original track to set a volume for, so the mix equals an
    // empty one.
    const VideoAudioPreview::Prepared silent = waitForTask(VideoAudioPreview::prepareRealtime(
        sounding, std::nullopt, project.clips, project.materials, 0));
    EXPECT_EQ(VideoAudioPreview::audioMix(silent, project.clips), av::AudioMix());

    std::vector<VideoAudioClip> stranger = project.clips;
    // Only the id differs, so no material belongs to this clip. audioMix() then reports "Аудио",
    // whereas prepare() names the same clip "Клип 1".
    stranger[0].id = clipID(5);
    std::vector<VideoAudioClip> twice = {project.clips[0], project.clips[0]};
    QString name;
    EXPECT_EQ(failureOf([&] { VideoAudioPreview::audioMix(live, stranger); }, &name),
              Expected(VideoAudioPreviewError::Case::notPrepared));
    EXPECT_EQ(name, QStringLiteral("Аудио"));
    EXPECT_EQ(failureOf([&] { VideoAudioPreview::audioMix(live, twice); }),
              Expected(MorvaneError::Case::invalidRange));
    // Clips the mixer cannot take fail the preparation.
    EXPECT_EQ(failureOf([&] {
                  waitForTask(VideoAudioPreview::prepareRealtime(sounding, 0, stranger,
                                                                 project.materials, 0));
              }),
              Expected(VideoAudioPreviewError::Case::notPrepared));
}

} // namespace
} // namespace morvane
