/*
 * Checks how an edit becomes a list of sound spans and how those spans are read for the detailed
 * waveform. A span holds its display start and end, the source frame it starts from, the file and
 * track, and a gain, with all positions in frames at 48 kHz. The first tests compute spans from
 * the request alone, with paths that need not exist. The later ones load real files through tiles
 * and check refusals, files replaced during a read, and the place where a known burst appears.
 */
#include "waveform/editing/PrimaryTimelineWaveformSpans.h"

#include "core/MorvaneError.h"
#include "platform/av/MediaTime.h"
#include "render/BaseTimelineAnalysisProof.h"
#include "support/AwaitTask.h"
#include "waveform/VideoAudioWaveformError.h"
#include "waveform/WaveformFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace morvane;
using Request = PrimaryTimelineWaveformRequest;
using Span = TimelineWaveformVoiceSpan;
using VideoAudioWaveformService::Track;
using VideoAudioWaveformService::WaveformError;
namespace Spans = PrimaryTimelineWaveformSpans;

namespace {

// Wider than any timeline in these tests, so it leaves no span out.
constexpr Spans::Visible everything{0, 1'000'000'000};

std::int64_t ticks(double seconds) {
    return av::MediaTime::ticks(seconds);
}

// 20 s of stereo silence with a 1 kHz burst from 10.0 to 10.3 s (source frame 480,000).
QString burstAtTen() {
    // The commas are escaped because FFmpeg would otherwise take them as separators between
    // filters; the bar separates the two channels.
    return test::evaluatedSound(
        QStringLiteral("waveform-burst-at-10s.wav"),
        QStringLiteral("if(between(t\\,10\\,10.3)\\,0.8*sin(2*PI*1000*t)\\,0)|"
                       "if(between(t\\,10\\,10.3)\\,0.8*sin(2*PI*1000*t)\\,0)"),
        20);
}

// The offset equals the start, so a piece plays its own file at the same time as the display:
// display frame 96,000 is source frame 96,000. The gain of 0.5 makes camera spans easy to tell
// from the base, which has 1.
VideoMediaOverlay camera(const QString& path, double start, double end) {
    VideoMediaOverlay piece;
    piece.sourcePath = path;
    piece.kind = VideoMediaKind::video;
    piece.start = start;
    piece.end = end;
    piece.sourceDuration = 20;
    piece.sourceOffset = start;
    piece.audioGain = 0.5;
    piece.webcamGroupID = QUuid::createUuid();
    return piece;
}

// Each test changes the fields it cares about and calls make(), which builds a new request from
// their current values.
struct Inputs {
    QString source = QStringLiteral("/source.wav");
    BaseTimeline timeline = BaseTimeline::identity(10);
    double duration = 10;
    std::vector<VideoMediaOverlay> media;
    std::optional<Request::NativeBase> base = Request::NativeBase{QStringLiteral("/source.wav"), 0};
    std::optional<std::set<QUuid>> cameraIDs;
    std::optional<QString> prepared;
    std::optional<Request::MixedBase> mixed;

    Request make() const {
        return Request(source, timeline, 0, duration, media, false, base, cameraIDs, prepared,
                       mixed);
    }
};

// Puts one stretch of track id 2 of a file on the only audio track, with times in seconds. A
// played length that differs from the source length makes it a speed change.
std::shared_ptr<const av::Composition> composition(double sourceStart, double sourceLength,
                                                   double at, double playedLength) {
    av::Composition made;
    made.addTrack(av::MediaType::video);
    const int audio = made.addTrack(av::MediaType::audio);
    made.insertTimeRange(audio, QStringLiteral("/cut.mov"), 2,
                         {ticks(sourceStart), ticks(sourceLength)}, ticks(at));
    // Scaling comes after the insertion because it works on the range just placed, which still has
    // its source length at that point.
    if (playedLength != sourceLength)
        made.scaleTimeRange(audio, {ticks(at), ticks(sourceLength)}, ticks(playedLength));
    return std::make_shared<const av::Composition>(std::move(made));
}

} // namespace

TEST(PrimaryTimelineWaveformSpans, APreparedMixIsOneSpanOverTheTimeline) {
    Inputs inputs;
    inputs.prepared = QStringLiteral("/mix.caf");
    const VideoMediaOverlay piece = camera(QStringLiteral("/cam.mov"), 1, 3);
    inputs.media = {piece};
    inputs.cameraIDs = std::set<QUuid>{piece.id};
    inputs.mixed = Request::MixedBase{composition(0, 2, 1, 2), Track::ordinal(0)};
    // Camera pieces and a mixed base are set as well, yet the prepared file wins over them. The
    // window is a single frame, and the span still covers all 480,000 frames: it is not trimmed to
    // the window.
    const auto spans = Spans::audibleSpans(inputs.make(), {0, 1});
    EXPECT_EQ(spans, (std::vector<Span>{{0, 480000, 0, {"/mix.caf", Track::ordinal(0)}, 1}}));
}

TEST(PrimaryTimelineWaveformSpans, SlicesPlayTheBaseUpToTheirDisplayEnd) {
    const Request::NativeBase base{QStringLiteral("/source.wav"), 1};
    // Ten seconds of source on eight seconds of display. The span plays from source frame 0 at
    // normal speed and stops at the display end, so the last two source seconds are not heard.
    BaseTimelineSlice squeezed;
    squeezed.displayStart = 2;
    squeezed.displayEnd = 10;
    squeezed.sourceStart = 0;
    squeezed.sourceEnd = 10;
    // Same times as the other slice, but a black slice gives no span, so one is expected from the
    // two.
    BaseTimelineSlice black = squeezed;
    black.isBlack = true;
    const Span expected{96000, 480000, 0, {"/source.wav", Track::ordinal(1)}, 1};
    EXPECT_EQ(Spans::sliceSpans({squeezed, black}, base, everything), std::vector<Span>{expected});
    // Only what touches the window counts.
    EXPECT_TRUE(Spans::sliceSpans({squeezed}, base, {0, 96000}).empty());
    EXPECT_TRUE(Spans::sliceSpans({squeezed}, base, {500000, 500000}).empty());
    // Window ends are exclusive: {0, 96000} stops just before the slice begins, while this window
    // still shares frame 479,999 with it.
    EXPECT_EQ(Spans::sliceSpans({squeezed}, base, {479999, 600000}).size(), 1u);
}

TEST(PrimaryTimelineWaveformSpans, CompositionSegmentsPlayTheirFilesTrackUnlessSpeedChanged) {
    // Source 3…5 s played at display 1…3 s.
    const auto equal = composition(3, 2, 1, 2);
    // Display 1 s is frame 48,000 and source 3 s is frame 144,000. The first audio track is
    // ordinal 0 although a video track precedes it, and the span names the file's own track id.
    EXPECT_EQ(Spans::compositionSpans(*equal, Track::ordinal(0), 480000, everything),
              (std::vector<Span>{{48000, 144000, 144000, {"/cut.mov", Track::id(2)}, 1}}));
    // The timeline's end bounds the span; the chosen track may be named by its id.
    EXPECT_EQ(Spans::compositionSpans(*equal, Track::id(2), 100000, everything)[0].end, 100000);
    // There is no second audio track, so ordinal 1 cannot be found.
    EXPECT_THROW(Spans::compositionSpans(*equal, Track::ordinal(1), 480000, everything),
                 MorvaneError);

    // The same segment at half speed: refused inside the window, ignored outside it.
    const auto slowed = composition(3, 2, 1, 4);
    try {
        Spans::compositionSpans(*slowed, Track::ordinal(0), 480000, everything);
        FAIL() << "a speed change was accepted";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Введите диапазон внутри видео, где OUT больше IN."));
    }
    // The slowed segment begins at frame 48,000, exactly where this window ends, so its speed is
    // not held against it.
    EXPECT_TRUE(Spans::compositionSpans(*slowed, Track::ordinal(0), 480000, {0, 48000}).empty());

    // A media segment without a file.
    av::Composition nameless;
    const int audio = nameless.addTrack(av::MediaType::audio);
    nameless.insertTimeRange(audio, QString(), 1, {0, ticks(1)}, 0);
    EXPECT_THROW(Spans::compositionSpans(nameless, Track::ordinal(0), 480000, everything),
                 WaveformError);
}

TEST(PrimaryTimelineWaveformSpans, NativeCameraSoundReplacesTheBaseWhereItPlays) {
    Inputs inputs;
    // The base plays source 2…12 s over display 0…10 s: source start t = 96,000.
    inputs.timeline = BaseTimeline::identity(12).removing(0, 2)->after;
    // Only this piece is listed in the camera ids. The other one, at 6 to 7 s, must neither be
    // read nor cut a hole in the base.
    const VideoMediaOverlay read = camera(QStringLiteral("/cam.mov"), 2, 3);
    const VideoMediaOverlay unread = camera(QStringLiteral("/other.mov"), 6, 7);
    inputs.media = {unread, read};
    inputs.cameraIDs = std::set<QUuid>{read.id};
    const Span::Source base{QStringLiteral("/source.wav"), Track::ordinal(0)};
    const Span::Source cam{QStringLiteral("/cam.mov"), Track::ordinal(0)};
    // The base resumes at display frame 144,000 with source frame 144,000 + 96,000 = 240,000: it
    // moves on underneath the camera sound instead of pausing.
    EXPECT_EQ(Spans::audibleSpans(inputs.make(), everything),
              (std::vector<Span>{{0, 96000, 96000, base, 1},
                                 {96000, 144000, 96000, cam, 0.5f},
                                 {144000, 480000, 240000, base, 1}}));
    // Only the visible pieces.
    EXPECT_EQ(Spans::audibleSpans(inputs.make(), {200000, 300000}),
              (std::vector<Span>{{144000, 480000, 240000, base, 1}}));
    // Without the ids no camera sound is read and nothing is cut.
    inputs.cameraIDs.reset();
    EXPECT_EQ(Spans::audibleSpans(inputs.make(), everything),
              (std::vector<Span>{{0, 480000, 96000, base, 1}}));
}

TEST(PrimaryTimelineWaveformSpans, LoadRefusesOverlappingSoundAndFilesChangedMeanwhile) {
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("source.wav"));
    const QString copy = folder.filePath(QStringLiteral("player.wav"));
    // Copies are used because the test replaces the source, and the generated file is shared with
    // another test.
    QFile::copy(burstAtTen(), source);
    QFile::copy(burstAtTen(), copy);
    const TimelineWaveformDetail::Window window{0, 16384, 8};

    // Two webcam pieces heard at once cannot be drawn as one stretch of sound.
    Inputs inputs;
    inputs.source = source;
    inputs.base = Request::NativeBase{copy, 0};
    // The pieces overlap from 0.2 to 0.3 s, frames 9,600 to 14,400, which lies inside the window
    // of 16,384 frames.
    const VideoMediaOverlay first = camera(copy, 0.1, 0.3);
    const VideoMediaOverlay second = camera(copy, 0.2, 0.4);
    inputs.media = {first, second};
    inputs.cameraIDs = std::set<QUuid>{first.id, second.id};
    EXPECT_THROW(test::waitForTask(Spans::load(inputs.make(), window, CancellationToken::create())),
                 WaveformError);
    // A request without a detail.
    inputs.cameraIDs.reset();
    EXPECT_THROW(test::waitForTask(Spans::load(inputs.make(), window, CancellationToken::create())),
                 WaveformError);

    // The project's source replaced while the player's copy is read.
    inputs.media.clear();
    // The reader swaps the source in the middle of the load and then reads the requested file
    // normally, so the read itself succeeds and only the changed source can make the load fail.
    TimelineWaveformTiles tiles([source](const TimelineWaveformTiles::Key& key, double duration,
                                         TimelineWaveformTiles::OpenedFiles& files,
                                         const CancellationTokenPtr& token) {
        const QString next = source + QStringLiteral(".new");
        QFile::copy(burstAtTen(), next);
        // Renaming within one folder puts a new file in place in one step. Its content is the
        // same, so the change has to be noticed from the file's identity, not from its sound.
        std::filesystem::rename(next.toStdString(), source.toStdString());
        return TimelineWaveformTiles::readFile(key, duration, files, token);
    });
    EXPECT_THROW(
        test::waitForTask(Spans::load(inputs.make(), window, CancellationToken::create(), tiles)),
        BaseTimelineAnalysisProof::Failure);
    // The tile that was read stays in the cache although the load as a whole was refused.
    EXPECT_EQ(tiles.size(), 1u);
}

TEST(PrimaryTimelineWaveformSpans, ABurstLandsWhereTheEditPlaysIt) {
    // The first 5 s removed: the burst at source frame 480,000 plays at display frame 240,000.
    const QString file = burstAtTen();
    Inputs inputs;
    inputs.source = file;
    inputs.base = Request::NativeBase{file, 0};
    // Removing 5 s shifts everything after the cut by 240,000 frames, so source frame 480,000
    // moves to 480,000 − 240,000 = 240,000.
    inputs.timeline = BaseTimeline::identity(20).removing(0, 5)->after;
    inputs.duration = 15;
    const auto window = TimelineWaveformDetail::Window::visible(4, 6, 15, 2000);
    ASSERT_TRUE(window);
    const auto detail =
        test::waitForTask(Spans::load(inputs.make(), *window, CancellationToken::create()));
    // Finds the first bin above the threshold. A bin's display frame is its part's start plus its
    // index times the frames per bin, and once it is set the inner loop no longer runs.
    std::optional<std::int64_t> loud;
    for (const auto& part : detail.parts)
        for (std::size_t i = 0; i < part.wave.bins.size() && !loud; ++i)
            if (part.wave.bins[i].peak > 0.05f)
                loud = part.start + std::int64_t(i) * window->framesPerBin;
    ASSERT_TRUE(loud);
    // One bin of tolerance, since the bin that holds the burst's first frame may begin before it.
    EXPECT_NEAR(double(*loud), 240000, window->framesPerBin);
    // The strip's columns show it there too.
    const auto columns = detail.envelope(4.9, 5.1, 200);
    ASSERT_TRUE(columns);
    // 200 columns over 0.2 s are 1 ms each, so the burst at 5.0 s starts at column 100. Columns 98
    // and 101 lie just outside and inside it, clear of the edge itself.
    EXPECT_LT((*columns)[98].peak, 0.05f);
    EXPECT_GT((*columns)[101].peak, 0.5f);
}
