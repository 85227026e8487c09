/*
 * Prepares a sped-up fragment for playback and checks the retimed composition it delivers:
 * picture, sound, duration, progress and cache files. A request is built first and records the
 * state of its sources, and preparing compares them with that record, so the tests that change a
 * file do so after building the request. Further tests look at signatures, JSON and the envelope
 * of an extra sound clip without preparing anything. The last test reads frames through a
 * composition reader and plays the tone through a player with a capturing output, using the
 * prepared clock to translate between source and output time.
 */
#include "speed/render/VideoSpeedPreparation.h"

#include "audio/VideoAudioMixError.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaTime.h"
#include "platform/av/Player.h"
#include "speed/render/VideoSpeedAudioPreparation.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"
#include "support/TimelineMediaSupport.h"
#include "support/ToneAnalysis.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

using namespace morvane;
using namespace morvane::test;
using av::MediaTime::ticks;
using VideoSpeedPreparation::Request;

namespace {

// Compared in full, because a VideoAudioMixError alone would not tell a changed source from other
// failures of the sound. It has to match the text that the preparation throws, letter for letter.
const QString changedMessage = QStringLiteral(
    "Исходные файлы изменились во время подготовки ускорения. Повторите подготовку.");

// 6 s of testsrc2 at 320×240 and 30 fps with a 1 kHz tone (stream 1).
QString sixSeconds() {
    return MediaFixtures::make(QStringLiteral("speed-six-seconds.mp4"),
                               {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=6", "-f", "lavfi",
                                "-i", "sine=frequency=1000:sample_rate=48000:duration=6", "-c:v",
                                "libx264", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                "-shortest"});
}

// 2× over [1, 4) with smooth half-second ramps from and back to normal speed.
VideoSpeedEffect speedUp(double rate = 2) {
    // Source 1.5 to 3.5 s runs at the full rate. The playback test picks its range, 1.6 to 3.4 s,
    // from inside that plateau.
    VideoSpeedEffect effect;
    effect.start = 1;
    effect.end = 4;
    effect.rate = rate;
    effect.rampIn = effect.rampOut = 0.5;
    effect.entryCurve = effect.exitCurve = VideoSpeedCurve::smooth;
    return effect;
}

ClipSegment fragment(std::vector<VideoSpeedEffect> effects) {
    ClipSegment clip;
    clip.name = QStringLiteral("Фрагмент");
    clip.end = 6;
    clip.speedEffects = std::move(effects);
    return clip;
}

// Stream 1 is the tone of the generated clip, and no stream means no sound. A base, when given, is
// a separate file such as a proxy, which lets a test change or spoil it without touching the
// source.
Request request(const QString& source, ClipSegment clip, std::optional<std::int64_t> stream = 1,
                std::optional<QString> base = std::nullopt) {
    return Request::make(QUrl::fromLocalFile(source),
                         base ? std::optional(QUrl::fromLocalFile(*base)) : std::nullopt,
                         std::nullopt, 6, stream, 320, 240, std::move(clip));
}

// The ffmpeg path is a parameter so that a test can put a script in its place, while ffprobe is
// the located one. The wait keeps the local tool paths alive until the task has finished.
VideoSpeedPreparation::Prepared prepare(const Request& request, const QString& ffmpeg,
                                        std::function<void(double)> onProgress = {}) {
    const MediaTools tools = ToolLocator::locateMediaTools();
    return waitForTask(VideoSpeedPreparation::prepare(
        request, ffmpeg, *tools.ffprobe, {}, std::move(onProgress), CancellationToken::create()));
}

QString ffmpeg() {
    return *ToolLocator::locateMediaTools().ffmpeg;
}

// Only VideoAudioMixError is caught. Any other exception leaves this function and fails the test,
// so a failure to open a file cannot pass for a detected change.
void expectChangedSources(const std::function<void()>& run) {
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(), changedMessage);
    }
}

// A copy of a file under another name (a proxy of the source, say).
QString copyOf(const QString& path, const QTemporaryDir& folder, const QString& name) {
    const QString copy = folder.filePath(name);
    // QFile::copy does not overwrite an existing file, so an earlier copy under that name has to
    // go first.
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(path, copy));
    return copy;
}

} // namespace

TEST(VideoSpeedPreparation, RefusesAnInvalidClockOrSizeBeforeOpeningAnything) {
    Request noWidth;
    // The path does not exist, so opening it would end in a different error. Getting invalidRange
    // shows that size and clock are checked first.
    noWidth.source = noWidth.base = QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.mp4"));
    noWidth.duration = 6;
    noWidth.height = 240;
    noWidth.clip = fragment({speedUp()});
    // Copied before the width is set, so each request has one fault: the first lacks a width, the
    // second has an effect that starts at 1 and ends at 0.5.
    Request badEffects = noWidth;
    badEffects.width = 320;
    VideoSpeedEffect backwards = speedUp();
    backwards.end = 0.5;
    badEffects.clip = fragment({backwards});
    for (const Request& refused : {noWidth, badEffects})
        expectMorvaneError([&] { prepare(refused, ffmpeg()); }, MorvaneError::Case::invalidRange);
}

TEST(VideoSpeedPreparation, ASourceChangedBeforePreparingIsRefusedBeforeTheBaseIsRead) {
    QTemporaryDir folder;
    const QString source = copyOf(sixSeconds(), folder, QStringLiteral("source.mp4"));
    // Not media at all: opening it would fail otherwise.
    const QString base = folder.filePath(QStringLiteral("proxy.mp4"));
    QFile proxy(base);
    ASSERT_TRUE(proxy.open(QIODevice::WriteOnly));
    proxy.write("not a movie");
    proxy.close();
    // Has to come before the append below, since the change is measured against the state recorded
    // here. A request made afterwards would accept the longer file as its source.
    const Request made = request(source, fragment({speedUp()}), 1, base);
    QFile touched(source);
    ASSERT_TRUE(touched.open(QIODevice::Append));
    touched.write("x");
    touched.close();
    expectChangedSources([&] { prepare(made, ffmpeg()); });
}

TEST(VideoSpeedPreparation, ABaseChangedWhileTheSoundIsPreparedDeliversNothing) {
    QTemporaryDir folder;
    const QString source = copyOf(sixSeconds(), folder, QStringLiteral("source.mp4"));
    const QString base = copyOf(sixSeconds(), folder, QStringLiteral("proxy.mp4"));
    // An ffmpeg that touches the proxy (which the sound never reads) before doing its work.
    const QString script = folder.filePath(QStringLiteral("ffmpeg"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script adds a line to the proxy, then exec replaces the shell with the real ffmpeg and
    // the same arguments, so the sound is still prepared normally. The change comes after the work
    // has begun, so a check made only at the start would miss it.
    file.write(
        QStringLiteral("#!/bin/sh\necho >> '%1'\nexec '%2' \"$@\"\n").arg(base, ffmpeg()).toUtf8());
    file.close();
    // The script is closed first, so its whole text is on disk, and it needs the execute bit to be
    // started like a program.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A clip of its own makes sure ffmpeg runs however warm the cache is.
    VideoAudioClip own;
    own.id = QUuid::createUuid();
    own.name = QStringLiteral("Голос");
    own.sourcePath = copyOf(sixSeconds(), folder, QStringLiteral("voice.mp4"));
    own.sourceStreamIndex = 1;
    own.sourceDuration = 6;
    own.end = 6;
    ClipSegment clip = fragment({speedUp()});
    clip.audioClips = {own};
    const Request made = request(source, clip, 1, base);
    expectChangedSources([&] { prepare(made, script); });
}

TEST(VideoSpeedPreparation, SignaturesFollowEveryFieldAndJsonRoundTrips) {
    const QString source = sixSeconds();
    const Request a = request(source, fragment({speedUp()}));
    Request b = a;
    EXPECT_EQ(a.signature(), b.signature());
    EXPECT_EQ(a.signature().size(), 64);
    EXPECT_EQ(a.signature(), a.signature().toLower());
    VideoSpeedEffect faster = a.clip.speedEffects[0];
    faster.rate = 3;
    b.clip.speedEffects = {faster};
    EXPECT_NE(a.signature(), b.signature());
    // Starts again from the original, so that the next signature differs through the audio stream
    // alone and not through the faster rate.
    b = a;
    b.audioStream = std::nullopt;
    EXPECT_NE(a.signature(), b.signature());

    const Json json = a;
    EXPECT_EQ(json.at("source").get<std::string>(),
              QUrl::fromLocalFile(source).toString().toStdString());
    // An absent timeline is left out of the JSON and not written as null. The revisions, in
    // contrast, are required: reading without them throws.
    EXPECT_FALSE(json.contains("timeline"));
    EXPECT_EQ(json.get<Request>(), a);
    Json missing = json;
    missing.erase("revisions");
    EXPECT_THROW(missing.get<Request>(), JsonError);
}

TEST(VideoSpeedPreparation, ADisabledOverlayWithAMissingFileIsListedButNotChecked) {
    VideoMediaOverlay gone;
    gone.kind = VideoMediaKind::video;
    gone.sourcePath = QStringLiteral("/nonexistent/inset.mp4");
    gone.sourceDuration = 10;
    gone.sourceWidth = 320;
    gone.sourceHeight = 240;
    gone.start = 1;
    gone.end = 2;
    gone.enabled = false;
    ClipSegment clip = fragment({speedUp()});
    clip.videoMedia = {gone};
    const Request made = request(sixSeconds(), clip);
    // The one revision is that of the source. The overlay is still listed among the two URLs, but
    // it has no recorded state, so validation does not fail on its missing file.
    EXPECT_EQ(made.revisions.size(), 1u);
    EXPECT_EQ(made.sourceURLs().size(), 2u);
    EXPECT_NO_THROW(made.validateSources());
}

TEST(VideoSpeedPreparation, TheEnvelopeOfAClipCoversItsOwnTimeOnTheClock) {
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.sourcePath = QStringLiteral("/music.wav");
    clip.sourceDuration = 100;
    clip.start = 10;
    clip.end = 20;
    struct Row {
        const char* name;
        double rate;
        bool excluded;
        double end;
    };
    for (const Row& row : {Row{"kept at normal speed under 2×", 2, true, 30},
                           Row{"kept at normal speed under 0.5×", 0.5, true, 20},
                           Row{"following the clock", 2, false, 20}}) {
        // One rate from 0 to 40 s keeps the sums simple. A clip kept at normal speed under 2×
        // starts at source 10, output 5, and sounds for 10 s until output 15, which is source 30.
        // Under 0.5× it runs from output 20 to 30, which is source 15, but the envelope still
        // reaches the clip's own end at 20. A clip that follows the clock also ends at 20.
        VideoSpeedEffect effect;
        effect.start = 0;
        effect.end = 40;
        effect.rate = effect.entryRate = effect.exitRate = row.rate;
        if (row.excluded)
            effect.excludedObjectIDs = {clip.id};
        const VideoSpeedClock clock(40, {effect});
        EXPECT_NEAR(VideoSpeedAudioPreparation::envelopeClip(clip, clock, 10).end, row.end, 1e-9)
            << row.name;
    }
}

TEST(VideoSpeedPreparation, WithoutSoundTheBaseIsPlayedDirectlyAndNoCacheIsKept) {
    const QString source = MediaFixtures::noAudio();
    ClipSegment clip = fragment({speedUp()});
    clip.end = 3;
    const Request made = Request::make(QUrl::fromLocalFile(source), std::nullopt,
                                       BaseTimeline::identity(3), 3, std::nullopt, 320, 240, clip);
    const VideoSpeedPreparation::Prepared prepared = prepare(made, ffmpeg());
    EXPECT_TRUE(prepared.cacheURLs.empty());
    EXPECT_FALSE(prepared.primaryWaveformURL);
    // The picture is the first track and, without sound, the only one. Its segment names the
    // source file itself, so no intermediate file stands between them.
    const av::CompositionTrack& main = prepared.media.asset.tracks().front();
    EXPECT_EQ(main.segments.front().path, source);
    EXPECT_EQ(prepared.media.asset.tracks().size(), 1u);
}

TEST(VideoSpeedPreparation, TheRetimedPictureIsTheSourcesFrameAndTheToneKeepsItsPitch) {
    const QString source = sixSeconds();
    std::vector<double> progress;
    std::mutex progressMutex;
    const VideoSpeedPreparation::Prepared prepared =
        prepare(request(source, fragment({speedUp()})), ffmpeg(), [&](double fraction) {
            std::lock_guard lock(progressMutex);
            progress.push_back(fraction);
        });
    // The reports are compared exactly, so another step or a repeated value fails here as much as
    // a wrong order does.
    EXPECT_EQ(progress, (std::vector<double>{0, 0.2, 0.65, 1}));
    const VideoSpeedClock& clock = prepared.clock;
    EXPECT_LE(std::abs(prepared.media.asset.duration() - ticks(clock.outputDuration())), 1);
    ASSERT_TRUE(prepared.primaryWaveformURL);
    EXPECT_EQ(prepared.cacheURLs.front(), *prepared.primaryWaveformURL);

    // At 20 output times, ramps included, the picture is the source's frame at the source time
    // the clock gives (taken in the middle of a frame, so that rounding cannot pick its
    // neighbour).
    av::VideoComposition video;
    video.renderSize = QSize(320, 240);
    video.frameDuration = av::MediaTime::ticksPerSecond / 30;
    av::CompositionReader reader(prepared.media.asset, video, prepared.audioMix);
    for (int i = 0; i < 20; ++i) {
        const double wanted = clock.sourceTime(clock.outputDuration() * (i + 0.5) / 20);
        // Moves the time to the middle of its source frame: 1.47 s is 44.1 frames, so frame 44 is
        // taken at 44.5 / 30, about 1.483 s. The clock then turns that back into the output time
        // to read.
        const double middle = (std::floor(wanted * 30) + 0.5) / 30;
        const double output = clock.outputTime(middle);
        SCOPED_TRACE(output);
        EXPECT_GE(lumaPsnr(reader.frameAt(ticks(output)), engineFrame(source, middle)), 40);
    }

    // The tone on the 2× plateau, played by the engine, stays 1 kHz.
    auto device = std::make_unique<av::CapturingAudioOutput>();
    // Taken before the device is moved into the player, since the unique pointer is empty
    // afterwards. The player owns the device, so this pointer is good only while the player keeps
    // it.
    av::CapturingAudioOutput* capture = device.get();
    av::Player player(std::move(device));
    auto item = av::PlayerItem::forComposition(prepared.media.asset, video, prepared.audioMix);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(waitUntil([&] { return !player.currentImage().isNull() && !player.isSeeking(); }));
    EXPECT_NEAR(item->duration(), clock.outputDuration(), 1e-3);
    player.seek(clock.outputTime(1.6));
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    // Drops what was captured before the seek ended, so that the analysis sees sound from source
    // 1.6 s onwards.
    capture->clear();
    player.play();
    // Source 1.6 to 3.4 s lies on the plateau, so playing it takes 0.9 s.
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() >= clock.outputTime(3.4); }));
    player.pause();
    const std::vector<float> sound = capture->captured();
    const std::optional<std::int64_t> start = firstLoudFrame(sound, 0.01f);
    ASSERT_TRUE(start);
    // Skips 2400 samples, 50 ms, after the first loud one to leave the onset behind, then analyses
    // 0.5 s. That needs 0.55 s of sound, which fits in the 0.9 s played.
    EXPECT_NEAR(dominantFrequency(sound, 48000, *start + 2400, 24000), 1000, 15);
    // The sound lasts the output.
    const int soundTrack = prepared.media.asset.tracks().back().id;
    EXPECT_NEAR(av::MediaTime::seconds(
                    prepared.media.asset.track(soundTrack)->segments.back().target.end()),
                clock.outputDuration(), 1e-6);
}
