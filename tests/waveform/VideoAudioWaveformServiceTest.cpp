/*
 * Checks how sound becomes peak and RMS bins along two paths: read takes a prepared file whole,
 * and readPreview takes one track of a file or composition, whole or in a window. Most tests
 * generate sound of known level and compare bins with values worked out by hand. Two compare
 * readings with each other or with a full decode, to catch samples taken from the wrong place. The
 * last tests cover the task forms, analyze and analyzePreview, where refusals and cancellation
 * reach the caller through the awaited task.
 */
#include "waveform/VideoAudioWaveformService.h"

#include "platform/av/AudioStreamVisit.h"
#include "platform/av/Composition.h"
#include "platform/av/MediaTime.h"
#include "support/AwaitTask.h"
#include "support/ExportTestSupport.h"
#include "support/MediaFixtures.h"
#include "waveform/WaveformFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;
using namespace morvane::VideoAudioWaveformService;
using morvane::test::pcmFile;

namespace {

// The path fills both path fields, since the file is its own prepared sound.
VideoAudioPCMSource prepared(const QString& path, const QString& key = QStringLiteral("key")) {
    return {path, 0, 10, path, key};
}

VideoAudioWaveform readFile(const QString& path) {
    return read(prepared(path), CancellationToken::create());
}

// Without a window the whole duration is read. The asset is made anew on each call, so reads
// through this helper share no opened file, which the comparison with AudioStreamVisit relies on.
VideoAudioWaveform readAsset(const QString& path, double duration,
                             std::optional<Window> window = std::nullopt,
                             Track track = Track::ordinal(0)) {
    return readPreview(Asset::file(path), track, duration, window, CancellationToken::create());
}

} // namespace

TEST(VideoAudioWaveformReader, PreparedFileOfTenSecondsHasTwoThousandBinsOfTheSine) {
    const VideoAudioWaveform w = readFile(test::sine(10));
    ASSERT_TRUE(w.isValid());
    // Prepared files get 200 bins a second: 10 s give 2,000 bins of 240 frames each.
    EXPECT_EQ(w.bins.size(), 2000u);
    EXPECT_EQ(w.frameCount, 480000);
    EXPECT_EQ(w.sampleRate, 48000);
    EXPECT_DOUBLE_EQ(w.duration, 10);
    EXPECT_EQ(w.cacheKey, QStringLiteral("key"));
    for (const auto& bin : w.bins) {
        // A sine with peak 0.5 has an RMS of 0.5 / √2, about 0.3536.
        ASSERT_NEAR(bin.rms, 0.3536, 0.001);
        ASSERT_NEAR(bin.peak, 0.5, 0.0001);
    }
}

TEST(VideoAudioWaveformReader, PreparedFileLimits) {
    QTemporaryDir folder;
    const auto one = [](std::int64_t, int) { return 0.25f; };
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::int64_t frames;
        std::optional<std::size_t> bins; // none: refused
    };
    // Accepted files keep at least one bin, even for a single frame. At 200 bins a second, 3,840
    // frames at 384,000 Hz last 10 ms and give 2 bins, while 200 s would give 40,000 and are
    // capped at 32,768. One channel or one hertz above the limit is refused.
    const std::vector<Case> cases{
        {"no frames", 48000, 2, 0, std::nullopt},    {"65 channels", 48000, 65, 10, std::nullopt},
        {"384,001 Hz", 384001, 1, 10, std::nullopt}, {"64 channels", 48000, 64, 10, 1},
        {"384,000 Hz", 384000, 1, 3840, 2},          {"one frame", 48000, 1, 1, 1},
        {"200 s", 1000, 1, 200000, 32768},
    };
    for (const Case& c : cases) {
        const QString path = pcmFile(folder.path(), QString::fromLatin1(c.name) + ".caf", c.rate,
                                     c.channels, c.frames, one);
        if (!c.bins) {
            EXPECT_THROW(readFile(path), WaveformError) << c.name;
            continue;
        }
        const VideoAudioWaveform w = readFile(path);
        EXPECT_EQ(w.bins.size(), *c.bins) << c.name;
        EXPECT_EQ(w.frameCount, c.frames) << c.name;
        EXPECT_FLOAT_EQ(w.bins.front().peak, 0.25f) << c.name;
        EXPECT_FLOAT_EQ(w.bins.front().rms, 0.25f) << c.name;
    }
}

TEST(VideoAudioWaveformReader, NonFiniteSamplesAddNothingButCountInTheDivisor) {
    QTemporaryDir folder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Left channel 0.6, right channel NaN or infinite.
    const QString path =
        pcmFile(folder.path(), "nan.caf", 48000, 2, 4800, [&](std::int64_t frame, int channel) {
            // Both kinds of bad sample appear in turn, so neither may leak into the peak or the
            // sum.
            return channel == 0 ? 0.6f : (frame % 2 ? nan : inf);
        });
    const VideoAudioWaveform prepared = readFile(path);
    ASSERT_TRUE(prepared.isValid());
    EXPECT_FLOAT_EQ(prepared.bins[0].peak, 0.6f);
    // The left channel alone brings energy, 0.36, but it is divided by both channels: √0.18 is
    // about 0.424, not 0.6.
    EXPECT_NEAR(prepared.bins[0].rms, std::sqrt(0.36 / 2), 1e-6);

    // Decoded as a track the same samples count as 0.
    const VideoAudioWaveform decoded = readAsset(path, 0.1);
    ASSERT_TRUE(decoded.isValid());
    EXPECT_FLOAT_EQ(decoded.bins[0].peak, 0.6f);
    EXPECT_NEAR(decoded.bins[0].rms, std::sqrt(0.36 / 2), 1e-6);
}

TEST(VideoAudioWaveformReader, WholeTrackReadsBinsAtAThousandASecond) {
    const QString path = test::sine(10);
    const VideoAudioWaveform w = readAsset(path, 10);
    ASSERT_TRUE(w.isValid());
    // A track preview carries a fixed key that does not depend on the file, so the key cannot tell
    // two previews apart.
    EXPECT_EQ(w.cacheKey, QStringLiteral("native-preview"));
    // A preview has 1,000 bins a second, five times as many as a prepared file, so each covers
    // only 48 frames.
    EXPECT_EQ(w.bins.size(), 10000u);
    EXPECT_EQ(w.frameCount, 480000);
    for (const auto& bin : w.bins) {
        ASSERT_NEAR(bin.rms, 0.3536, 0.003);
        ASSERT_NEAR(bin.peak, 0.5, 0.001);
    }

    // An hour over a 10 s track: the bins are capped, those past the track's end stay zero.
    const VideoAudioWaveform hour = readAsset(path, 3600);
    ASSERT_EQ(hour.bins.size(), 32768u);
    // The frame count follows the requested duration, 3,600 × 48,000, not the length of the track.
    EXPECT_EQ(hour.frameCount, 172'800'000);
    EXPECT_GT(hour.bins[0].peak, 0.4f);
    // Each bin covers about 5,273 frames, so bin 100 begins near 10.99 s, already past the end of
    // the 10 s track.
    EXPECT_EQ(hour.bins[100], VideoAudioWaveform::Bin::zero());
    EXPECT_EQ(hour.bins.back(), VideoAudioWaveform::Bin::zero());
}

TEST(VideoAudioWaveformReader, WindowsAreBoundedAndNeverCountThePreRoll) {
    // Loud for the first 0.1 s (4,800 frames), silent after.
    const QString path =
        test::evaluatedSound(QStringLiteral("waveform-burst-start.wav"),
                             QStringLiteral("if(lt(t\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0)"), 40);
    // The window starts 200 frames after the burst ends. If frames decoded ahead of the window
    // were counted, the first bin would not be zero.
    const VideoAudioWaveform late = readAsset(path, 40, Window{5000, 5000 + 48000, 4800});
    ASSERT_EQ(late.bins.size(), 10u);
    EXPECT_EQ(late.frameCount, 48000);
    EXPECT_DOUBLE_EQ(late.duration, 1);
    for (const auto& bin : late.bins)
        EXPECT_EQ(bin, VideoAudioWaveform::Bin::zero());
    // The same burst does show when the window includes it, so the zeros above are not just a
    // silent file.
    const VideoAudioWaveform early = readAsset(path, 40, Window{0, 48000, 4800});
    EXPECT_GT(early.bins[0].peak, 0.45f);

    // A window may span 1,536,000 frames, which is 32 s, and not one more. The 40 s duration and
    // the mere 32 bins here keep other limits out of the way.
    EXPECT_NO_THROW(readAsset(path, 40, Window{0, 1'536'000, 48000}));
    EXPECT_THROW(readAsset(path, 40, Window{0, 1'536'001, 48000}), WaveformError);
    // Past the duration's last frame, empty, negative or without frames per bin.
    EXPECT_THROW(readAsset(path, 1, Window{0, 48001, 100}), WaveformError);
    EXPECT_THROW(readAsset(path, 40, Window{10, 10, 100}), WaveformError);
    EXPECT_THROW(readAsset(path, 40, Window{-1, 100, 100}), WaveformError);
    EXPECT_THROW(readAsset(path, 40, Window{0, 100, 0}), WaveformError);
}

TEST(VideoAudioWaveformReader, TrackChoiceAndDurationAreChecked) {
    const QString two = test::MediaFixtures::twoAudioStreams();
    // Ordinals count from 0, so 1 is the last of two streams and 2 is refused.
    EXPECT_NO_THROW(readAsset(two, 1, std::nullopt, Track::ordinal(1)));
    EXPECT_THROW(readAsset(two, 1, std::nullopt, Track::ordinal(2)), WaveformError);
    EXPECT_THROW(readAsset(two, 1, std::nullopt, Track::id(99)), WaveformError);
    EXPECT_THROW(readAsset(test::MediaFixtures::noAudio(), 1), WaveformError);
    const QString path = test::sine(1);
    // A duration that is zero, not a number or beyond the accepted length is refused although the
    // file itself is fine.
    EXPECT_THROW(readAsset(path, 0), WaveformError);
    EXPECT_THROW(readAsset(path, std::nan("")), WaveformError);
    EXPECT_THROW(readAsset(path, 31'536'000.5), WaveformError);
}

TEST(VideoAudioWaveformReader, ReadsOfOneOpenedFileMatchReadsOfTheFileAlone) {
    // Two streams whose levels ramp in opposite directions over 6 s, so that a read from the
    // wrong place or stream shows: AAC in MP4 (a priming packet before 0, packets across window
    // edges) and in Matroska, and float WAV (one stream).
    const auto ramp = [](const char* level) {
        return QStringList{
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("aevalsrc=%1*sin(2*PI*1000*t):s=48000:d=6").arg(QLatin1String(level))};
    };
    // Both inputs come before the maps, so stream 0 is the rising ramp and stream 1 the falling
    // one.
    const QStringList ramps =
        ramp("0.8*t/6") + ramp("0.8*(1-t/6)") +
        QStringList{QStringLiteral("-map"), QStringLiteral("0:a"),  QStringLiteral("-map"),
                    QStringLiteral("1:a"),  QStringLiteral("-c:a"), QStringLiteral("aac")};
    struct File {
        QString path;
        // Matroska keeps whole milliseconds: where a pass puts its samples depends on the
        // packet its seek lands on, by up to half a millisecond.
        float tolerance;
    };
    const File files[] = {
        {test::MediaFixtures::make(QStringLiteral("waveform-two-ramps.mp4"), ramps), 0},
        {test::MediaFixtures::make(QStringLiteral("waveform-two-ramps.mkv"), ramps), 0.01f},
        {test::evaluatedSound(QStringLiteral("waveform-ramp.wav"),
                              QStringLiteral("0.8*t/6*sin(2*PI*1000*t)"), 6),
         0}};
    struct Case {
        int track;
        Window window;
    };
    // Forward, back to the start, to the other stream, back into the middle and past the last
    // read's end, and the start again.
    const Case reads[] = {{0, {96000, 144000, 480}},  {0, {0, 48000, 480}},
                          {1, {192000, 240000, 480}}, {0, {100000, 150000, 100}},
                          {0, {240000, 288000, 480}}, {0, {0, 16384, 8}}};
    for (const auto& [path, tolerance] : files) {
        SCOPED_TRACE(path.toStdString());
        // One visit serves all the reads of a file, so whatever position or decoder state a read
        // leaves behind meets the next one. The order of the reads is therefore part of the test.
        av::AudioStreamVisit file(path);
        const int streams = int(file.asset().tracks(av::MediaType::audio).size());
        for (const Case& c : reads) {
            // The WAV file has a single stream, so the read of the second stream is skipped there.
            if (c.track >= streams)
                continue;
            SCOPED_TRACE(c.window.start);
            SCOPED_TRACE(c.track);
            const VideoAudioWaveform alone = readAsset(path, 6, c.window, Track::ordinal(c.track));
            // Two silent results would also be equal; requiring sound in the last bin rules that
            // out.
            EXPECT_GT(alone.bins.back().peak, 0.01f);
            const VideoAudioWaveform shared =
                readPreview(file, Track::ordinal(c.track), 6, c.window, {});
            if (tolerance == 0) {
                // With no tolerance the whole waveform has to match exactly, not only its bins.
                EXPECT_EQ(shared, alone);
                continue;
            }
            ASSERT_EQ(shared.bins.size(), alone.bins.size());
            for (std::size_t i = 0; i < alone.bins.size(); ++i) {
                ASSERT_NEAR(shared.bins[i].peak, alone.bins[i].peak, tolerance) << i;
                ASSERT_NEAR(shared.bins[i].rms, alone.bins[i].rms, tolerance) << i;
            }
        }
        // The ramp tells the places apart.
        EXPECT_LT(readAsset(path, 6, reads[1].window).bins.back().peak,
                  readAsset(path, 6, reads[0].window).bins.back().peak - 0.05f);
    }
}

// A long track is read in parts at once: the bins on either side of every part's edge hold what
// a whole decode of the file by the ffmpeg program gives there, in MP4 (48 kHz, and 44.1 kHz,
// which is resampled) and in Matroska. The sound is a tone loud for one second and quiet for
// the next, so that a part read from the wrong place or counted twice shows.
TEST(VideoAudioWaveformReader, AWholeLongTrackReadInPartsMatchesAWholeDecode) {
    const double seconds = 240;
    // The level is 0.8 in every even second and 0.1 in every odd one. The commas are escaped
    // because ffmpeg would otherwise take them as separators between filters.
    const QString level = QStringLiteral("(0.1+0.7*lt(mod(t\\,2)\\,1))*sin(2*PI*1000*t)");
    struct File {
        QString path;
        float tolerance;
    };
    // The expression is given twice, which makes two equal channels.
    const auto make = [&](const char* name, int rate) {
        return test::MediaFixtures::make(
            QString::fromLatin1(name),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("aevalsrc=%1|%1:s=%2:d=%3").arg(level).arg(rate).arg(seconds),
             QStringLiteral("-c:a"), QStringLiteral("aac")});
    };
    // The program's and the reader's AAC decodes differ by a few thousandths in a few bins.
    const File files[] = {{make("waveform-long-48k.mp4", 48000), 0.01f},
                          {make("waveform-long-44k.mp4", 44100), 0.01f},
                          {make("waveform-long-48k.mkv", 48000), 0.01f}};
    for (const auto& [path, tolerance] : files) {
        SCOPED_TRACE(path.toStdString());
        const VideoAudioWaveform parted = readAsset(path, seconds);
        ASSERT_TRUE(parted.isValid());
        // The samples are interleaved, left then right, so frame n sits at 2n and 2n + 1. The
        // length check below must pass before the loop indexes them up to frameCount.
        const std::vector<float> samples = test::decodedSound(path, 2, 48000);
        ASSERT_GE(samples.size() / 2, std::size_t(parted.frameCount));
        const std::int64_t length = parted.frameCount;
        const auto bins = std::int64_t(parted.bins.size());
        // Rounds bin × length / bins up, so neighbouring bins share no frame and leave none out.
        // For 11,520,000 frames in 32,768 bins, about 351.56 each, bin 1 starts at frame 352 and
        // bin 2 at 704.
        const auto firstFrame = [&](std::int64_t bin) { return (bin * length + bins - 1) / bins; };
        int loud = 0;
        for (std::int64_t bin = 0; bin < bins; ++bin) {
            float peak = 0;
            double energy = 0;
            for (std::int64_t frame = firstFrame(bin); frame < firstFrame(bin + 1); ++frame) {
                const float left = samples[std::size_t(frame) * 2];
                const float right = samples[std::size_t(frame) * 2 + 1];
                peak = std::max({peak, std::abs(left), std::abs(right)});
                // Halving averages the two channels, so the later division needs only the number
                // of frames.
                energy += (double(left) * left + double(right) * right) * 0.5;
            }
            const double rms = std::sqrt(energy / double(firstFrame(bin + 1) - firstFrame(bin)));
            ASSERT_NEAR(parted.bins[std::size_t(bin)].peak, peak, tolerance) << bin;
            ASSERT_NEAR(parted.bins[std::size_t(bin)].rms, rms, tolerance) << bin;
            // Loud seconds peak near 0.8 and quiet ones near 0.1, so 0.5 separates them clearly.
            // The share of loud bins guards against a reference decode that is itself silent or
            // constant.
            loud += peak > 0.5f;
        }
        // Half of the bins are loud.
        EXPECT_NEAR(double(loud) / double(bins), 0.5, 0.01);
    }
}

TEST(VideoAudioWaveformReader, CompositionTrackReadsOnlyItsTrack) {
    const QString loud = test::sine(2);
    av::Composition composition;
    const int chosen = composition.addTrack(av::MediaType::audio);
    const int other = composition.addTrack(av::MediaType::audio);
    // The chosen track plays the sine from 1 s; the other one plays it from 0 s.
    composition.insertTimeRange(chosen, loud, 1, {0, av::MediaTime::ticksPerSecond},
                                av::MediaTime::ticksPerSecond);
    composition.insertTimeRange(other, loud, 1, {0, av::MediaTime::ticksPerSecond}, 0);
    // The composition is copied only after both inserts, because the shared copy is const and
    // later edits would not reach it.
    const auto shared = std::make_shared<const av::Composition>(composition);
    const VideoAudioWaveform w = readPreview(Asset::of(shared), Track::id(chosen), 2, std::nullopt,
                                             CancellationToken::create());
    ASSERT_EQ(w.bins.size(), 2000u);
    EXPECT_EQ(w.bins[500], VideoAudioWaveform::Bin::zero());
    EXPECT_NEAR(w.bins[1500].rms, 0.3536, 0.003);
    // The other track is audible at the same 0.5 s, which shows that the silence above comes from
    // choosing the track.
    EXPECT_EQ(
        readPreview(Asset::of(shared), Track::ordinal(1), 2, std::nullopt, {}).bins[500].peak >
            0.4f,
        true);
}

TEST(VideoAudioWaveformReader, AnalysisRefusesBadSourcesBeforeAnyFileAccess) {
    const QString missing = QStringLiteral("/nonexistent/waveform.caf");
    // Each source has one thing wrong and is otherwise like the rest: a key of 513 characters, a
    // stream index below or above the range, a relative path, or no duration.
    VideoAudioPCMSource longKey = prepared(missing, QString(513, QLatin1Char('k')));
    VideoAudioPCMSource negative = prepared(missing);
    negative.streamIndex = -1;
    VideoAudioPCMSource past = prepared(missing);
    past.streamIndex = 4097;
    VideoAudioPCMSource relative = prepared(QStringLiteral("waveform.caf"));
    VideoAudioPCMSource noDuration = prepared(missing);
    noDuration.duration = 0;
    // The call and the wait both sit inside the expectation, so a refusal counts whether it is
    // thrown at once or through the task.
    for (const auto& source : {longKey, negative, past, relative, noDuration})
        EXPECT_THROW(test::waitForTask(analyze(source, CancellationToken::create())),
                     WaveformError);
}

TEST(VideoAudioWaveformReader, CancelledPreviewEndsWithCancellation) {
    const auto token = CancellationToken::create();
    // Cancelled before the task is even created, with a good file and track, so nothing else can
    // explain the error. It must arrive as CancelledError, not turned into a WaveformError.
    token->cancel();
    EXPECT_THROW(test::waitForTask(analyzePreview(Asset::file(test::sine(10)), Track::ordinal(0),
                                                  10, std::nullopt, token)),
                 CancelledError);
}
