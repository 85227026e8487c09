#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "waveform/editing/PrimaryWaveformEditing.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using Track = VideoAudioWaveformService::Track;

// Where the main strip's waveform reads the main track's sound, on a real editor over the
// standard 3 s fixture (1 kHz tone, one audio stream) with the real preparation of the audio
// preview: the player's own file, the prepared composition of an edited track, the webcam pieces
// of a media composition and the prepared file of the primary soundtrack.
class PrimaryWaveformSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), inserted));
        // 2 s of a 440 Hz tone, stereo 48 kHz.
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::make(
                                    QStringLiteral("sources-440-2s.wav"),
                                    {"-f", "lavfi", "-i",
                                     "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*440*t):s=48000:d=2",
                                     "-c:a", "pcm_s16le"}),
                                tone));
        model.openVideo(source);
        settle();
        ASSERT_TRUE(model.mediaInfo->has_value());
    }

    void settle() {
        ASSERT_TRUE(waitUntil(
            [&] {
                return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                       !model.isBusy() && !model.isPreparingVideoAudio;
            },
            60000));
        test::runEventsFor(30);
    }

    VideoAudioClip clip(double start, double end) const {
        VideoAudioClip made;
        made.id = QUuid::createUuid();
        made.name = QStringLiteral("Тон");
        made.sourcePath = tone;
        made.sourceDuration = 2;
        made.start = start;
        made.end = end;
        return made;
    }

    // Puts `clips` into the selection and waits for the preview prepared for them.
    void prepareWith(std::vector<VideoAudioClip> clips) {
        model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                  CowVector<VideoAudioClip>(std::move(clips)));
        model.transport().prepareVideoAudioPreview();
        settle();
        ASSERT_EQ(audio().videoAudioNotice.get(), VideoAudioPreviewPreparation::liveNotice);
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    PrimaryWaveformEditing& waveform() {
        return model.componentRegistry().get<PrimaryWaveformEditing>();
    }
    QString playerBase() { return *model.playback().basePlayerVideoURL(); }

    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("talk.mp4"));
    const QString inserted = folder.filePath(QStringLiteral("insert.mp4"));
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    EditorViewModel model{test::editorOptions()};
};

// The player's own file while it plays the unprocessed sound; withheld while the primary
// ducking acts somewhere on the timeline, back when its interval lies outside it.
TEST_F(PrimaryWaveformSourcesTest, TheNativeBaseIsThePlayersFileUnlessThePrimaryIsProcessed) {
    using NativeBase = PrimaryTimelineWaveformRequest::NativeBase;
    EXPECT_EQ(waveform().primaryWaveformNativeBase(), (NativeBase{playerBase(), 0}));

    VideoAudioDucking acting;
    acting.enabled = true;
    VideoAudioDucking outside = acting;
    outside.interval = VideoAudioDuckingInterval{5, 6};
    VideoAudioDucking off;
    const std::vector<std::pair<const char*, VideoAudioDucking>> cases{
        {"acting", acting}, {"outside the timeline", outside}, {"switched off", off}};
    for (const auto& [name, ducking] : cases) {
        SCOPED_TRACE(name);
        model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(), ducking);
        const bool acts = ducking.intersectsEffect(0, model.duration());
        EXPECT_EQ(waveform().primaryWaveformNativeBase().has_value(), !acts);
    }
    model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(), std::nullopt);
    model.storeSelectedAudioStreamIndex(std::nullopt);
    EXPECT_EQ(waveform().primaryWaveformNativeBase(), std::nullopt) << "no audio track selected";
}

// An edited track with a piece of another file is read from the prepared composition, at the
// composition's own track of the source's sound; a track cut from the source alone is not.
TEST_F(PrimaryWaveformSourcesTest, TheMixedBaseReadsTheCompositionsTrackOfTheSourcesSound) {
    // The source's first 2 s, then 1 s of the source again or of another file.
    const double sourceDuration = model.mediaInfo.get()->duration;
    BaseTimelineSpan head;
    head.id = QUuid::createUuid();
    head.sourceEnd = 2;
    BaseTimelineSpan again;
    again.id = QUuid::createUuid();
    again.sourceEnd = 1;
    BaseTimelineSpan other = again;
    other.id = QUuid::createUuid();
    other.source = BaseTimelineSource{inserted, 3};
    const BaseTimeline sourceOnly{sourceDuration, CowVector<BaseTimelineSpan>({head, again})};
    const BaseTimeline withOther{sourceDuration, CowVector<BaseTimelineSpan>({head, other})};
    ASSERT_TRUE(sourceOnly.isValid() && withOther.isValid());

    model.storeBaseTimeline(sourceOnly);
    prepareWith({clip(0.5, 1.5)});
    EXPECT_EQ(waveform().primaryWaveformMixedBase(), std::nullopt) << "no piece of another file";

    model.storeBaseTimeline(withOther);
    prepareWith({clip(0.5, 1.5)});
    const auto& prepared = audio().preview().videoAudioPreview();
    ASSERT_TRUE(prepared && prepared->originalAudioTrackID);
    const auto mixed = waveform().primaryWaveformMixedBase();
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->track, Track::id(*prepared->originalAudioTrackID));
    EXPECT_EQ(mixed->asset.get(), &model.player().currentItem()->composition());
    const auto request = waveform().primaryWaveformRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->mixedBase, mixed);

    // Another audio stream than the prepared one: the composition no longer fits.
    model.storeSelectedAudioStreamIndex(std::nullopt);
    EXPECT_EQ(waveform().primaryWaveformMixedBase(), std::nullopt);
}

// While the primary ducking acts, the strip reads the prepared primary soundtrack; it stops
// when the route of the selection or the prepared item no longer fits. No media composition is
// prepared in this editor, so no webcam piece's own sound is read.
TEST_F(PrimaryWaveformSourcesTest, ThePreparedPrimarySoundtrackIsReadWhileItFits) {
    EXPECT_EQ(waveform().primaryWaveformPreparedPCM(), std::nullopt) << "nothing prepared";
    VideoAudioClip voice = clip(0.5, 2.5);
    VideoAudioDucking ducking;
    ducking.enabled = true;
    ducking.source = VideoAudioDuckingSource::audioClip(voice.id);
    model.storeSelectionValue(FeatureTable::entry<VideoAudioDucking>(), ducking);
    prepareWith({voice});

    const auto& reference = audio().preview().videoAudioPrimaryReference();
    ASSERT_TRUE(reference.has_value());
    const auto pcm = waveform().primaryWaveformPreparedPCM();
    ASSERT_EQ(pcm, reference->sourcePath);
    EXPECT_TRUE(QFileInfo::exists(*pcm));
    EXPECT_EQ(waveform().primaryWaveformNativeBase(), std::nullopt);
    EXPECT_EQ(waveform().primaryWaveformNativeCameraIDs(), std::nullopt);
    const auto request = waveform().primaryWaveformRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->preparedPCM, pcm);
    EXPECT_EQ(request->nativeCameraIDs, std::nullopt);

    // The source's own sound muted: the soundtrack was made for another route.
    model.storeSelectionOriginalAudioMuted(true);
    EXPECT_EQ(waveform().primaryWaveformPreparedPCM(), std::nullopt);
    model.storeSelectionOriginalAudioMuted(false);
    EXPECT_EQ(waveform().primaryWaveformPreparedPCM(), pcm);
    // Another item in the player.
    model.playback().installPlayerItem(model.playback().makePlayerItem(playerBase()), false);
    EXPECT_EQ(waveform().primaryWaveformPreparedPCM(), std::nullopt);
}

} // namespace
} // namespace morvane
