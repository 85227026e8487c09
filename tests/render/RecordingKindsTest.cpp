#include "support/TimelineMediaSupport.h"
#include "timeline/TimelineFixtures.h"

#include "platform/CancellationToken.h"
#include "platform/av/AudioReader.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaTime.h"
#include "platform/av/Player.h"
#include "render/BaseTimelineService.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"
#include "support/ToneAnalysis.h"
#include "tools/ToolLocator.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

namespace morvane {
namespace {

namespace Recordings = test::MediaFixturesRecordings;
using av::MediaTime::ticks;
using test::waitForTask;

constexpr int rate = 48000;

struct Kind {
    const char* name;
    QString (*make)();
    QSize shown;
    double soundStart;
    // How late the decoded sound is against the recording's own times: MP3 in AVI cannot mark
    // its encoder's delay (1105 samples), which every player then plays.
    double soundDelay;
    // How far from the source's sound a product's click may be. ffmpeg reads MP3 in AVI from a
    // seek 3.3 ms early (its packets' times come from byte positions), so the products made by
    // ffmpeg from a seek hear it that much early; well within one of its 40 ms frames.
    double clickTolerance;
    // The frames source 2.4–4.4 s and 0–1.6 s show.
    int copyFrames;
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

const Kind kinds[] = {
    {"phone", Recordings::phone, Recordings::phoneShownSize, Recordings::phoneSoundStart, 0, 0.002,
     97},
    {"cameraAvi", Recordings::cameraAvi, {320, 240}, 0, 0, 0.002, 108},
    {"archiveAvi", Recordings::archiveAvi, {320, 240}, 0, 1105.0 / 44100, 0.005, 90},
};

// The middle of the recording (1.6 s → 2.4 s) removed and the two pieces left swapped: display
// 0–2 s plays source 2.4–4.4 s, display 2–3.6 s plays source 0–1.6 s. The first piece holds
// the phone's dropped stretch, the second its 24 fps stretch and the late start of its sound.
constexpr double cut = 2.0;
constexpr double editedLength = 3.6;

BaseTimeline edited(const QString& source) {
    return test::timeline(test::formatDuration(test::probe(source)),
                          {test::sourceSpan(1, 2.4, 4.4), test::sourceSpan(2, 0, 1.6)});
}

double sourceTime(double display) {
    return display < cut ? display + 2.4 : display - cut;
}

// Display times that show frames around both cuts, in the dropped stretch (source 2.7 s) and in
// the 24 fps stretch (source 1.1 s): each taken in the middle of a source frame's time, so
// that a frame read a few milliseconds early or late is still the same one.
const double frameChecks[] = {0.02, 0.3, 1.97, 2.01, 3.1, 3.58};

// The frame the ffmpeg program shows at a time (it turns a rotated picture upright itself).
QImage ffmpegFrame(const QString& path, double seconds) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-v", "error", "-ss", QString::number(seconds, 'f', 6), "-i",
                  path, "-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG");
}

// The times of the clicks in interleaved 48 kHz stereo: where the first channel's magnitude
// peaks above 0.45 (the tones stay at 0.2), one click per 0.1 s.
std::vector<double> clickTimes(const std::vector<float>& samples) {
    std::vector<double> times;
    const auto frames = std::int64_t(samples.size() / 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        if (std::abs(samples[std::size_t(2 * i)]) < 0.45f)
            continue;
        std::int64_t peak = i;
        const std::int64_t end = std::min(frames, i + rate / 100);
        for (std::int64_t j = i; j < end; ++j)
            if (std::abs(samples[std::size_t(2 * j)]) > std::abs(samples[std::size_t(2 * peak)]))
                peak = j;
        times.push_back(double(peak) / rate);
        i += rate / 10;
    }
    return times;
}

std::vector<double> displayClicks(const std::vector<double>& sourceClicks) {
    std::vector<double> times;
    for (const double click : sourceClicks)
        if (click >= 2.4 && click < 4.4)
            times.push_back(click - 2.4);
    for (const double click : sourceClicks)
        if (click < 1.6)
            times.push_back(click + cut);
    return times;
}

// The source's own sound as the media engine decodes it, with its clicks where the recording
// put them.
std::vector<double> sourceClicks(const Kind& kind, const QString& source) {
    av::AudioReader reader(source);
    const std::vector<double> clicks = clickTimes(reader.read(0, std::int64_t(4.5 * rate)));
    EXPECT_EQ(clicks.size(), Recordings::clickTimes.size()) << kind.name;
    for (std::size_t i = 0; i < std::min(clicks.size(), Recordings::clickTimes.size()); ++i)
        EXPECT_NEAR(clicks[i], Recordings::clickTimes[i] + kind.soundDelay, 0.002) << kind.name;
    return clicks;
}

// The edited track's sound (display time 0 at sample 0): the source's clicks at their display
// times, within 2 ms; the 1 kHz tone of the first piece up to the cut, then the second piece's
// 500 Hz tone, after the phone's silent first quarter second.
void expectEditedSound(const std::vector<float>& sound, const std::vector<double>& sourceClicks,
                       const Kind& kind, const char* product) {
    const double soundStart = kind.soundStart;
    SCOPED_TRACE(product);
    const std::vector<double> expected = displayClicks(sourceClicks);
    const std::vector<double> found = clickTimes(sound);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], kind.clickTolerance) << "click " << i;

    EXPECT_GT(test::toneLevel(sound, rate, Recordings::highPitch, cut - 0.1, cut - 0.01), -23);
    EXPECT_LT(test::toneLevel(sound, rate, Recordings::lowPitch, cut - 0.1, cut - 0.01), -40);
    const double start = cut + soundStart;
    if (soundStart > 0) {
        EXPECT_LT(test::toneLevel(sound, rate, Recordings::lowPitch, cut + 0.01, start - 0.01),
                  -50);
    }
    EXPECT_GT(test::toneLevel(sound, rate, Recordings::lowPitch, start + 0.01, start + 0.1), -23);
    EXPECT_LT(test::toneLevel(sound, rate, Recordings::highPitch, start + 0.01, start + 0.1), -40);
    // The phone's sound begins at its place in the second piece (looked for from 10 ms after the
    // cut, past any smear of the first piece's end).
    if (soundStart > 0) {
        const auto from = std::int64_t((cut + 0.01) * rate);
        const auto loud = test::firstLoudFrame(
            std::vector<float>(sound.begin() + std::ptrdiff_t(2 * from), sound.end()), 0.1f);
        ASSERT_TRUE(loud);
        EXPECT_NEAR(double(from + *loud) / rate, start, 0.002);
    }
}

// The number of frames the ffmpeg program decodes from a file's first video stream.
int decodedFrames(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=nb_read_frames", "-of", "csv=p=0", path});
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    return ffprobe.readAllStandardOutput().trimmed().toInt();
}

// The edited track's frames at display times, read by `frameAt`: upright at the shown size,
// each the source's frame at its time (PSNR at least `minimum` dB).
void expectEditedFrames(const Kind& kind, const QString& source, std::span<const double> times,
                        const std::function<QImage(double)>& frameAt, double minimum) {
    for (const double display : times) {
        const QImage frame = frameAt(display);
        EXPECT_EQ(frame.size(), kind.shown) << display;
        EXPECT_GE(test::psnr(frame, test::engineFrame(source, sourceTime(display))), minimum)
            << "display " << display;
    }
}

class RecordingKindsTest : public ::testing::TestWithParam<Kind> {};

TEST_P(RecordingKindsTest, ThePreviewPlaysTheEditedTrackUprightWithItsSoundInPlace) {
    const Kind kind = GetParam();
    const QString source = kind.make();
    const std::vector<double> clicks = sourceClicks(kind, source);
    // The engine shows the source as ffmpeg does: upright and at its shown size.
    EXPECT_EQ(test::engineFrame(source, 0.5).size(), kind.shown);
    EXPECT_GE(test::psnr(test::engineFrame(source, 1.002), ffmpegFrame(source, 0.998)), 30);

    const av::Composition composition = waitForTask(BaseTimelineService::prepare(
        source, edited(source), ToolLocator::locateMediaTools(), CancellationToken::create()));
    EXPECT_NEAR(av::MediaTime::seconds(composition.duration()), editedLength, 1e-6);
    av::VideoComposition video;
    video.renderSize = kind.shown;
    video.frameDuration = av::MediaTime::ticksPerSecond / 30;
    av::CompositionReader reader(composition, video, {});
    expectEditedFrames(
        kind, source, frameChecks, [&](double display) { return reader.frameAt(ticks(display)); },
        35);
    expectEditedSound(reader.readAudio(0, std::int64_t(editedLength * rate)), clicks, kind,
                      "preview");
}

TEST_P(RecordingKindsTest, TheAnalysisCopyIsTheEditedTrackOnItsOwnClock) {
    const Kind kind = GetParam();
    const QString source = kind.make();
    const std::vector<double> clicks = sourceClicks(kind, source);
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir cache;
    const QString copy = waitForTask(
        BaseTimelineService::analysisSource(source, edited(source), ToolLocator::locateMediaTools(),
                                            cache.path(), CancellationToken::create()));

    const QJsonObject answer = test::probe(copy);
    EXPECT_NEAR(test::formatDuration(answer), editedLength, 1.0 / 30);
    // Every frame the pieces show, but that a piece's encode starts at its first frame that
    // begins at or after the cut: the phone's frame at 2.399989 s and the archive's first frame
    // (at 0.04 s) are lost, and the frame before stays on screen for that time.
    EXPECT_NEAR(double(decodedFrames(copy)), double(kind.copyFrames), 1) << kind.name;
    const double copyChecks[] = {0.05, 0.3, 1.97, 2.06, 3.1, 3.58};
    expectEditedFrames(
        kind, source, copyChecks, [&](double display) { return test::engineFrame(copy, display); },
        30);
    // Upright for a reader that knows nothing of display matrices too.
    EXPECT_GE(test::psnr(ffmpegFrame(copy, 2.998), ffmpegFrame(source, 0.998)), 30);
    av::AudioReader sound(copy);
    expectEditedSound(sound.read(0, std::int64_t(editedLength * rate)), clicks, kind,
                      "analysis copy");
}

TEST_P(RecordingKindsTest, TheReferenceSoundtrackHasTheEditedSoundInPlace) {
    const Kind kind = GetParam();
    const QString source = kind.make();
    const std::vector<double> clicks = sourceClicks(kind, source);
    QTemporaryDir cache;
    const int stream = test::firstStream(test::probe(source), QStringLiteral("audio"))
                           .value(QStringLiteral("index"))
                           .toInt();
    const QString reference = waitForTask(BaseTimelineService::audioReference(
        source, edited(source), stream, ToolLocator::locateMediaTools(), cache.path(),
        CancellationToken::create()));
    const QJsonObject answer = test::probe(reference);
    const QJsonObject audio = test::firstStream(answer, QStringLiteral("audio"));
    EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
    EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
    EXPECT_NEAR(test::formatDuration(answer), editedLength, 1.0 / rate);
    av::AudioReader sound(reference);
    expectEditedSound(sound.read(0, std::int64_t(editedLength * rate)), clicks, kind,
                      "reference soundtrack");
}

// The sharpest jolt in a stretch of sound against its usual movement: the largest RMS of the
// first channel's second difference over 1 ms windows, divided by the median of those RMS. A
// steady 1 kHz tone scores about 1; a click or a gap stands out of it.
double jolt(const std::vector<float>& samples, std::int64_t first, std::int64_t frames) {
    constexpr std::int64_t window = rate / 1000;
    std::vector<double> levels;
    for (std::int64_t at = first; at + window <= first + frames; at += window) {
        double sum = 0;
        for (std::int64_t i = std::max<std::int64_t>(at, 2); i < at + window; ++i) {
            const double second = double(samples[std::size_t(2 * i)]) -
                                  2 * double(samples[std::size_t(2 * i - 2)]) +
                                  double(samples[std::size_t(2 * i - 4)]);
            sum += second * second;
        }
        levels.push_back(std::sqrt(sum / double(window)));
    }
    if (levels.empty())
        return 0;
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                     sorted.end());
    const double median = sorted[sorted.size() / 2];
    return median > 0 ? *std::max_element(levels.begin(), levels.end()) / median : 0;
}

// A speed over display 0.1–0.9 s of a composition (source 2.5–3.3 s of the edited recording: its
// steady 1 kHz tone): one scaled range at a constant speed, or a ramp of eight steps from 1 to
// the speed, as a speed effect's entry ramp lays it out.
struct Stretch {
    const char* name;
    double speed;
    bool ramp;
};

constexpr double stretchStart = 0.1;
constexpr double stretchEnd = 0.9;

// Plays display 0.1 s → the end of the scaled range through the player and returns what it
// heard, from the first loud frame on.
std::vector<float> heard(const av::Composition& prepared, const Stretch& stretch,
                         double& scaledEnd) {
    av::Composition composition = prepared;
    if (!stretch.ramp) {
        composition.scaleTimeRange({ticks(stretchStart), ticks(stretchEnd - stretchStart)},
                                   ticks((stretchEnd - stretchStart) / stretch.speed));
        scaledEnd = stretchStart + (stretchEnd - stretchStart) / stretch.speed;
    } else {
        constexpr int steps = 8;
        const double step = (stretchEnd - stretchStart) / steps;
        double at = stretchStart;
        for (int i = 0; i < steps; ++i) {
            const double speed = 1 + (stretch.speed - 1) * (i + 1) / steps;
            const std::int64_t length = ticks(step / speed);
            composition.scaleTimeRange({ticks(at), ticks(at + step) - ticks(at)}, length);
            at = av::MediaTime::seconds(ticks(at) + length);
        }
        scaledEnd = at;
    }
    auto output = std::make_unique<av::CapturingAudioOutput>();
    av::CapturingAudioOutput* capture = output.get();
    av::Player player(std::move(output));
    player.replaceCurrentItem(av::PlayerItem::forComposition(composition, {}));
    EXPECT_TRUE(
        test::waitUntil([&] { return !player.currentImage().isNull() && !player.isSeeking(); }));
    player.seek(stretchStart);
    EXPECT_TRUE(test::waitUntil([&] { return !player.isSeeking(); }));
    capture->clear();
    player.setRate(1);
    EXPECT_TRUE(test::waitUntil([&] { return player.currentTime() >= scaledEnd + 0.1; }));
    player.pause();
    std::vector<float> sound = capture->captured();
    const auto start = test::firstLoudFrame(sound, 0.05f);
    EXPECT_TRUE(start);
    sound.erase(sound.begin(), sound.begin() + std::ptrdiff_t(2 * start.value_or(0)));
    return sound;
}

// 4.5 s of a clean 1 kHz tone at amplitude 0.2 as exact PCM: what the stretched recordings'
// sound is held against.
QString cleanTone() {
    return test::MediaFixtures::make(
        QStringLiteral("clean-tone-1k-at-0.2.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=4.5", "-f", "lavfi", "-i",
         "aevalsrc=0.2*sin(2*PI*1000*t):s=48000:d=4.5", "-c:v", "libx264", "-preset", "ultrafast",
         "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-shortest"});
}

class StretchedRecordingTest : public ::testing::TestWithParam<std::tuple<Kind, Stretch>> {};

TEST_P(StretchedRecordingTest, KeepsThePitchWithoutJoltsAsACleanToneDoes) {
    const auto& [kind, stretch] = GetParam();
    const QString source = kind.make();
    double scaledEnd = 0;
    const std::vector<float> recording = heard(
        waitForTask(BaseTimelineService::prepare(
            source, edited(source), ToolLocator::locateMediaTools(), CancellationToken::create())),
        stretch, scaledEnd);
    const QString tone = cleanTone();
    const std::vector<float> clean = heard(
        waitForTask(BaseTimelineService::prepare(
            tone, edited(tone), ToolLocator::locateMediaTools(), CancellationToken::create())),
        stretch, scaledEnd);
    // The scaled range, less 30 ms at each end for the stretcher's start and the way out.
    const auto first = std::int64_t(0.03 * rate);
    const auto frames = std::int64_t((scaledEnd - stretchStart - 0.06) * rate);
    ASSERT_GT(std::int64_t(recording.size() / 2), first + frames);
    ASSERT_GT(std::int64_t(clean.size() / 2), first + frames);
    EXPECT_NEAR(test::dominantFrequency(recording, rate, first, frames), Recordings::highPitch, 15);
    const double recordingJolt = jolt(recording, first, frames);
    const double cleanJolt = jolt(clean, first, frames);
    EXPECT_LT(recordingJolt, 2.0) << "clean tone: " << cleanJolt;
    EXPECT_LT(cleanJolt, 2.0);
}

const Stretch stretches[] = {
    {"half", 0.5, false},
    {"double", 2, false},
    {"rampToHalf", 0.5, true},
    {"rampToDouble", 2, true},
};

INSTANTIATE_TEST_SUITE_P(KindsAndSpeeds, StretchedRecordingTest,
                         ::testing::Combine(::testing::ValuesIn(kinds),
                                            ::testing::ValuesIn(stretches)),
                         [](const ::testing::TestParamInfo<std::tuple<Kind, Stretch>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, RecordingKindsTest, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace morvane
