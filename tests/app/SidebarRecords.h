#pragma once

#include "WindowJourney.h"

#include "app/MorvaneApp.h"
#include "audio/VideoAudioClip.h"
#include "document/EffectRecords.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "reframe/VerticalReframe.h"
#include "speed/VideoSpeedEffect.h"
#include "subtitles/SubtitleTrack.h"
#include "support/MediaFixtures.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

namespace morvane::test {

// 2 s of a 440 Hz tone: the added clip that ducks.
inline QString sidebarTone() {
    return MediaFixtures::make(QStringLiteral("sidebar-wheel-440-2s.wav"),
                               {"-f", "lavfi", "-i",
                                "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*440*t):s=48000:d=2",
                                "-c:a", "pcm_s16le"});
}

// One record of every feature with a section in the sidebar, each over a part of the 6 s
// journey video: an added clip that ducks, a blur region, a zoom, a speed-up, a text, a picture,
// a stopwatch, subtitles and a 9:16 layout of two halves.
struct SidebarRecords {
    EffectRecords records;
    VideoAudioClip clip;
    VideoBlurRegion blur;
    VideoAutoZoom zoom{.start = 1, .end = 2};
    VideoSpeedEffect speed{.start = 4, .end = 5, .rate = 2};
    VideoTextOverlay text{.start = 0, .end = 3, .text = QStringLiteral("Заголовок")};
    VideoMediaOverlay picture = stillPictureOverlay(0.3);
    VideoDynamicOverlay stopwatch{.start = 0, .end = 6};

    SidebarRecords() {
        clip.name = QStringLiteral("Музыка");
        clip.sourcePath = sidebarTone();
        clip.sourceDuration = 2;
        clip.start = 0.5;
        clip.end = 2.5;
        clip.ducking.enabled = true;
        blur.name = QStringLiteral("Лицо");
        blur.start = 0;
        blur.end = 4;
        blur.box = {0.25, 0.25, 0.3, 0.3};
        blur.strength = 40;
        SubtitleTrack subtitles;
        subtitles.end = 6;
        SubtitleCue cue;
        cue.start = 0.5;
        cue.end = 2;
        cue.text = QStringLiteral("Первая строка");
        subtitles.cues = std::vector{cue};

        records.audioClips = {clip};
        records.blurRegions = {blur};
        records.autoZooms = {zoom};
        records.speedEffects = {speed};
        records.videoTexts = {text};
        records.videoMedia = {picture};
        records.videoDynamics = {stopwatch};
        records.subtitles = subtitles;
        records.verticalReframe = VerticalReframe::stacked(0, 6, 640, 360);
    }
};

// No load, key-frame analysis or job runs, and a video is open.
inline bool sidebarSettled(const EditorViewModel& editor) {
    return !editor.loadJob() && !editor.isLoadingVideo && !editor.isAnalyzingKeyframes &&
           !editor.isBusy() && editor.mediaInfo->has_value();
}

// Writes `project` into `folder`, shows the program's window at 1280 × 850 and opens the project
// in it, selecting its first fragment when asked.
inline void openInWindow(MorvaneApp& app, const QTemporaryDir& folder, const EditorProject& project,
                         bool selectFirstFragment) {
    const QString path = folder.filePath(QStringLiteral("проект.morvane"));
    ProjectFile::write(path, QByteArray::fromStdString(project.fileText()));
    app.window().resize(1280, 850);
    app.window().show();
    app.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window()));
    EditorViewModel& model = app.model();
    model.openVideo(path);
    ASSERT_TRUE(waitUntil([&] { return sidebarSettled(model); }, 60000));
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    if (!selectFirstFragment)
        return;
    model.selectSegment(model.segments.get()[0].id);
    ASSERT_TRUE(waitUntil([&] { return sidebarSettled(model); }, 60000));
}

} // namespace morvane::test
