/*
 * Checks how audioClipsWith and sidechainClips turn video overlays into audio clips: which
 * overlays each takes, in what order, and how often ffprobe is run for it. A fake probe answers
 * with the streams registered for a file and counts its runs, while a lambda stands in for the
 * webcam sound service. The fixture's camera members steer that lambda and record its calls, so a
 * test sets them before it asks for clips. Both calls are coroutines, and heard and sidechains
 * wait for them to finish.
 */
#include "media/render/VideoMediaExport.h"

#include "audio/VideoAudioMixError.h"
#include "platform/CancelledError.h"
#include "support/AwaitTask.h"
#include "support/FakeProbe.h"
#include "support/PrivateTemporaryFolder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

// The order is kept, so comparing ids also checks the order of the clips.
std::vector<QUuid> ids(const std::vector<VideoAudioClip>& clips) {
    std::vector<QUuid> result;
    for (const VideoAudioClip& clip : clips)
        result.push_back(clip.id);
    return result;
}

class VideoMediaExportTest : public ::testing::Test {
protected:
    // The streams are listed in file order. With video first, the audio stream gets index 1, which
    // the clip test expects.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ffprobe = FakeProbe::write(folder.path());
        FakeProbe::answer(sounding, {QStringLiteral("video"), QStringLiteral("audio")});
        FakeProbe::answer(silent, {QStringLiteral("video")});
        FakeProbe::answer(camera, {QStringLiteral("video"), QStringLiteral("audio")});
    }

    // A video overlay of `file` at 1–4 s, 2 s into a 10 s source.
    VideoMediaOverlay video(const QString& file) const {
        VideoMediaOverlay overlay;
        overlay.id = QUuid::createUuid();
        overlay.name = QStringLiteral("Вставка");
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = file;
        overlay.sourceDuration = 10;
        overlay.sourceOffset = 2;
        overlay.start = 1;
        overlay.end = 4;
        return overlay;
    }

    // The group id is what sets a webcam piece apart from an inserted video. Pieces made here
    // share one, as parts of the same recording do.
    VideoMediaOverlay webcamPiece() const {
        VideoMediaOverlay piece = video(camera);
        piece.webcamGroupID = group;
        return piece;
    }

    std::vector<VideoAudioClip> heard(std::vector<VideoMediaOverlay> overlays) {
        return waitForTask(
            VideoMediaExport::audioClipsWith(camerasSound(), std::move(overlays), ffprobe, token));
    }
    std::vector<VideoAudioClip> sidechains(std::vector<VideoMediaOverlay> overlays) {
        return waitForTask(VideoMediaExport::sidechainClips(std::move(overlays), ffprobe, token));
    }

    // A webcam service that records its calls and answers `cameraAnswer` (or throws
    // `cameraFailure`).
    VideoAudioPrimaryMixService::WebcamAudio camerasSound() {
        // The lambda reads the fixture's members when it is called, so a test can change the
        // answer between calls. Failure comes first, then cancelling, then the answer. The check
        // inside is an EXPECT because an ASSERT returns with a plain return, which a coroutine
        // does not allow.
        return [this](std::vector<VideoMediaOverlay> pieces, QString, std::vector<QString> keep,
                      QString, CancellationTokenPtr) -> QCoro::Task<std::optional<VideoAudioClip>> {
            cameraCalls.push_back(pieces.size());
            EXPECT_TRUE(keep.empty());
            if (cameraFailure)
                throw VideoAudioMixError(*cameraFailure);
            if (cancelsInCamera)
                token->cancel();
            co_return cameraAnswer;
        };
    }

    PrivateTemporaryFolder temporary;
    // Must stay above the three file paths, which are built from it while the members are
    // initialised in order of declaration.
    QTemporaryDir folder;
    QString ffprobe;
    QString sounding = folder.filePath(QStringLiteral("звук.mp4"));
    QString silent = folder.filePath(QStringLiteral("silent.mp4"));
    QString camera = folder.filePath(QStringLiteral("camera.mkv"));
    QUuid group = QUuid::createUuid();
    CancellationTokenPtr token = CancellationToken::create();
    // One number per call of the service: how many pieces it was given.
    std::vector<std::size_t> cameraCalls;
    // Left empty, it means that the camera adds no sound.
    std::optional<VideoAudioClip> cameraAnswer;
    std::optional<QString> cameraFailure;
    bool cancelsInCamera = false;
};

// A muted video is not heard but still serves as a side chain, whereas disabled videos and
// pictures drop out before any probing. A file without sound costs a run, since only the probe can
// tell.
TEST_F(VideoMediaExportTest, EachListTakesItsOwnOverlaysAndProbesEachFileOnce) {
    enum Kind { heardVideo, muted, disabled, picture, withoutSound };
    struct Case {
        const char* name;
        std::vector<Kind> overlays;
        // Positions in `overlays`.
        std::vector<std::size_t> heard;
        std::vector<std::size_t> sidechains;
        // Runs for both lists together: one run means that the second call used the remembered
        // answer.
        int runs;
    };
    const std::vector<Case> cases = {
        {"no overlays", {}, {}, {}, 0},
        {"a muted video", {muted}, {}, {0}, 1},
        {"a disabled video and a picture", {disabled, picture}, {}, {}, 0},
        {"a file without sound", {withoutSound}, {}, {}, 1},
        {"two overlays of one file", {heardVideo, heardVideo}, {0, 1}, {0, 1}, 1},
    };
    for (const Case& c : cases) {
        // Files of the case's own, so that no earlier answer is remembered.
        QTemporaryDir files;
        const QString withSound = files.filePath(QStringLiteral("звук.mp4"));
        const QString mute = files.filePath(QStringLiteral("silent.mp4"));
        FakeProbe::answer(withSound, {QStringLiteral("video"), QStringLiteral("audio")});
        FakeProbe::answer(mute, {QStringLiteral("video")});
        std::vector<VideoMediaOverlay> overlays;
        for (const Kind kind : c.overlays) {
            VideoMediaOverlay overlay = video(kind == withoutSound ? mute : withSound);
            overlay.muted = kind == muted;
            overlay.enabled = kind != disabled;
            if (kind == picture)
                overlay.kind = VideoMediaKind::image;
            overlays.push_back(overlay);
        }
        const auto expected = [&](const std::vector<std::size_t>& positions) {
            std::vector<QUuid> result;
            for (const std::size_t i : positions)
                result.push_back(overlays[i].id);
            return result;
        };
        // The counter keeps growing from case to case, so only the difference belongs to this one.
        const int before = FakeProbe::runs(ffprobe);
        EXPECT_EQ(ids(heard(overlays)), expected(c.heard)) << c.name;
        EXPECT_EQ(ids(sidechains(overlays)), expected(c.sidechains)) << c.name;
        EXPECT_EQ(FakeProbe::runs(ffprobe) - before, c.runs) << c.name;
    }
    // None of the overlays has a group id, so the webcam service is never asked.
    EXPECT_TRUE(cameraCalls.empty());
}

TEST_F(VideoMediaExportTest, AClipPlaysTheOverlaysSoundWhileItIsOnTheTimeline) {
    VideoMediaOverlay plain = video(sounding);
    VideoMediaOverlay louder = video(sounding);
    louder.audioGain = 2.5;
    louder.audioTrackID = QUuid::createUuid();
    const std::vector<VideoAudioClip> clips = heard({plain, louder});
    ASSERT_EQ(clips.size(), 2u);
    const VideoAudioClip& clip = clips[0];
    // Without an audio track of its own, an overlay is its own track; the second overlay below
    // names one and gets it.
    EXPECT_EQ(clip.trackID, plain.id);
    EXPECT_EQ(clip.name, plain.name);
    EXPECT_EQ(clip.sourcePath, sounding);
    EXPECT_EQ(clip.sourceStreamIndex, 1) << "the file's first audio stream";
    EXPECT_EQ(clip.sourceDuration, 10);
    // The overlay's times are carried over unchanged: the clip is on the timeline from 1 to 4 s
    // and begins 2 s into the file.
    EXPECT_EQ(clip.sourceOffset, 2);
    EXPECT_EQ(clip.start, 1);
    EXPECT_EQ(clip.end, 4);
    EXPECT_EQ(clip.gain, 1);
    EXPECT_TRUE(clip.enabled);
    EXPECT_EQ(clip.ducking, VideoAudioDucking{});
    EXPECT_EQ(clips[1].gain, 2.5);
    EXPECT_EQ(clips[1].trackID, louder.audioTrackID);

    // A webcam piece is a side chain of its own on the recording's track, muted or not.
    VideoMediaOverlay piece = webcamPiece();
    piece.muted = true;
    const std::vector<VideoAudioClip> listening = sidechains({plain, piece});
    ASSERT_EQ(listening.size(), 2u);
    EXPECT_EQ(listening[1].id, piece.id);
    EXPECT_EQ(listening[1].trackID, group);
    EXPECT_EQ(listening[1].sourcePath, camera);
}

// The inserted video is first in the input, yet the camera's clip leads the result. The single
// recorded call with the number 2 shows that both pieces went to the service together.
TEST_F(VideoMediaExportTest, TheCamerasSoundIsMadeOnceForAllPiecesAndComesFirst) {
    VideoAudioClip cameraClip;
    cameraClip.id = QUuid::createUuid();
    cameraClip.trackID = group;
    cameraAnswer = cameraClip;
    const VideoMediaOverlay inserted = video(sounding);
    std::vector<VideoAudioClip> clips = heard({inserted, webcamPiece(), webcamPiece()});
    EXPECT_EQ(cameraCalls, std::vector<std::size_t>{2});
    EXPECT_EQ(ids(clips), (std::vector<QUuid>{cameraClip.id, inserted.id}));

    cameraAnswer.reset();
    // With no camera sound the piece yields nothing. It must not fall back to an ordinary clip,
    // although its file does have an audio stream.
    EXPECT_EQ(ids(heard({webcamPiece(), inserted})), std::vector<QUuid>{inserted.id});

    cameraFailure = QStringLiteral("Запись камеры не покрывает выбранную часть звука.");
    try {
        heard({webcamPiece(), inserted});
        ADD_FAILURE() << "no failure";
    } catch (const VideoAudioMixError& error) {
        // The service's own message has to reach the caller unchanged.
        EXPECT_EQ(error.message(), *cameraFailure);
    }
}

// The service cancels the token and still returns normally, so it is the check after it that must
// stop the call. An unchanged run count proves that neither inserted video was probed.
TEST_F(VideoMediaExportTest, ACancelledCallEndsBeforeTheNextOverlayIsProbed) {
    cancelsInCamera = true;
    const int before = FakeProbe::runs(ffprobe);
    EXPECT_THROW(heard({webcamPiece(), video(sounding), video(silent)}), CancelledError);
    EXPECT_EQ(FakeProbe::runs(ffprobe), before);

    // The first token is already cancelled. A new one, cancelled before the call, tests the side
    // chains by themselves.
    token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(sidechains({video(sounding)}), CancelledError);
    EXPECT_EQ(FakeProbe::runs(ffprobe), before);
    // Nothing taken, nothing checked: an empty call has nothing to cancel.
    EXPECT_TRUE(sidechains({}).empty());
}

TEST_F(VideoMediaExportTest, AProbeFailureFailsTheCall) {
    VideoMediaOverlay missing = video(folder.filePath(QStringLiteral("нет.mp4")));
    // The first overlay is fine, but the call must throw rather than return a list that lacks a
    // sound.
    EXPECT_ANY_THROW(heard({video(sounding), missing}));
    // A file that ffprobe cannot answer for.
    const QString unanswered = folder.filePath(QStringLiteral("unanswered.mp4"));
    QFile file(unanswered);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists, but no answer is registered for it, so the failure comes from the probe and
    // not from a missing path.
    file.write("media");
    file.close();
    try {
        sidechains({video(unanswered)});
        ADD_FAILURE() << "no failure";
    } catch (const VideoAudioMixError& error) {
        // Only the beginning is compared, which leaves the rest of the message free to give
        // details.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Не удалось прочитать аудиофайл")))
            << error.message().toStdString();
    }
}

} // namespace
